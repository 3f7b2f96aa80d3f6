#include "gotemplate/json_value.h"

#include <nlohmann/json.hpp>

#include "strfmt/strfmt.h"

namespace {

gotemplate::Value convert(const nlohmann::json& j) {
  using gotemplate::Value;
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return Value::Nil();
    case nlohmann::json::value_t::boolean:
      return Value::Bool(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return Value::Int(j.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      auto u = j.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return Value::Int(static_cast<std::int64_t>(u));
      return Value::Float(static_cast<double>(u));
    }
    case nlohmann::json::value_t::number_float:
      return Value::Float(j.get<double>());
    case nlohmann::json::value_t::string:
      return Value::String(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      std::vector<Value> items;
      items.reserve(j.size());
      for (const auto& e : j) items.push_back(convert(e));
      return Value::List(std::move(items));
    }
    case nlohmann::json::value_t::object: {
      std::map<std::string, Value> items;
      for (auto it = j.begin(); it != j.end(); ++it) items.emplace(it.key(), convert(it.value()));
      return Value::Map(std::move(items));
    }
    default:
      return Value();
  }
}

}  // namespace

namespace gotemplate {

Result<Value> ValueFromJSON(std::string_view text) {
  try {
    // A null document is Go's nil interface: as data it is no value at all.
    Value v = convert(nlohmann::json::parse(text));
    return v.kind() == Value::Kind::Nil ? Value() : v;
  } catch (const nlohmann::json::exception& e) {
    return Errorf("unable to parse json data: %s", e.what());
  }
}

}  // namespace gotemplate
