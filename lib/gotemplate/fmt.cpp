#include "gotemplate/fmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "strfmt/strfmt.h"

namespace gotemplate {
namespace {

constexpr std::string_view kLower = "0123456789abcdefx";
constexpr std::string_view kUpper = "0123456789ABCDEFX";

// Decimal digits of a float and the position of the decimal point (Go's decimalSlice).
struct Digits {
  std::string d;  // no leading or trailing zeros; empty for zero
  int dp = 0;     // the value is 0.d * 10^dp
};

Digits shortestDigits(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t e = s.find('e');
  Digits out;
  for (char c : s.substr(0, e)) {
    if (c != '.') out.d += c;
  }
  int exp = std::atoi(std::string(s.substr(e + 1)).c_str());
  while (!out.d.empty() && out.d.back() == '0') out.d.pop_back();
  if (out.d.empty()) return Digits{};
  out.dp = exp + 1;
  return out;
}

void appendExp(std::string& out, int exp, char e) {
  out += e;
  out += exp < 0 ? '-' : '+';
  if (exp < 0) exp = -exp;
  if (exp < 10) out += '0';
  out += std::to_string(exp);
}

std::string fmtE(const Digits& d, int prec, char e) {
  std::string out;
  out += d.d.empty() ? '0' : d.d[0];
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; i++) out += i < static_cast<int>(d.d.size()) ? d.d[static_cast<std::size_t>(i)] : '0';
  }
  int exp = d.d.empty() ? 0 : d.dp - 1;
  appendExp(out, exp, e);
  return out;
}

std::string fmtF(const Digits& d, int prec) {
  std::string out;
  int nd = static_cast<int>(d.d.size());
  if (d.dp > 0) {
    for (int i = 0; i < d.dp; i++) out += i < nd ? d.d[static_cast<std::size_t>(i)] : '0';
  } else {
    out += '0';
  }
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; i++) {
      int j = d.dp + i - 1;
      out += (j >= 0 && j < nd) ? d.d[static_cast<std::size_t>(j)] : '0';
    }
  }
  return out;
}

// Go's %x and %X of a float: a hexadecimal mantissa 1.xxx and a binary exponent.
std::string fmtX(double f, int prec, char fmt) {
  std::string out;
  const char* digits = fmt == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::uint64_t mant = 0;
  int exp = 0;
  if (f != 0) {
    int e = 0;
    double m = std::frexp(std::fabs(f), &e);  // m in [0.5, 1)
    mant = static_cast<std::uint64_t>(std::ldexp(m, 53));  // 1 followed by 52 fraction bits
    exp = e - 1;
  }
  // Shift so that the leading 1 sits at bit 60, leaving 15 hexadecimal digits after it.
  mant <<= 60 - 52;
  if (prec >= 0 && prec < 15) {
    int shift = static_cast<int>(60 - 4 * prec);
    std::uint64_t extra = mant & ((std::uint64_t{1} << shift) - 1);
    mant >>= shift;
    std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (extra > half || (extra == half && (mant & 1))) mant++;
    mant <<= shift;
    if (mant & (std::uint64_t{1} << 61)) {
      mant >>= 1;
      exp++;
    }
  }
  out += '0';
  out += fmt == 'X' ? 'X' : 'x';
  out += static_cast<char>('0' + ((mant >> 60) & 1));
  mant <<= 4;  // drop the leading digit
  std::string frac;
  if (prec < 0) {
    while (mant != 0) {
      frac += digits[(mant >> 60) & 0xF];
      mant <<= 4;
    }
  } else {
    for (int i = 0; i < prec; i++) {
      frac += digits[(mant >> 60) & 0xF];
      mant <<= 4;
    }
  }
  if (!frac.empty()) out += "." + frac;
  out += fmt == 'X' ? 'P' : 'p';
  out += exp < 0 ? '-' : '+';
  if (exp < 0) exp = -exp;
  if (exp < 10) out += '0';
  out += std::to_string(exp);
  return out;
}

// Go's %b of a float: decimal mantissa and binary exponent, "4503599627370496p-52".
std::string fmtB(double f) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  int exp = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mant = bits & ((std::uint64_t{1} << 52) - 1);
  if (exp == 0) {
    exp++;
  } else {
    mant |= std::uint64_t{1} << 52;
  }
  exp -= 1023 + 52;
  std::string out = std::to_string(mant) + "p";
  out += exp >= 0 ? "+" : "-";
  out += std::to_string(exp < 0 ? -exp : exp);
  return out;
}

