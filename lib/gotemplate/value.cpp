#include "gotemplate/value.h"

#include "gotemplate/function.h"

namespace gotemplate {

Value Value::scalar(Kind kind, const char* type, Num num) {
  Value v;
  v.kind_ = kind;
  v.scalarType_ = type;
  v.num_ = num;
  return v;
}

Value Value::Nil() { return scalar(Kind::Nil, nullptr); }
Value Value::Bool(bool b, const char* type) { return scalar(Kind::Bool, type, {.b = b}); }
Value Value::Int(std::int64_t i, const char* type) { return scalar(Kind::Int, type, {.i = i}); }
Value Value::Float(double f, const char* type) { return scalar(Kind::Float, type, {.f = f}); }

Value Value::String(std::string s, const char* type) {
  Value v = scalar(Kind::String, type);
  v.str_ = std::move(s);
  return v;
}

Value Value::List(std::vector<Value> items, std::string type) {
  Value v;
  v.kind_ = Kind::List;
  bool elemInterface = type == "[]interface {}";
  v.ref_ = std::make_shared<const ListData>(ListData{std::move(type), elemInterface, std::move(items)});
  return v;
}

Value Value::Map(std::map<std::string, Value> items, std::string type) {
  Value v;
  v.kind_ = Kind::Map;
  bool elemInterface = type == "map[string]interface {}";
  v.ref_ = std::make_shared<const MapData>(MapData{std::move(type), elemInterface, std::move(items)});
  return v;
}

Value Value::Record(std::shared_ptr<const gotemplate::Record> record) {
  Value v;
  v.kind_ = Kind::Record;
  v.ref_ = std::move(record);
  return v;
}

Value Value::Pointer(std::string elemType, std::optional<Value> target, std::shared_ptr<const gotemplate::Record> proto,
                     const void* place) {
  Value v;
  v.kind_ = Kind::Pointer;
  std::shared_ptr<const Value> t;
  if (target) t = std::make_shared<const Value>(std::move(*target));
  v.ref_ = std::make_shared<const PointerData>(PointerData{std::move(elemType), std::move(t), std::move(proto), place});
  return v;
}

Value Value::BoolMap(std::shared_ptr<BoolMapData> map) {
  Value v;
  v.kind_ = Kind::BoolMap;
  v.boolMap_ = std::move(map);
  return v;
}

Value Value::Func(std::shared_ptr<const Function> fn) {
  Value v;
  v.kind_ = Kind::Func;
  v.ref_ = std::move(fn);
  return v;
}

Value Value::Boxed() const {
  Value v = *this;
  v.boxed_ = true;
  return v;
}

Value Value::Unboxed() const {
  Value v = *this;
  v.boxed_ = false;
  if (v.kind_ == Kind::Nil) v.kind_ = Kind::Invalid;
  return v;
}

const Value::ListData& Value::AsList() const { return *static_cast<const ListData*>(ref_.get()); }
const Value::MapData& Value::AsMap() const { return *static_cast<const MapData*>(ref_.get()); }
std::shared_ptr<const Record> Value::AsRecord() const { return std::static_pointer_cast<const gotemplate::Record>(ref_); }
const Value::PointerData& Value::AsPointer() const { return *static_cast<const PointerData*>(ref_.get()); }
const std::shared_ptr<BoolMapData>& Value::AsBoolMap() const { return boolMap_; }
std::shared_ptr<const Function> Value::AsFunc() const { return std::static_pointer_cast<const Function>(ref_); }
const Record* Value::RecordPtr() const { return static_cast<const gotemplate::Record*>(ref_.get()); }

std::string Value::DynamicTypeName() const {
  switch (kind_) {
    case Kind::Invalid:
      return "<invalid reflect.Value>";
    case Kind::Nil:
      return "interface {}";
    case Kind::Bool:
    case Kind::Int:
    case Kind::Float:
    case Kind::String:
      return scalarType_;
    case Kind::List:
      return AsList().type;
    case Kind::Map:
      return AsMap().type;
    case Kind::Record:
      return RecordPtr()->TypeName();
    case Kind::Pointer:
      return "*" + AsPointer().elemType;
    case Kind::BoolMap:
      return "map[string]bool";
    case Kind::Func:
      return "func(...)";
  }
  return "";
}

std::string Value::TypeName() const {
  if (boxed_) return "interface {}";
  return DynamicTypeName();
}

bool Value::Truth() const {
  switch (kind_) {
    case Kind::Invalid:
    case Kind::Nil:
      return false;
    case Kind::Bool:
      return num_.b;
    case Kind::Int:
      return num_.i != 0;
    case Kind::Float:
      return num_.f != 0;
    case Kind::String:
      return !str_.empty();
    case Kind::List:
      return !AsList().items.empty();
    case Kind::Map:
      return !AsMap().items.empty();
    case Kind::Record:
      return true;
    case Kind::Pointer:
      return AsPointer().target != nullptr;
    case Kind::BoolMap:
      return boolMap_ && !boolMap_->empty();
    case Kind::Func:
      return ref_ != nullptr;
  }
  return false;
}

const Value& Value::Indirect(bool* isNil) const {
  const Value* v = this;
  while (v->kind_ == Kind::Pointer) {
    const auto& p = v->AsPointer();
    if (!p.target) {
      if (isNil) *isNil = true;
      return *v;
    }
    v = p.target.get();
  }
  if (isNil) *isNil = v->kind_ == Kind::Nil;
  return *v;
}

}  // namespace gotemplate
