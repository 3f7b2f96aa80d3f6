#include "yaml/resolve.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "strfmt/strfmt.h"

namespace yaml {
namespace {

constexpr std::string_view kLongPrefix = "tag:yaml.org,2002:";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Go's strconv.ParseInt/ParseUint with base 0 on text whose underscores are gone:
// optional sign (signed only), then 0x/0X, 0o/0O, 0b/0B, a leading 0 (octal) or decimal.
bool parseUnsigned(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  int base = 10;
  if (s.size() >= 2 && s[0] == '0') {
    char p = s[1];
    if (p == 'x' || p == 'X') {
      base = 16;
      s.remove_prefix(2);
    } else if (p == 'o' || p == 'O') {
      base = 8;
      s.remove_prefix(2);
    } else if (p == 'b' || p == 'B') {
      base = 2;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
    if (s.empty()) return false;
  }
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (isDigit(c)) {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    if (d >= base) return false;
    if (v > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) {
      return false;
    }
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  out = v;
  return true;
}

bool parseSigned(std::string_view s, std::int64_t& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  std::uint64_t u;
  if (!parseUnsigned(s, u)) return false;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (neg) {
    if (u > kMax + 1) return false;
    out = u == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(u);
  } else {
    if (u > kMax) return false;
    out = static_cast<std::int64_t>(u);
  }
  return true;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool yamlStyleFloat(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) i++, digits++;
  if (digits == 0) {
    if (i >= s.size() || s[i] != '.') return false;
    i++;
    std::size_t frac = 0;
    while (i < s.size() && isDigit(s[i])) i++, frac++;
    if (frac == 0) return false;
  } else if (i < s.size() && s[i] == '.') {
    i++;
    while (i < s.size() && isDigit(s[i])) i++;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    std::size_t exp = 0;
    while (i < s.size() && isDigit(s[i])) i++, exp++;
    if (exp == 0) return false;
  }
  return i == s.size();
}

// Decimal text already checked by yamlStyleFloat. Fails on overflow (Go's ParseFloat
// range error); underflow gives zero or a subnormal, as in Go.
bool parseFloat(std::string_view s, double& out) {
  std::string copy(s);
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return false;
  if (errno == ERANGE && std::isinf(v)) return false;
  out = v;
  return true;
}

// 1 or 2 digits, as Go's time package reads a non-padded field.
bool num12(std::string_view s, std::size_t& i, int& out) {
  if (i >= s.size() || !isDigit(s[i])) return false;
  out = s[i++] - '0';
  if (i < s.size() && isDigit(s[i])) out = out * 10 + (s[i++] - '0');
  return true;
}

int daysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The four layouts YAML timestamps are tried in: 2006-1-2, 2006-1-2 15:4:5.999999999,
// and 2006-1-2T15:4:5.999999999Z07:00 with T or t.
bool isTimestamp(std::string_view s) {
  if (s.size() < 5) return false;
  for (int k = 0; k < 4; k++) {
    if (!isDigit(s[static_cast<std::size_t>(k)])) return false;
  }
  if (s[4] != '-') return false;
  int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  std::size_t i = 5;
  int month, day;
  if (!num12(s, i, month) || i >= s.size() || s[i++] != '-' || !num12(s, i, day)) return false;
  if (month < 1 || month > 12 || day < 1 || day > daysIn(month, year)) return false;
  if (i == s.size()) return true;
  char sep = s[i++];
  if (sep != 'T' && sep != 't' && sep != ' ') return false;
  int hour, minute, second;
  if (!num12(s, i, hour) || i >= s.size() || s[i++] != ':' || !num12(s, i, minute) || i >= s.size() ||
      s[i++] != ':' || !num12(s, i, second)) {
    return false;
  }
  if (hour > 23 || minute > 59 || second > 59) return false;
  if (i + 1 < s.size() && (s[i] == '.' || s[i] == ',') && isDigit(s[i + 1])) {
    i++;
    while (i < s.size() && isDigit(s[i])) i++;
  }
  if (sep == ' ') return i == s.size();
  if (i < s.size() && s[i] == 'Z') return i + 1 == s.size();
  // +hh:mm
  if (s.size() - i != 6 || (s[i] != '+' && s[i] != '-') || s[i + 3] != ':') return false;
  return isDigit(s[i + 1]) && isDigit(s[i + 2]) && isDigit(s[i + 4]) && isDigit(s[i + 5]);
}

Scalar make(Scalar::Type type, std::string_view tag) {
  Scalar s;
  s.type = type;
  s.tag = std::string(tag);
  return s;
}

// The type a text denotes when nothing else is known about it.
Scalar resolvePlain(std::string_view in, std::string_view tag) {
  using T = Scalar::Type;
  if (in.empty() || in == "~" || in == "null" || in == "Null" || in == "NULL") return make(T::Null, kNullTag);
  char c = in[0];
  bool sign = c == '+' || c == '-';
  bool digit = isDigit(c);
  if (c == 'y' || c == 'Y' || c == 'n' || c == 'N' || c == 't' || c == 'T' || c == 'f' || c == 'F' || c == 'o' ||
      c == 'O') {
    static constexpr std::string_view kTrue[] = {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"};
    static constexpr std::string_view kFalse[] = {"n",     "N",     "no",  "No",  "NO", "false",
                                                  "False", "FALSE", "off", "Off", "OFF"};
    for (auto w : kTrue) {
      if (in == w) {
        Scalar s = make(T::Bool, kBoolTag);
        s.b = true;
        return s;
      }
    }
    for (auto w : kFalse) {
      if (in == w) return make(T::Bool, kBoolTag);
    }
    return make(T::Str, kStrTag);
  }
  if (c == '.') {
    Scalar s = make(T::Float, kFloatTag);
    if (in == ".nan" || in == ".NaN" || in == ".NAN") {
      s.f = std::numeric_limits<double>::quiet_NaN();
      return s;
    }
    if (in == ".inf" || in == ".Inf" || in == ".INF") {
      s.f = std::numeric_limits<double>::infinity();
      return s;
    }
    if (yamlStyleFloat(in) && parseFloat(in, s.f)) return s;
    return make(T::Str, kStrTag);
  }
  if (sign || digit) {
    if (in == "+.inf" || in == "+.Inf" || in == "+.INF" || in == "-.inf" || in == "-.Inf" || in == "-.INF") {
      Scalar s = make(T::Float, kFloatTag);
      s.f = c == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      return s;
    }
    if ((tag.empty() || tag == kTimestampTag) && isTimestamp(in)) return make(T::Timestamp, kTimestampTag);
    std::string plain;
    plain.reserve(in.size());
    for (char ch : in) {
      if (ch != '_') plain.push_back(ch);
    }
    Scalar s = make(T::Int, kIntTag);
    if (parseSigned(plain, s.i)) return s;
    if (!sign && parseUnsigned(plain, s.u)) {
      s.type = T::Uint;
      return s;
    }
    if (yamlStyleFloat(plain)) {
      Scalar f = make(T::Float, kFloatTag);
      if (parseFloat(plain, f.f)) return f;
    }
    return make(T::Str, kStrTag);
  }
  return make(T::Str, kStrTag);
}

bool resolvable(std::string_view tag) {
  return tag.empty() || tag == kStrTag || tag == kBoolTag || tag == kIntTag || tag == kFloatTag ||
         tag == kTimestampTag || tag == kNullTag;
}

}  // namespace

// Cut by characters, not bytes, so that a message never holds half a rune.
std::string ShortValue(std::string_view value) {
  std::size_t runes = 0;
  std::size_t cut = 0;
  for (std::size_t i = 0; i < value.size();) {
    if (runes == 7) cut = i;
    i += static_cast<std::size_t>(strfmt::DecodeRune(value, i).width);
    runes++;
  }
  if (runes <= 10) return std::string(value);
  return std::string(value.substr(0, cut)) + "...";
}

std::string ShortTag(std::string_view tag) {
  if (tag.starts_with(kLongPrefix)) return "!!" + std::string(tag.substr(kLongPrefix.size()));
  return std::string(tag);
}

bool IsNull(const Node& n) {
  if (n.kind != Kind::Scalar) return false;
  if (n.tag == kNullTag) return true;
  if (!n.tag.empty() || !n.implicit) return false;
  return n.value.empty() || n.value == "~" || n.value == "null" || n.value == "Null" || n.value == "NULL";
}

errors::Result<Scalar> Resolve(const Node& n) {
  using T = Scalar::Type;
  if (n.tag.empty() && !n.implicit) return make(T::Str, kStrTag);
  if (!resolvable(n.tag)) return make(T::Other, n.tag);
  if (n.tag == kStrTag) return make(T::Str, kStrTag);
  Scalar s = resolvePlain(n.value, n.tag);
  if (n.tag.empty() || n.tag == s.tag) return s;
  if (n.tag == kFloatTag && s.type == T::Int) {
    s.type = T::Float;
    s.tag = std::string(kFloatTag);
    s.f = static_cast<double>(s.i);
    return s;
  }
  return errors::Errorf("yaml: line %d: cannot decode %s `%s` as a %s", n.line, ShortTag(s.tag), ShortValue(n.value),
                ShortTag(n.tag));
}

}  // namespace yaml