// Go's strconv.QuoteToASCII: like Quote, with every rune beyond ASCII escaped.
std::string quoteASCII(std::string_view s) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < s.size();) {
    auto r = strfmt::DecodeRune(s, pos);
    std::string_view one = s.substr(pos, static_cast<std::size_t>(r.width));
    pos += static_cast<std::size_t>(r.width);
    if (r.rune < 0x80 || (r.rune == 0xFFFD && r.width == 1)) {
      std::string q = strfmt::Quote(one);
      out.append(q, 1, q.size() - 2);
    } else if (r.rune < 0x10000) {
      out += strfmt::Sprintf("\\u%04x", static_cast<std::uint64_t>(r.rune));
    } else {
      out += strfmt::Sprintf("\\U%08x", static_cast<std::uint64_t>(r.rune));
    }
  }
  return out + "\"";
}

}  // namespace

std::string FormatFloat(double f, char fmt, int prec) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  std::string sign = std::signbit(f) ? "-" : "";
  if (fmt == 'x' || fmt == 'X') return sign + fmtX(f, prec, fmt);
  if (fmt == 'b') return sign + fmtB(std::fabs(f));
  if (prec >= 0) {
    char spec[8] = {'%', '.', '*', fmt, 0};
    int n = std::snprintf(nullptr, 0, spec, prec, std::fabs(f));
    std::string buf(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(buf.data(), buf.size(), spec, prec, std::fabs(f));
    buf.resize(static_cast<std::size_t>(n));
    return sign + buf;
  }
  Digits d = shortestDigits(f);
  int nd = static_cast<int>(d.d.size());
  switch (fmt) {
    case 'e':
    case 'E':
      return sign + fmtE(d, std::max(nd - 1, 0), fmt);
    case 'f':
    case 'F':
      return sign + fmtF(d, std::max(nd - d.dp, 0));
    default: {
      int exp = d.dp - 1;
      if (nd == 0) exp = 0;
      if (exp < -4 || exp >= 21 - 15) {
        return sign + fmtE(d, std::max(nd - 1, 0), fmt == 'G' ? 'E' : 'e');
      }
      return sign + fmtF(d, std::max(nd - d.dp, 0));
    }
  }
}

namespace {

class Printer {
 public:
  std::string buf;

  void clearFlags() {
    plus = minus = sharp = space = zero = plusV = sharpV = false;
    widPresent = precPresent = false;
    wid = prec = 0;
  }

  // --- padding ---
  void writePadding(int n) {
    if (n <= 0) return;
    buf.append(static_cast<std::size_t>(n), zero ? '0' : ' ');
  }
  static int runeCount(std::string_view s) {
    int n = 0;
    for (std::size_t i = 0; i < s.size(); n++) i += static_cast<std::size_t>(strfmt::DecodeRune(s, i).width);
    return n;
  }
  void pad(std::string_view b) {
    if (!widPresent || wid == 0) {
      buf += b;
      return;
    }
    int width = wid - runeCount(b);
    if (!minus) {
      writePadding(width);
      buf += b;
    } else {
      buf += b;
      writePadding(width);
    }
  }
  std::string truncate(std::string_view s) const {
    if (precPresent) {
      int n = prec;
      for (std::size_t i = 0; i < s.size();) {
        n--;
        if (n < 0) return std::string(s.substr(0, i));
        i += static_cast<std::size_t>(strfmt::DecodeRune(s, i).width);
      }
    }
    return std::string(s);
  }

