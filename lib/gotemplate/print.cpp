// Go's fmt/print.go over template values: the printer walks the format, takes the arguments
// in turn and chooses for each verb and value what the formatter (format.cpp) writes.
#include <charconv>

#include "gotemplate/fmt.h"
#include "gotemplate/format.h"
#include "strfmt/strfmt.h"

namespace gotemplate {
namespace {

// Go's pp.
class Printer {
 public:
  std::string buf;
  Fmt fmt{buf};
  // An explicit argument index ("%[2]d") was used: arguments left over are no error then.
  bool reordered = false;
  // The last argument index was valid.
  bool goodArgNum = true;

  void doPrint(Args args);
  void doPrintln(Args args);
  void doPrintf(std::string_view format, Args args);
  void printArg(const Value& v, char32_t verb);

 private:
  void badVerb(char32_t verb, const Value* v);
  void fmtBool(const Value& v, char32_t verb);
  void fmtInteger(const Value& v, char32_t verb);
  void fmtFloat(const Value& v, char32_t verb);
  void fmtString(const Value& v, char32_t verb);
  void fmtPointer(const Value& v, char32_t verb);
  void printValue(const Value& v, char32_t verb, int depth);
  bool argNumber(std::string_view format, std::size_t& i, int& argNum, std::size_t numArgs);
};

void Printer::badVerb(char32_t verb, const Value* v) {
  buf += "%!";
  strfmt::AppendRune(buf, verb);
  buf += '(';
  if (v != nullptr && v->IsValid() && v->kind() != Value::Kind::Nil) {
    buf += v->DynamicTypeName();
    buf += '=';
    printValue(*v, 'v', 0);
  } else {
    buf += "<nil>";
  }
  buf += ')';
}

void Printer::fmtBool(const Value& v, char32_t verb) {
  if (verb == 't' || verb == 'v') {
    fmt.fmtBoolean(v.AsBool());
  } else {
    badVerb(verb, &v);
  }
}

void Printer::fmtInteger(const Value& v, char32_t verb) {
  auto u = static_cast<std::uint64_t>(v.AsInt());
  bool isSigned = v.DynamicTypeName() != "uint8";
  switch (verb) {
    case 'v':
    case 'd':
      return fmt.fmtInteger(u, 10, isSigned, static_cast<char>(verb), kLowerDigits);
    case 'b':
      return fmt.fmtInteger(u, 2, isSigned, 'b', kLowerDigits);
    case 'o':
    case 'O':
      return fmt.fmtInteger(u, 8, isSigned, static_cast<char>(verb), kLowerDigits);
    case 'x':
      return fmt.fmtInteger(u, 16, isSigned, 'x', kLowerDigits);
    case 'X':
      return fmt.fmtInteger(u, 16, isSigned, 'X', kUpperDigits);
    case 'c':
      return fmt.fmtC(u);
    case 'q':
      return fmt.fmtQc(u);
    case 'U':
      return fmt.fmtUnicode(u);
    default:
      return badVerb(verb, &v);
  }
}

void Printer::fmtFloat(const Value& v, char32_t verb) {
  switch (verb) {
    case 'v':
      return fmt.fmtFloat(v.AsFloat(), 'g', -1);
    case 'g':
    case 'G':
    case 'b':
    case 'x':
    case 'X':
      return fmt.fmtFloat(v.AsFloat(), static_cast<char>(verb), -1);
    case 'f':
    case 'e':
    case 'E':
    case 'F':
      return fmt.fmtFloat(v.AsFloat(), static_cast<char>(verb), 6);
    default:
      return badVerb(verb, &v);
  }
}

void Printer::fmtString(const Value& v, char32_t verb) {
  const std::string& s = v.AsString();
  switch (verb) {
    case 'v':
      if (fmt.sharpV) return fmt.fmtQ(s);
      return fmt.fmtS(s);
    case 's':
      return fmt.fmtS(s);
    case 'x':
      return fmt.fmtSbx(s, kLowerDigits);
    case 'X':
      return fmt.fmtSbx(s, kUpperDigits);
    case 'q':
      return fmt.fmtQ(s);
    default:
      return badVerb(verb, &v);
  }
}

void Printer::fmtPointer(const Value& v, char32_t verb) {
  const auto& p = v.AsPointer();
  auto addr = reinterpret_cast<std::uintptr_t>(p.Address());
  switch (verb) {
    case 'v':
      if (addr == 0) {
        fmt.pad("<nil>");
      } else {
        buf += "0x";
        fmt.fmtInteger(addr, 16, false, 'v', kLowerDigits);
      }
      return;
    case 'p':
      buf += "0x";
      fmt.fmtInteger(addr, 16, false, 'v', kLowerDigits);
      return;
    case 'b':
    case 'o':
    case 'd':
    case 'x':
    case 'X': {
      bool oldSharp = fmt.sharp;
      fmt.sharp = verb == 'x' || verb == 'X' ? true : fmt.sharp;
      fmt.fmtInteger(addr, verb == 'b' ? 2 : verb == 'o' ? 8 : verb == 'd' ? 10 : 16, false, static_cast<char>(verb),
                     verb == 'X' ? kUpperDigits : kLowerDigits);
      fmt.sharp = oldSharp;
      return;
    }
    default:
      return badVerb(verb, &v);
  }
}

void Printer::printValue(const Value& v, char32_t verb, int depth) {
  switch (v.kind()) {
    case Value::Kind::Invalid:
      if (depth == 0) {
        buf += "<invalid reflect.Value>";
      } else if (verb == 'v') {
        buf += "<nil>";
      } else {
        badVerb(verb, nullptr);
      }
      return;
    case Value::Kind::Nil:
      if (depth == 0 && verb != 'v') return badVerb(verb, nullptr);
      fmt.pad("<nil>");
      return;
    case Value::Kind::Bool:
      return fmtBool(v, verb);
    case Value::Kind::Int:
      return fmtInteger(v, verb);
    case Value::Kind::Float:
      return fmtFloat(v, verb);
    case Value::Kind::String:
      return fmtString(v, verb);
    case Value::Kind::Map: {
      buf += "map[";
      bool first = true;
      for (const auto& [k, val] : v.AsMap().items) {
        if (!first) buf += ' ';
        first = false;
        printValue(Value::String(k), verb, depth + 1);
        buf += ':';
        printValue(val, verb, depth + 1);
      }
      buf += ']';
      return;
    }
    case Value::Kind::BoolMap: {
      buf += "map[";
      bool first = true;
      if (v.AsBoolMap()) {
        for (const auto& [k, b] : *v.AsBoolMap()) {
          if (!first) buf += ' ';
          first = false;
          printValue(Value::String(k), verb, depth + 1);
          buf += ':';
          printValue(Value::Bool(b), verb, depth + 1);
        }
      }
      buf += ']';
      return;
    }
    case Value::Kind::Record: {
      const Record* r = v.RecordPtr();
      buf += '{';
      bool first = true;
      for (const auto& name : r->FieldNames()) {
        if (!first) buf += ' ';
        first = false;
        if (fmt.plusV) {
          buf += name;
          buf += ':';
        }
        auto f = r->Field(name);
        printValue(f ? *f : Value(), verb, depth + 1);
      }
      buf += '}';
      return;
    }
    case Value::Kind::List: {
      // A byte slice prints as the text it holds under the text verbs.
      if ((verb == 's' || verb == 'q' || verb == 'x' || verb == 'X') && v.AsList().type == "[]uint8") {
        std::string bytes;
        for (const auto& b : v.AsList().items) bytes += static_cast<char>(b.AsInt());
        return fmtString(Value::String(bytes), verb);
      }
      buf += '[';
      bool first = true;
      for (const auto& item : v.AsList().items) {
        if (!first) buf += ' ';
        first = false;
        printValue(item, verb, depth + 1);
      }
      buf += ']';
      return;
    }
    case Value::Kind::Pointer: {
      // At the top, a pointer to a container prints as & and the container.
      const auto& p = v.AsPointer();
      if (depth == 0 && p.target) {
        auto k = p.target->kind();
        if (k == Value::Kind::List || k == Value::Kind::Record || k == Value::Kind::Map || k == Value::Kind::BoolMap) {
          buf += '&';
          printValue(*p.target, verb, depth + 1);
          return;
        }
      }
      return fmtPointer(v, verb);
    }
    case Value::Kind::Func: {
      if (verb == 'v' || verb == 'p') {
        buf += "0x";
        fmt.fmtInteger(reinterpret_cast<std::uintptr_t>(v.AsFunc().get()), 16, false, 'v', kLowerDigits);
        return;
      }
      return badVerb(verb, &v);
    }
  }
}

void Printer::printArg(const Value& v, char32_t verb) {
  if (!v.IsValid() || v.kind() == Value::Kind::Nil) {
    if (verb == 'T' || verb == 'v') {
      fmt.pad("<nil>");
    } else {
      badVerb(verb, nullptr);
    }
    return;
  }
  if (verb == 'T') {
    fmt.fmtS(v.DynamicTypeName());
    return;
  }
  if (verb == 'p') {
    if (v.kind() == Value::Kind::Pointer) return fmtPointer(v, 'p');
    buf += "%!p(";
    buf += v.DynamicTypeName();
    buf += '=';
    printValue(v, 'v', 0);
    buf += ')';
    return;
  }
  printValue(v, verb, 0);
}

void Printer::doPrint(Args args) {
  bool prevString = false;
  for (std::size_t i = 0; i < args.size(); i++) {
    bool isString = args[i].kind() == Value::Kind::String;
    // A blank between two operands when neither is a text.
    if (i > 0 && !isString && !prevString) buf += ' ';
    printArg(args[i], 'v');
    prevString = isString;
  }
}

void Printer::doPrintln(Args args) {
  for (std::size_t i = 0; i < args.size(); i++) {
    if (i > 0) buf += ' ';
    printArg(args[i], 'v');
  }
  buf += '\n';
}

// Go's parsenum: a run of digits; a number past a million swallows the rest of the format.
bool parseNum(std::string_view s, std::size_t& i, std::size_t end, int& num) {
  num = 0;
  bool isnum = false;
  while (i < end && s[i] >= '0' && s[i] <= '9') {
    if (num > 1000000) {
      num = 0;
      i = end;
      return false;
    }
    num = num * 10 + (s[i] - '0');
    isnum = true;
    i++;
  }
  return isnum;
}

// Go's argNumber: "[n]" makes the n-th argument (1-based) the next one used.
bool Printer::argNumber(std::string_view format, std::size_t& i, int& argNum, std::size_t numArgs) {
  if (i >= format.size() || format[i] != '[') return false;
  reordered = true;
  std::string_view f = format.substr(i);
  if (f.size() < 3) {
    i += 1;
    goodArgNum = false;
    return false;
  }
  for (std::size_t j = 1; j < f.size(); j++) {
    if (f[j] == ']') {
      std::size_t k = 1;
      int width = 0;
      bool ok = parseNum(f, k, j, width);
      if (!ok || k != j) {
        i += j + 1;
        goodArgNum = false;
        return false;
      }
      int index = width - 1;
      i += j + 1;
      if (index >= 0 && static_cast<std::size_t>(index) < numArgs) {
        argNum = index;
        return true;
      }
      goodArgNum = false;
      return true;
    }
  }
  i += 1;
  goodArgNum = false;
  return false;
}

// Go's intFromArg: a width or precision given as "*" takes an integer argument.
bool intFromArg(Args args, int& argNum, int& num) {
  bool isInt = false;
  num = 0;
  if (argNum < static_cast<int>(args.size())) {
    const Value& a = args[static_cast<std::size_t>(argNum)];
    if (a.kind() == Value::Kind::Int) {
      std::int64_t n = a.AsInt();
      if (n > 1000000 || n < -1000000) {
        num = 0;
      } else {
        num = static_cast<int>(n);
        isInt = true;
      }
    }
    argNum++;
  }
  return isInt;
}

void Printer::doPrintf(std::string_view format, Args args) {
  std::size_t end = format.size();
  int argNum = 0;
  bool afterIndex = false;
  reordered = false;
  std::size_t i = 0;
  while (i < end) {
    goodArgNum = true;
    std::size_t lasti = i;
    while (i < end && format[i] != '%') i++;
    if (i > lasti) buf.append(format.substr(lasti, i - lasti));
    if (i >= end) break;
    i++;  // skip %
    fmt.clearFlags();
    bool simple = false;
    for (; i < end; i++) {
      char c = format[i];
      if (c == '#') {
        fmt.sharp = true;
      } else if (c == '0') {
        fmt.zero = !fmt.minus;
      } else if (c == '+') {
        fmt.plus = true;
      } else if (c == '-') {
        fmt.minus = true;
        fmt.zero = false;
      } else if (c == ' ') {
        fmt.space = true;
      } else {
        // The common case: an ASCII verb right after the flags.
        if ('a' <= c && c <= 'z' && argNum < static_cast<int>(args.size())) {
          if (c == 'v') {
            fmt.sharpV = fmt.sharp;
            fmt.sharp = false;
            fmt.plusV = fmt.plus;
            fmt.plus = false;
          }
          printArg(args[static_cast<std::size_t>(argNum)], static_cast<char32_t>(c));
          argNum++;
          i++;
          simple = true;
        }
        break;
      }
    }
    if (simple) continue;

    afterIndex = argNumber(format, i, argNum, args.size());
    if (i < end && format[i] == '*') {
      i++;
      fmt.widPresent = intFromArg(args, argNum, fmt.wid);
      if (!fmt.widPresent) buf += "%!(BADWIDTH)";
      if (fmt.wid < 0) {
        fmt.wid = -fmt.wid;
        fmt.minus = true;
        fmt.zero = false;
      }
      afterIndex = false;
    } else {
      fmt.widPresent = parseNum(format, i, end, fmt.wid);
      if (afterIndex && fmt.widPresent) goodArgNum = false;
    }
    if (i + 1 < end && format[i] == '.') {
      i++;
      if (afterIndex) goodArgNum = false;
      afterIndex = argNumber(format, i, argNum, args.size());
      if (i < end && format[i] == '*') {
        i++;
        fmt.precPresent = intFromArg(args, argNum, fmt.prec);
        if (fmt.prec < 0) {
          fmt.prec = 0;
          fmt.precPresent = false;
        }
        if (!fmt.precPresent) buf += "%!(BADPREC)";
        afterIndex = false;
      } else {
        fmt.precPresent = parseNum(format, i, end, fmt.prec);
        if (!fmt.precPresent) {
          fmt.prec = 0;
          fmt.precPresent = true;
        }
      }
    }
    if (!afterIndex) afterIndex = argNumber(format, i, argNum, args.size());
    if (i >= end) {
      buf += "%!(NOVERB)";
      break;
    }
    auto r = strfmt::DecodeRune(format, i);
    char32_t verb = r.rune;
    i += static_cast<std::size_t>(r.width);
    if (verb == '%') {
      buf += '%';
    } else if (!goodArgNum) {
      buf += "%!";
      strfmt::AppendRune(buf, verb);
      buf += "(BADINDEX)";
    } else if (argNum >= static_cast<int>(args.size())) {
      buf += "%!";
      strfmt::AppendRune(buf, verb);
      buf += "(MISSING)";
    } else {
      if (verb == 'v') {
        fmt.sharpV = fmt.sharp;
        fmt.sharp = false;
        fmt.plusV = fmt.plus;
        fmt.plus = false;
      }
      printArg(args[static_cast<std::size_t>(argNum)], verb);
      argNum++;
    }
  }
  if (!reordered && argNum < static_cast<int>(args.size())) {
    fmt.clearFlags();
    buf += "%!(EXTRA ";
    for (std::size_t k = static_cast<std::size_t>(argNum); k < args.size(); k++) {
      if (k > static_cast<std::size_t>(argNum)) buf += ", ";
      const Value& a = args[k];
      if (!a.IsValid() || a.kind() == Value::Kind::Nil) {
        buf += "<nil>";
      } else {
        buf += a.DynamicTypeName();
        buf += '=';
        printArg(a, 'v');
      }
    }
    buf += ')';
  }
}

}  // namespace

std::string Sprint(Args args) {
  Printer p;
  p.doPrint(args);
  return std::move(p.buf);
}

std::string Sprintln(Args args) {
  Printer p;
  p.doPrintln(args);
  return std::move(p.buf);
}

std::string Sprintf(std::string_view format, Args args) {
  Printer p;
  p.doPrintf(format, args);
  return std::move(p.buf);
}

void FormatValue(std::string& out, const Value& v) {
  // Texts and integers, most of what actions print, skip the printer.
  switch (v.kind()) {
    case Value::Kind::String:
      out += v.AsString();
      return;
    case Value::Kind::Int:
      if (v.DynamicTypeName() != "uint8") {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v.AsInt());
        out.append(buf, r.ptr);
        return;
      }
      break;
    default:
      break;
  }
  Printer p;
  p.buf.swap(out);
  p.printArg(v, 'v');
  out.swap(p.buf);
}

}  // namespace gotemplate
