#include "gotemplate/builtins.h"

#include "gotemplate/exec.h"
#include "gotemplate/fmt.h"
#include "strfmt/strfmt.h"

namespace gotemplate {
namespace {

enum class BasicKind { Invalid, Bool, Int, Uint, Float, String };

BasicKind basicKind(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Bool:
      return BasicKind::Bool;
    case Value::Kind::Int:
      return v.DynamicTypeName() == "uint8" ? BasicKind::Uint : BasicKind::Int;
    case Value::Kind::Float:
      return BasicKind::Float;
    case Value::Kind::String:
      return BasicKind::String;
    default:
      return BasicKind::Invalid;
  }
}

const char* kBadComparison = "incompatible types for comparison";
const char* kBadComparisonType = "invalid type for comparison";
const char* kNoComparison = "missing argument for comparison";

bool isNilValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Invalid:
    case Value::Kind::Nil:
      return true;
    case Value::Kind::Pointer:
      return v.AsPointer().target == nullptr;
    case Value::Kind::BoolMap:
      return v.AsBoolMap() == nullptr;
    default:
      return false;
  }
}

// Go's canCompare: values of one reflect kind, or one of them nil.
bool canCompare(const Value& a, const Value& b) {
  auto kind = [](const Value& v) { return v.kind() == Value::Kind::BoolMap ? Value::Kind::Map : v.kind(); };
  return kind(a) == kind(b) || !a.IsValid() || !b.IsValid();
}

// Go's reflect.Type.Comparable: lists, maps and functions are not; a record is when all its
// fields are.
bool comparableType(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::List:
    case Value::Kind::Map:
    case Value::Kind::BoolMap:
    case Value::Kind::Func:
      return false;
    case Value::Kind::Record:
      for (const auto& name : v.RecordPtr()->FieldNames()) {
        auto f = v.RecordPtr()->Field(name);
        if (f && !comparableType(*f)) return false;
      }
      return true;
    default:
      return true;
  }
}

// Go's == on two values of comparable types held in interfaces: the same dynamic type and
// the same value, pointers by address and records field by field.
bool sameValue(const Value& x, const Value& y) {
  if (x.kind() != y.kind() || x.DynamicTypeName() != y.DynamicTypeName()) return false;
  switch (x.kind()) {
    case Value::Kind::Bool:
      return x.AsBool() == y.AsBool();
    case Value::Kind::Int:
      return x.AsInt() == y.AsInt();
    case Value::Kind::Float:
      return x.AsFloat() == y.AsFloat();
    case Value::Kind::String:
      return x.AsString() == y.AsString();
    case Value::Kind::Pointer:
      return x.AsPointer().Address() == y.AsPointer().Address();
    case Value::Kind::Record: {
      const Record* rx = x.RecordPtr();
      const Record* ry = y.RecordPtr();
      for (const auto& name : rx->FieldNames()) {
        auto fx = rx->Field(name);
        auto fy = ry->Field(name);
        if (!fx || !fy || !sameValue(*fx, *fy)) return false;
      }
      return true;
    }
    default:
      return true;  // both nil
  }
}

errors::Result<bool> eq(Args args) {
  Value a1 = unbox(args[0]);
  if (args.size() < 2) return errors::Fail(kNoComparison);
  BasicKind k1 = basicKind(a1);
  for (std::size_t i = 1; i < args.size(); i++) {
    Value a = unbox(args[i]);
    BasicKind k2 = basicKind(a);
    bool truth = false;
    if (k1 != k2) {
      if (k1 == BasicKind::Int && k2 == BasicKind::Uint) {
        truth = a1.AsInt() >= 0 && a1.AsInt() == a.AsInt();
      } else if (k1 == BasicKind::Uint && k2 == BasicKind::Int) {
        truth = a.AsInt() >= 0 && a1.AsInt() == a.AsInt();
      } else if (a1.IsValid() && a.IsValid()) {
        return errors::Fail(kBadComparison);
      }
    } else {
      switch (k1) {
        case BasicKind::Bool:
          truth = a1.AsBool() == a.AsBool();
          break;
        case BasicKind::Float:
          truth = a1.AsFloat() == a.AsFloat();
          break;
        case BasicKind::Int:
        case BasicKind::Uint:
          truth = a1.AsInt() == a.AsInt();
          break;
        case BasicKind::String:
          truth = a1.AsString() == a.AsString();
          break;
        case BasicKind::Invalid: {
          if (!canCompare(a1, a)) {
            std::vector<Value> f{a1, Value::String(a1.TypeName()), Value::String(a.TypeName()), a};
            return errors::Fail(Sprintf("non-comparable types %s: %v, %s: %v", f));
          }
          if (isNilValue(a1) || isNilValue(a)) {
            truth = isNilValue(a1) == isNilValue(a);
          } else {
            if (!comparableType(a)) {
              std::vector<Value> f{a, Value::String(a.TypeName())};
              return errors::Fail(Sprintf("non-comparable type %s: %v", f));
            }
            truth = sameValue(a1, a);
          }
          break;
        }
      }
    }
    if (truth) return true;
  }
  return false;
}

