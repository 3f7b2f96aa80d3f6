// Functions that templates call: each declares its parameter types the way a Go function's
// signature does, so that argument checks and their messages match Go's engine.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "gotemplate/value.h"
#include "strfmt/error.h"

namespace gotemplate {

struct ParamType {
  enum class Kind {
    Value,      // any value at all, even a missing one (the builtins' reflect.Value)
    Interface,  // Go's interface {}: any value; a missing one arrives as Nil
    Bool,
    Int,
    Float,
    String,
    Other,  // a named type that only a value of that exact type name fits: "map[string]bool", "*main.Config"
  };
  Kind kind;
  std::string name;  // Go's type name, shown in messages

  static ParamType AnyValue() { return {Kind::Value, "reflect.Value"}; }
  static ParamType Any() { return {Kind::Interface, "interface {}"}; }
  static ParamType Bool() { return {Kind::Bool, "bool"}; }
  static ParamType Int() { return {Kind::Int, "int"}; }
  static ParamType Float() { return {Kind::Float, "float64"}; }
  static ParamType String(std::string name = "string") { return {Kind::String, std::move(name)}; }
  static ParamType BoolMap() { return {Kind::Other, "map[string]bool"}; }
  // A pointer to a record type, as Go's "*main.Config"; pass the element's type name.
  static ParamType RecordPointer(const std::string& recordType) { return {Kind::Other, "*" + recordType}; }
  static ParamType Named(std::string name) { return {Kind::Other, std::move(name)}; }
};

using Args = std::span<const Value>;

struct Function {
  std::vector<ParamType> params;
  // The last parameter repeats (Go's ...T); params must then hold at least that one.
  bool variadic = false;
  // Declared as returning (value, error): an error result stops the execution with
  // "error calling NAME: MESSAGE". A function without it must not fail.
  bool returnsError = false;
  std::function<errors::Result<Value>(Args)> call;
};

using FuncMap = std::unordered_map<std::string, std::shared_ptr<const Function>>;

// Registers fn under name, replacing an earlier entry of that name.
inline void Define(FuncMap& funcs, const std::string& name, std::vector<ParamType> params, bool returnsError,
                   std::function<errors::Result<Value>(Args)> call, bool variadic = false) {
  funcs[name] = std::make_shared<const Function>(Function{std::move(params), variadic, returnsError, std::move(call)});
}

}  // namespace gotemplate