  // --- scalars ---
  void fmtInteger(std::uint64_t u, int base, bool isSigned, char verb, std::string_view digits) {
    bool negative = isSigned && static_cast<std::int64_t>(u) < 0;
    if (negative) u = 0 - u;
    int precision = 0;
    if (precPresent) {
      precision = prec;
      if (precision == 0 && u == 0) {
        bool oldZero = zero;
        zero = false;
        writePadding(wid);
        zero = oldZero;
        return;
      }
    } else if (zero && widPresent) {
      precision = wid;
      if (negative || plus || space) precision--;
    }
    std::string digitsOut;
    auto b = static_cast<std::uint64_t>(base);
    do {
      digitsOut.insert(digitsOut.begin(), digits[static_cast<std::size_t>(u % b)]);
      u /= b;
    } while (u > 0);
    if (precision > 0 && static_cast<int>(digitsOut.size()) < precision) {
      digitsOut.insert(0, static_cast<std::size_t>(precision) - digitsOut.size(), '0');
    }
    if (sharp) {
      if (base == 2) {
        digitsOut.insert(0, "0b");
      } else if (base == 8) {
        if (digitsOut[0] != '0') digitsOut.insert(0, "0");
      } else if (base == 16) {
        digitsOut.insert(0, std::string("0") + digits[16]);
      }
    }
    if (verb == 'O') digitsOut.insert(0, "0o");
    if (negative) {
      digitsOut.insert(0, "-");
    } else if (plus) {
      digitsOut.insert(0, "+");
    } else if (space) {
      digitsOut.insert(0, " ");
    }
    bool oldZero = zero;
    zero = false;
    pad(digitsOut);
    zero = oldZero;
  }

  void fmtUnicode(std::uint64_t u) {
    int precision = 4;
    if (precPresent && prec > 4) precision = prec;
    std::string hex;
    std::uint64_t x = u;
    do {
      hex.insert(hex.begin(), kUpper[x & 0xF]);
      x >>= 4;
    } while (x > 0);
    if (static_cast<int>(hex.size()) < precision) hex.insert(0, static_cast<std::size_t>(precision) - hex.size(), '0');
    std::string out = "U+" + hex;
    if (sharp && u <= 0x10FFFF && strfmt::IsPrint(static_cast<char32_t>(u))) {
      out += " '";
      strfmt::AppendRune(out, static_cast<char32_t>(u));
      out += "'";
    }
    bool oldZero = zero;
    zero = false;
    pad(out);
    zero = oldZero;
  }

  static std::string quoteRune(char32_t r, bool ascii) {
    std::string s;
    strfmt::AppendRune(s, r);
    std::string q = ascii ? quoteASCII(s) : strfmt::Quote(s);
    // Turn Go's "..." quoting of the one rune into '...' quoting.
    std::string inner = q.substr(1, q.size() - 2);
    if (inner == "\\\"") inner = "\"";
    if (inner == "'") inner = "\\'";
    return "'" + inner + "'";
  }

  void fmtC(std::uint64_t c) {
    char32_t r = c > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(c);
    std::string s;
    strfmt::AppendRune(s, r);
    pad(s);
  }

  void fmtQc(std::uint64_t c) {
    char32_t r = c > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(c);
    pad(quoteRune(r, plus));
  }

  void fmtFloat(double v, char verb, int precision) {
    if (precPresent) precision = prec;
    std::string num = FormatFloat(v, verb, precision);
    if (num[0] != '-' && num[0] != '+') num.insert(0, "+");
    if (space && num[0] == '+' && !plus) num[0] = ' ';
    if (num[1] == 'I' || num[1] == 'N') {
      bool oldZero = zero;
      zero = false;
      if (num[1] == 'N' && !space && !plus) num.erase(0, 1);
      pad(num);
      zero = oldZero;
      return;
    }
    if (sharp && verb != 'b') {
      int digits = 0;
      if (verb == 'v' || verb == 'g' || verb == 'G') {
        digits = precision;
        if (digits == -1) digits = 6;
      }
      std::string tail;
      std::size_t epos = num.find_first_of("eE");
      if (epos != std::string::npos) {
        tail = num.substr(epos);
        num.resize(epos);
      }
      bool sawNonzero = false;
      bool sawDot = false;
      for (std::size_t i = 1; i < num.size(); i++) {
        if (num[i] == '.') {
          sawDot = true;
        } else if (num[i] >= '0' && num[i] <= '9') {
          if (num[i] != '0') sawNonzero = true;
          if (sawNonzero) digits--;
        }
      }
      if (!sawDot) {
        if (num.size() == 2 && num[1] == '0') digits--;
        num += '.';
      }
      while (digits > 0) {
        num += '0';
        digits--;
      }
      num += tail;
    }
    if (plus || num[0] != '+') {
      if (zero && widPresent && wid > static_cast<int>(num.size())) {
        buf += num[0];
        writePadding(wid - static_cast<int>(num.size()));
        buf.append(num, 1);
        return;
      }
      pad(num);
      return;
    }
    pad(std::string_view(num).substr(1));
  }