errors::Result<bool> lt(const Value& x, const Value& y) {
  Value a1 = unbox(x);
  BasicKind k1 = basicKind(a1);
  if (k1 == BasicKind::Invalid) return errors::Fail(kBadComparisonType);
  Value a2 = unbox(y);
  BasicKind k2 = basicKind(a2);
  if (k2 == BasicKind::Invalid) return errors::Fail(kBadComparisonType);
  if (k1 != k2) {
    if (k1 == BasicKind::Int && k2 == BasicKind::Uint) return a1.AsInt() < a2.AsInt();
    if (k1 == BasicKind::Uint && k2 == BasicKind::Int) return a2.AsInt() >= 0 && a1.AsInt() < a2.AsInt();
    return errors::Fail(kBadComparison);
  }
  switch (k1) {
    case BasicKind::Bool:
      return errors::Fail(kBadComparisonType);
    case BasicKind::Float:
      return a1.AsFloat() < a2.AsFloat();
    case BasicKind::String:
      return a1.AsString() < a2.AsString();
    default:
      return a1.AsInt() < a2.AsInt();
  }
}

errors::Result<bool> le(const Value& x, const Value& y) {
  auto l = lt(x, y);
  if (!l || *l) return l;
  std::vector<Value> a{x, y};
  return eq(a);
}

// Go's indexArg: an integer index within 0..cap.
errors::Result<std::int64_t> indexArg(const Value& index, std::size_t cap) {
  Value v = unbox(index);
  if (v.kind() == Value::Kind::Invalid) return errors::Fail("cannot index slice/array with nil");
  if (v.kind() != Value::Kind::Int) return errors::Errorf("cannot index slice/array with type %s", v.TypeName());
  std::int64_t x = v.AsInt();
  if (x < 0 || static_cast<std::uint64_t>(x) > cap) return errors::Errorf("index out of range: %d", x);
  return x;
}

errors::Result<Value> indexFn(Args args) {
  Value item = unbox(args[0]);
  if (!item.IsValid()) return errors::Fail("index of untyped nil");
  for (std::size_t i = 1; i < args.size(); i++) {
    Value index = unbox(args[i]);
    bool isNil = false;
    item = Value(item.Indirect(&isNil));
    if (isNil) return errors::Fail("index of nil pointer");
    switch (item.kind()) {
      case Value::Kind::List: {
        const auto& l = item.AsList();
        auto x = indexArg(index, l.items.size());
        if (!x) return std::unexpected(x.error());
        if (static_cast<std::size_t>(*x) >= l.items.size()) return errors::Fail("reflect: slice index out of range");
        const Value& e = l.items[static_cast<std::size_t>(*x)];
        item = l.elemInterface ? e.Boxed() : e;
        break;
      }
      case Value::Kind::String: {
        const std::string& s = item.AsString();
        auto x = indexArg(index, s.size());
        if (!x) return std::unexpected(x.error());
        if (static_cast<std::size_t>(*x) >= s.size()) return errors::Fail("reflect: string index out of range");
        item = Value::Int(static_cast<unsigned char>(s[static_cast<std::size_t>(*x)]), "uint8");
        break;
      }
      case Value::Kind::Map:
      case Value::Kind::BoolMap: {
        bool isBool = item.kind() == Value::Kind::BoolMap;
        if (!index.IsValid()) return errors::Fail("value is nil; should be of type string");
        if (index.kind() != Value::Kind::String || index.TypeName() != "string") {
          return errors::Errorf("value has type %s; should be string", index.TypeName());
        }
        if (isBool) {
          const auto& m = item.AsBoolMap();
          auto it = m ? m->find(index.AsString()) : decltype(m->end()){};
          item = (m && it != m->end()) ? Value::Bool(it->second) : Value::Bool(false);
        } else {
          const auto& m = item.AsMap();
          auto it = m.items.find(index.AsString());
          if (it != m.items.end()) {
            item = m.elemInterface ? it->second.Boxed() : it->second;
          } else if (m.elemInterface) {
            item = Value::Nil().Boxed();
          } else {
            item = Value::String("");
          }
        }
        break;
      }
      default:
        return errors::Errorf("can't index item of type %s", item.TypeName());
    }
  }
  return item;
}

