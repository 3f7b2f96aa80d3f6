// A record for the engine's tests: the fields it is given, in order.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gotemplate/value.h"

namespace gotemplate {

// A record with fields in declaration order; fields named in `inlined` hold records whose
// fields are promoted, as Go's embedded structs.
class TestRecord : public Record {
 public:
  TestRecord(std::string type, std::vector<std::pair<std::string, Value>> fields, std::set<std::string> inlined = {})
      : type_(std::move(type)), fields_(std::move(fields)), inlined_(std::move(inlined)) {}
  std::string TypeName() const override { return type_; }
  std::optional<Value> Field(std::string_view name) const override {
    for (const auto& [n, v] : fields_) {
      if (n == name) return v;
    }
    for (const auto& [n, v] : fields_) {
      if (inlined_.contains(n)) {
        if (auto f = v.RecordPtr()->Field(name)) return f;
      }
    }
    return std::nullopt;
  }
  std::vector<std::string> FieldNames() const override {
    std::vector<std::string> names;
    for (const auto& f : fields_) names.push_back(f.first);
    return names;
  }

 private:
  std::string type_;
  std::vector<std::pair<std::string, Value>> fields_;
  std::set<std::string> inlined_;
};

inline Value record(std::string type, std::vector<std::pair<std::string, Value>> fields, std::set<std::string> inlined = {}) {
  return Value::Record(std::make_shared<TestRecord>(std::move(type), std::move(fields), std::move(inlined)));
}

}  // namespace gotemplate
