// Go's name of each member type of a described record ("int", "[]main.Environment",
// "map[string]string"), as the YAML decoder's mismatch messages and the template engine's
// type names show it. An optional member has the name of the type it holds.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "yaml/described.h"

namespace yaml {

template <class T>
struct TypeName;
template <>
struct TypeName<std::string> {
  static std::string get() { return "string"; }
};
template <>
struct TypeName<std::int64_t> {
  static std::string get() { return "int"; }
};
template <>
struct TypeName<bool> {
  static std::string get() { return "bool"; }
};
template <>
struct TypeName<std::map<std::string, std::string>> {
  static std::string get() { return "map[string]string"; }
};
template <class T>
struct TypeName<std::vector<T>> {
  static std::string get() { return "[]" + TypeName<T>::get(); }
};
template <class T>
struct TypeName<std::optional<T>> {
  static std::string get() { return TypeName<T>::get(); }
};
template <class T>
  requires(Record<T> || NamedText<T>)
struct TypeName<T> {
  static std::string get() { return std::string(T::kTypeName); }
};

}  // namespace yaml