errors::Result<Value> sliceFn(Args args) {
  Value item = unbox(args[0]);
  if (!item.IsValid()) return errors::Fail("slice of untyped nil");
  std::size_t n = args.size() - 1;
  if (n > 3) return errors::Errorf("too many slice indexes: %d", n);
  std::size_t cap = 0, len = 0;
  if (item.kind() == Value::Kind::String) {
    if (n == 3) return errors::Fail("cannot 3-index slice a string");
    cap = len = item.AsString().size();
  } else if (item.kind() == Value::Kind::List) {
    cap = len = item.AsList().items.size();
  } else {
    return errors::Errorf("can't slice item of type %s", item.TypeName());
  }
  std::int64_t idx[3] = {0, static_cast<std::int64_t>(len), 0};
  for (std::size_t i = 0; i < n; i++) {
    auto x = indexArg(args[i + 1], cap);
    if (!x) return std::unexpected(x.error());
    idx[i] = *x;
  }
  if (idx[0] > idx[1]) return errors::Errorf("invalid slice index: %d > %d", idx[0], idx[1]);
  if (n == 3 && idx[1] > idx[2]) return errors::Errorf("invalid slice index: %d > %d", idx[1], idx[2]);
  auto b = static_cast<std::size_t>(idx[0]), e = static_cast<std::size_t>(idx[1]);
  if (item.kind() == Value::Kind::String) return Value::String(item.AsString().substr(b, e - b), "string");
  const auto& l = item.AsList();
  return Value::List(std::vector<Value>(l.items.begin() + static_cast<std::ptrdiff_t>(b),
                                        l.items.begin() + static_cast<std::ptrdiff_t>(e)),
                     l.type);
}

errors::Result<Value> lenFn(Args args) {
  if (!args[0].IsValid()) return errors::Fail("reflect: call of reflect.Value.Type on zero Value");
  bool isNil = false;
  const Value& item = args[0];
  Value v = item.boxed() && item.kind() != Value::Kind::Nil ? item.Unboxed() : item;
  const Value& d = v.Indirect(&isNil);
  if (isNil) return errors::Fail("len of nil pointer");
  switch (d.kind()) {
    case Value::Kind::List:
      return Value::Int(static_cast<std::int64_t>(d.AsList().items.size()));
    case Value::Kind::Map:
      return Value::Int(static_cast<std::int64_t>(d.AsMap().items.size()));
    case Value::Kind::BoolMap:
      return Value::Int(d.AsBoolMap() ? static_cast<std::int64_t>(d.AsBoolMap()->size()) : 0);
    case Value::Kind::String:
      return Value::Int(static_cast<std::int64_t>(d.AsString().size()));
    default:
      return errors::Errorf("len of type %s", d.TypeName());
  }
}

// html, js and urlquery take their text the way Go's evalArgs does: one string as it is,
// anything else through Sprint with nil pointers shown as <nil> and missing values as <no value>.
std::string evalArgs(Args args) {
  if (args.size() == 1 && args[0].kind() == Value::Kind::String && args[0].TypeName() == "string") {
    return args[0].AsString();
  }
  std::vector<Value> printable;
  for (const auto& a : args) {
    if (a.kind() == Value::Kind::Pointer) {
      bool isNil = false;
      const Value& d = a.Indirect(&isNil);
      printable.push_back(isNil ? a : d);
    } else if (!a.IsValid() || a.kind() == Value::Kind::Nil) {
      printable.push_back(Value::String("<no value>"));
    } else {
      printable.push_back(a);
    }
  }
  return Sprint(printable);
}