  void fmtSbx(std::string_view s, std::string_view digits) {
    int length = static_cast<int>(s.size());
    if (precPresent && prec < length) length = prec;
    int width = 2 * length;
    if (width > 0) {
      if (space) {
        if (sharp) width *= 2;
        width += length - 1;
      } else if (sharp) {
        width += 2;
      }
    } else {
      if (widPresent) writePadding(wid);
      return;
    }
    if (widPresent && wid > width && !minus) writePadding(wid - width);
    if (sharp) {
      buf += '0';
      buf += digits[16];
    }
    for (int i = 0; i < length; i++) {
      if (space && i > 0) {
        buf += ' ';
        if (sharp) {
          buf += '0';
          buf += digits[16];
        }
      }
      auto c = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
      buf += digits[c >> 4];
      buf += digits[c & 0xF];
    }
    if (widPresent && wid > width && minus) writePadding(wid - width);
  }

  void fmtQ(std::string_view s) {
    std::string t = truncate(s);
    if (sharp && strfmt::CanBackquote(t)) {
      pad("`" + t + "`");
      return;
    }
    pad(plus ? quoteASCII(t) : strfmt::Quote(t));
  }

  // --- dispatch ---
  void badVerb(char32_t verb, const Value* v) {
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

  void fmtBool(const Value& v, char32_t verb) {
    if (verb == 't' || verb == 'v') {
      pad(v.AsBool() ? "true" : "false");
    } else {
      badVerb(verb, &v);
    }
  }

  void fmtInt(const Value& v, char32_t verb) {
    auto u = static_cast<std::uint64_t>(v.AsInt());
    bool isSigned = v.DynamicTypeName() != "uint8";
    switch (verb) {
      case 'v':
      case 'd':
        return fmtInteger(u, 10, isSigned, static_cast<char>(verb), kLower);
      case 'b':
        return fmtInteger(u, 2, isSigned, 'b', kLower);
      case 'o':
      case 'O':
        return fmtInteger(u, 8, isSigned, static_cast<char>(verb), kLower);
      case 'x':
        return fmtInteger(u, 16, isSigned, 'x', kLower);
      case 'X':
        return fmtInteger(u, 16, isSigned, 'X', kUpper);
      case 'c':
        return fmtC(u);
      case 'q':
        return fmtQc(u);
      case 'U':
        return fmtUnicode(u);
      default:
        return badVerb(verb, &v);
    }
  }

  void fmtFloatVerb(const Value& v, char32_t verb) {
    switch (verb) {
      case 'v':
        return fmtFloat(v.AsFloat(), 'g', -1);
      case 'g':
      case 'G':
        return fmtFloat(v.AsFloat(), static_cast<char>(verb), -1);
      case 'b':
      case 'x':
      case 'X':
        return fmtFloat(v.AsFloat(), static_cast<char>(verb), -1);
      case 'f':
      case 'e':
      case 'E':
      case 'F':
        return fmtFloat(v.AsFloat(), static_cast<char>(verb), 6);
      default:
        return badVerb(verb, &v);
    }
  }

  void fmtString(const Value& v, char32_t verb) {
    const std::string& s = v.AsString();
    switch (verb) {
      case 'v':
        if (sharpV) return fmtQ(s);
        pad(truncate(s));
        return;
      case 's':
        pad(truncate(s));
        return;
      case 'x':
        return fmtSbx(s, kLower);
      case 'X':
        return fmtSbx(s, kUpper);
      case 'q':
        return fmtQ(s);
      default:
        return badVerb(verb, &v);
    }
  }

  void fmtPointer(const Value& v, char32_t verb) {
    const auto& p = v.AsPointer();
    auto addr = reinterpret_cast<std::uintptr_t>(p.target.get());
    switch (verb) {
      case 'v':
        if (addr == 0) {
          pad("<nil>");
        } else {
          buf += "0x";
          fmtInteger(addr, 16, false, 'v', kLower);
        }
        return;
      case 'p':
        buf += "0x";
        fmtInteger(addr, 16, false, 'v', kLower);
        return;
      case 'b':
      case 'o':
      case 'd':
      case 'x':
      case 'X': {
        bool oldSharp = sharp;
        sharp = verb == 'x' || verb == 'X' ? true : sharp;
        fmtInteger(addr, verb == 'b' ? 2 : verb == 'o' ? 8 : verb == 'd' ? 10 : 16, false, static_cast<char>(verb),
                   verb == 'X' ? kUpper : kLower);
        sharp = oldSharp;
        return;
      }
      default:
        return badVerb(verb, &v);
    }
  }

  void printValue(const Value& v, char32_t verb, int depth) {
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
        pad("<nil>");
        return;
      case Value::Kind::Bool:
        return fmtBool(v, verb);
      case Value::Kind::Int:
        return fmtInt(v, verb);
      case Value::Kind::Float:
        return fmtFloatVerb(v, verb);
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
          if (plusV) {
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
          fmtInteger(reinterpret_cast<std::uintptr_t>(v.AsFunc().get()), 16, false, 'v', kLower);
          return;
        }
        return badVerb(verb, &v);
      }
    }
  }

