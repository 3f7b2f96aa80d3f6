// What a "described" type is: a record that lists its members once in an ADL-found
// describe(visitor, record), or a named text type. Decoding, merging and printing are all
// visitors over that one list; the protocol is documented with the records themselves
// (util/config/config.h).
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace yaml {

// R is T, possibly const: lets one describe() serve mutable and read-only visitors.
template <class R, class T>
concept SameRecord = std::same_as<std::remove_const_t<R>, T>;

// Text under a type name of its own; the text is in `value`.
template <class T>
concept NamedText = requires(const T& t) {
  { T::kTypeName } -> std::convertible_to<std::string_view>;
  { t.value } -> std::convertible_to<const std::string&>;
  requires T::kNamedText;
};

// A record: a class with a type name that is not a named text; its members come from
// describe(visitor, record).
template <class T>
concept Record = requires {
  { T::kTypeName } -> std::convertible_to<std::string_view>;
} && !NamedText<T>;

}  // namespace yaml