errors::Result<Value> callFn(Args args) {
  Value fn = unbox(args[0]);
  if (!fn.IsValid()) return errors::Fail("call of nil");
  if (fn.kind() != Value::Kind::Func) return errors::Errorf("non-function of type %s", fn.TypeName());
  auto f = fn.AsFunc();
  std::size_t numIn = args.size() - 1;
  if (f->variadic) {
    if (numIn < f->params.size() - 1) {
      return errors::Errorf("wrong number of args: got %d want at least %d", numIn, f->params.size() - 1);
    }
  } else if (numIn != f->params.size()) {
    return errors::Errorf("wrong number of args: got %d want %d", numIn, f->params.size());
  }
  std::vector<Value> argv;
  for (std::size_t i = 0; i < numIn; i++) {
    const ParamType& t = (f->variadic && i >= f->params.size() - 1) ? f->params.back() : f->params[i];
    Value v = args[i + 1];
    if (t.kind == ParamType::Kind::Value) {
      argv.push_back(v);
      continue;
    }
    Value u = unbox(v);
    if (t.kind == ParamType::Kind::Interface) {
      argv.push_back(u.IsValid() ? u : Value::Nil());
      continue;
    }
    if (!u.IsValid() || u.TypeName() != t.name) {
      return errors::Errorf("arg %d: value has type %s; should be %s", i, u.IsValid() ? u.TypeName() : "<nil>", t.name);
    }
    argv.push_back(u);
  }
  auto r = f->call(argv);
  if (!r) return std::unexpected(r.error());
  return *r;
}

Value boolValue(bool b) { return Value::Bool(b); }

}  // namespace

const FuncMap& Builtins() {
  static const FuncMap table = [] {
    FuncMap m;
    auto V = ParamType::AnyValue();
    auto I = ParamType::Any();
    Define(m, "and", {V, V}, false, [](Args) -> errors::Result<Value> { return Value(); }, true);
    Define(m, "or", {V, V}, false, [](Args) -> errors::Result<Value> { return Value(); }, true);
    Define(m, "not", {V}, false, [](Args a) -> errors::Result<Value> { return boolValue(!unbox(a[0]).Truth()); });
    Define(m, "len", {V}, true, lenFn);
    Define(m, "index", {V, V}, true, indexFn, true);
    Define(m, "slice", {V, V}, true, sliceFn, true);
    Define(m, "print", {I}, false, [](Args a) -> errors::Result<Value> { return Value::String(Sprint(a)); }, true);
    Define(m, "println", {I}, false, [](Args a) -> errors::Result<Value> { return Value::String(Sprintln(a)); }, true);
    Define(
        m, "printf", {ParamType::String(), I}, false,
        [](Args a) -> errors::Result<Value> { return Value::String(Sprintf(a[0].AsString(), a.subspan(1))); }, true);
    Define(
        m, "eq", {V, V}, true,
        [](Args a) -> errors::Result<Value> {
          auto r = eq(a);
          if (!r) return std::unexpected(r.error());
          return boolValue(*r);
        },
        true);
    Define(m, "ne", {V, V}, true, [](Args a) -> errors::Result<Value> {
      auto r = eq(a);
      if (!r) return std::unexpected(r.error());
      return boolValue(!*r);
    });
    Define(m, "lt", {V, V}, true, [](Args a) -> errors::Result<Value> {
      auto r = lt(a[0], a[1]);
      if (!r) return std::unexpected(r.error());
      return boolValue(*r);
    });
    Define(m, "le", {V, V}, true, [](Args a) -> errors::Result<Value> {
      auto r = le(a[0], a[1]);
      if (!r) return std::unexpected(r.error());
      return boolValue(*r);
    });
    Define(m, "gt", {V, V}, true, [](Args a) -> errors::Result<Value> {
      auto r = le(a[0], a[1]);
      if (!r) return std::unexpected(r.error());
      return boolValue(!*r);
    });
    Define(m, "ge", {V, V}, true, [](Args a) -> errors::Result<Value> {
      auto r = lt(a[0], a[1]);
      if (!r) return std::unexpected(r.error());
      return boolValue(!*r);
    });
    Define(m, "html", {I}, false, [](Args a) -> errors::Result<Value> { return Value::String(HTMLEscapeString(evalArgs(a))); }, true);
    Define(m, "js", {I}, false, [](Args a) -> errors::Result<Value> { return Value::String(JSEscapeString(evalArgs(a))); }, true);
    Define(m, "urlquery", {I}, false, [](Args a) -> errors::Result<Value> { return Value::String(QueryEscape(evalArgs(a))); }, true);
    Define(m, "call", {V, V}, true, callFn, true);
    return m;
  }();
  return table;
}

}  // namespace gotemplate
