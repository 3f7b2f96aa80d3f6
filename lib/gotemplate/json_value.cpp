#include "gotemplate/json_value.h"

#include "gotemplate/strconv.h"
#include "json/reader.h"
#include "strfmt/strfmt.h"

namespace gotemplate {
namespace {

// A number without fraction or exponent that fits an int64 is an int; any other a float64.
errors::Result<Value> number(std::string_view literal) {
  if (literal.find_first_of(".eE") == std::string_view::npos) {
    if (auto i = ParseGoInt(literal)) return Value::Int(*i);
  }
  auto f = ParseFloat(literal, 64);
  if (!f) return std::unexpected(f.error());
  return Value::Float(*f);
}

errors::Result<Value> read(json::Reader& r) {
  auto kind = r.Peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case json::Kind::Null: {
      if (auto st = r.ReadNull(); !st) return std::unexpected(st.error());
      return Value::Nil();
    }
    case json::Kind::Bool: {
      auto b = r.ReadBool();
      if (!b) return std::unexpected(b.error());
      return Value::Bool(*b);
    }
    case json::Kind::Number: {
      auto n = r.ReadNumber();
      if (!n) return std::unexpected(n.error());
      return number(*n);
    }
    case json::Kind::String: {
      auto s = r.ReadString();
      if (!s) return std::unexpected(s.error());
      return Value::String(std::string(*s));
    }
    case json::Kind::Array: {
      if (auto st = r.EnterArray(); !st) return std::unexpected(st.error());
      std::vector<Value> items;
      for (;;) {
        auto more = r.NextElement();
        if (!more) return std::unexpected(more.error());
        if (!*more) return Value::List(std::move(items));
        auto item = read(r);
        if (!item) return item;
        items.push_back(std::move(*item));
      }
    }
    case json::Kind::Object: {
      if (auto st = r.EnterObject(); !st) return std::unexpected(st.error());
      std::map<std::string, Value> items;
      std::string_view key;
      for (;;) {
        auto more = r.NextMember(key);
        if (!more) return std::unexpected(more.error());
        if (!*more) return Value::Map(std::move(items));
        std::string name(key);  // the key's view does not outlive reading the member
        auto item = read(r);
        if (!item) return item;
        items.insert_or_assign(std::move(name), std::move(*item));  // a repeated key: the last wins
      }
    }
  }
  return Value();
}

}  // namespace

errors::Result<Value> ValueFromJSON(std::string_view text) {
  json::Reader r(text);
  auto v = read(r);
  if (v) {
    if (auto st = r.Finish(); !st) v = std::unexpected(st.error());
  }
  if (!v) return errors::Errorf("unable to parse json data: %s", v.error().message);
  // A null document is Go's nil interface: as data it is no value at all.
  return v->kind() == Value::Kind::Nil ? Value() : std::move(*v);
}

}  // namespace gotemplate
