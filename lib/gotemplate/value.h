// The values a template works on, modelled on the kinds that Go's reflection shows to its
// template engine: the executor and the builtins depend only on this model, so data of any
// origin (decoded JSON, a described configuration record, a function's result) behaves alike.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gotemplate {

class Value;
struct Function;

// A record (Go struct) reached through an interface, so that the engine needs no second list
// of fields beside the one description the owner of the record already keeps.
class Record {
 public:
  virtual ~Record() = default;
  // Go's type name, such as "main.Config"; used in messages and by typed function parameters.
  virtual std::string TypeName() const = 0;
  // The field of that exact name, promoted fields of inline records included; nullopt when the
  // record has no such field.
  virtual std::optional<Value> Field(std::string_view name) const = 0;
  // The record's own fields in declaration order (an inline record is one field holding the
  // inner record); printing walks them to give Go's "{a b}".
  virtual std::vector<std::string> FieldNames() const = 0;
};

using BoolMapData = std::map<std::string, bool>;

class Value {
 public:
  // Invalid is Go's missing value (a map key that is absent); Nil is a nil interface, such
  // as a JSON null inside a list or map.
  enum class Kind : std::uint8_t { Invalid, Nil, Bool, Int, Float, String, List, Map, Record, Pointer, BoolMap, Func };

  struct ListData {
    std::string type;  // "[]interface {}", "[]string", ...
    bool elemInterface;
    std::vector<Value> items;
  };
  struct MapData {
    std::string type;  // "map[string]interface {}", "map[string]string", ...
    bool elemInterface;
    std::map<std::string, Value> items;
  };
  struct PointerData {
    std::string elemType;                 // type of the pointee, "bool", "main.HTTPProxy"
    std::shared_ptr<const Value> target;  // null for a nil pointer
    std::shared_ptr<const Record> proto;  // field list of a record type, for a nil pointer's messages
    const void* place;                    // where the pointee lives in its owner, if given
    // The pointer's address: two pointers to one place are equal (Go's ==) and print alike.
    const void* Address() const { return place != nullptr ? place : target.get(); }
  };

  Value() = default;

  static Value Invalid() { return Value(); }
  static Value Nil();
  static Value Bool(bool b, const char* type = "bool");
  static Value Int(std::int64_t i, const char* type = "int");
  static Value Float(double f, const char* type = "float64");
  static Value String(std::string s, const char* type = "string");
  // A list whose elements are of interface type when the type is "[]interface {}".
  static Value List(std::vector<Value> items, std::string type = "[]interface {}");
  static Value Map(std::map<std::string, Value> items, std::string type = "map[string]interface {}");
  // A record value (Go struct); a record held by pointer is Pointer(Record(...)).
  static Value Record(std::shared_ptr<const gotemplate::Record> record);
  // A pointer to value; nullopt makes Go's nil pointer of type "*elemType". Optional
  // configuration values are pointers: present, they behave like their value in nearly every
  // place; absent, they are false, print "<nil>" and stop a field access with an error.
  // proto, for a record element type, lets a nil pointer tell a missing field from a nil one.
  // place is where the pointee lives when the caller's storage holds it, so that pointers
  // made apart from one place compare equal; without it a pointer equals only its copies.
  static Value Pointer(std::string elemType, std::optional<Value> target,
                       std::shared_ptr<const gotemplate::Record> proto = nullptr, const void* place = nullptr);
  // Go's map[string]bool, shared by reference: functions that change it change what every
  // holder sees. A null map is Go's nil map.
  static Value BoolMap(std::shared_ptr<BoolMapData> map);
  static Value Func(std::shared_ptr<const Function> fn);

  Kind kind() const { return kind_; }
  bool IsValid() const { return kind_ != Kind::Invalid; }
  // The value was read out of a container of interface elements; Go shows such a value with
  // the static type "interface {}" until a pipeline step unwraps it.
  bool boxed() const { return boxed_; }
  Value Boxed() const;
  Value Unboxed() const;

  bool AsBool() const { return num_.b; }
  std::int64_t AsInt() const { return num_.i; }
  double AsFloat() const { return num_.f; }
  const std::string& AsString() const { return str_; }
  const ListData& AsList() const;
  const MapData& AsMap() const;
  std::shared_ptr<const gotemplate::Record> AsRecord() const;
  const gotemplate::Record* RecordPtr() const;
  const PointerData& AsPointer() const;
  const std::shared_ptr<BoolMapData>& AsBoolMap() const;
  std::shared_ptr<const Function> AsFunc() const;

  // Go's type name: "int", "[]interface {}", "*main.Config", "interface {}" for a boxed value.
  std::string TypeName() const;
  // The type name of the dynamic value, ignoring boxing.
  std::string DynamicTypeName() const;
  // Go's truth for if/with/and/or/not; false for Invalid.
  bool Truth() const;
  // Pointee of a non-nil pointer, else the value itself (Go's indirect stops at nil).
  const Value& Indirect(bool* isNil = nullptr) const;

 private:
  union Num {
    bool b;
    std::int64_t i;
    double f;
  };
  static Value scalar(Kind kind, const char* type, Num num = {.i = 0});

  Kind kind_ = Kind::Invalid;
  bool boxed_ = false;
  const char* scalarType_ = nullptr;
  Num num_{.i = 0};
  std::string str_;
  std::shared_ptr<const void> ref_;
  std::shared_ptr<BoolMapData> boolMap_;
};

}  // namespace gotemplate
