// Which of the configuration's field kinds a member type is, for the visitors that treat an
// optional record or a list apart from the plain kinds.
#pragma once

#include <optional>
#include <type_traits>
#include <vector>

namespace util {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};

}  // namespace util