  void printArg(const Value& v, char32_t verb) {
    if (!v.IsValid() || v.kind() == Value::Kind::Nil) {
      if (verb == 'T' || verb == 'v') {
        pad("<nil>");
      } else {
        badVerb(verb, nullptr);
      }
      return;
    }
    if (verb == 'T') {
      pad(v.DynamicTypeName());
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

  void doPrint(Args args) {
    bool prevString = false;
    for (std::size_t i = 0; i < args.size(); i++) {
      bool isString = args[i].kind() == Value::Kind::String;
      if (i > 0 && !isString && !prevString) buf += ' ';
      printArg(args[i], 'v');
      prevString = isString;
    }
  }

  void doPrintln(Args args) {
    for (std::size_t i = 0; i < args.size(); i++) {
      if (i > 0) buf += ' ';
      printArg(args[i], 'v');
    }
    buf += '\n';
  }

  // Go's parsenum: a run of digits; a number past a million swallows the rest of the format.
  static bool parseNum(std::string_view s, std::size_t& i, std::size_t end, int& num) {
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
  bool argNumber(std::string_view format, std::size_t& i, int& argNum, std::size_t numArgs) {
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

  static bool intFromArg(Args args, int& argNum, int& num) {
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

  void doPrintf(std::string_view format, Args args) {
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
      clearFlags();
      bool simple = false;
      for (; i < end; i++) {
        char c = format[i];
        if (c == '#') {
          sharp = true;
        } else if (c == '0') {
          zero = !minus;
        } else if (c == '+') {
          plus = true;
        } else if (c == '-') {
          minus = true;
          zero = false;
        } else if (c == ' ') {
          space = true;
        } else {
          if ('a' <= c && c <= 'z' && argNum < static_cast<int>(args.size())) {
            if (c == 'v') {
              sharpV = sharp;
              sharp = false;
              plusV = plus;
              plus = false;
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
        widPresent = intFromArg(args, argNum, wid);
        if (!widPresent) buf += "%!(BADWIDTH)";
        if (wid < 0) {
          wid = -wid;
          minus = true;
          zero = false;
        }
        afterIndex = false;
      } else {
        widPresent = parseNum(format, i, end, wid);
        if (afterIndex && widPresent) goodArgNum = false;
      }
      if (i + 1 < end && format[i] == '.') {
        i++;
        if (afterIndex) goodArgNum = false;
        afterIndex = argNumber(format, i, argNum, args.size());
        if (i < end && format[i] == '*') {
          i++;
          precPresent = intFromArg(args, argNum, prec);
          if (prec < 0) {
            prec = 0;
            precPresent = false;
          }
          if (!precPresent) buf += "%!(BADPREC)";
          afterIndex = false;
        } else {
          precPresent = parseNum(format, i, end, prec);
          if (!precPresent) {
            prec = 0;
            precPresent = true;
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
          sharpV = sharp;
          sharp = false;
          plusV = plus;
          plus = false;
        }
        printArg(args[static_cast<std::size_t>(argNum)], verb);
        argNum++;
      }
    }
    if (!reordered && argNum < static_cast<int>(args.size())) {
      clearFlags();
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

  bool plus = false, minus = false, sharp = false, space = false, zero = false, plusV = false, sharpV = false;
  bool widPresent = false, precPresent = false;
  int wid = 0, prec = 0;
  bool reordered = false;
  bool goodArgNum = true;
};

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

