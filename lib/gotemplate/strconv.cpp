#include "gotemplate/strconv.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "strfmt/strfmt.h"

namespace gotemplate {
namespace {

char lower(char c) { return static_cast<char>(c | 0x20); }

// Underscores may only separate digits, or a base prefix from a digit.
bool underscoreOK(std::string_view s) {
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); i++) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (lower(c) >= 'a' && lower(c) <= 'z') return lower(c) - 'a' + 10;
  return 99;
}

std::size_t commonPrefixIgnoreCase(std::string_view s, std::string_view word) {
  std::size_t n = 0;
  while (n < s.size() && n < word.size() && lower(s[n]) == word[n]) ++n;
  return n;
}

// Go's special: the whole of s is "inf" or "infinity" (optionally signed) or "nan" (unsigned),
// in any letter case.
std::optional<double> special(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (lower(s[0]) == 'n') {
    if (s.size() == 3 && commonPrefixIgnoreCase(s, "nan") == 3) return std::nan("");
    return std::nullopt;
  }
  double sign = 1;
  if (s[0] == '+' || s[0] == '-') {
    sign = s[0] == '-' ? -1 : 1;
    s.remove_prefix(1);
  }
  std::size_t n = commonPrefixIgnoreCase(s, "infinity");
  if ((n == 3 || n == 8) && n == s.size()) return sign * HUGE_VAL;
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> ParseGoUint(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view s0 = s;
  int base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  bool underscores = false;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    int d = digitValue(c);
    if (d >= base) return std::nullopt;
    if (n > (UINT64_MAX - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return std::nullopt;
    n = n * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  if (underscores && !underscoreOK(s0)) return std::nullopt;
  return n;
}

std::optional<std::int64_t> ParseGoInt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  auto u = ParseGoUint(s);
  if (!u) return std::nullopt;
  constexpr std::uint64_t cutoff = std::uint64_t{1} << 63;
  if (!neg && *u >= cutoff) return std::nullopt;
  if (neg && *u > cutoff) return std::nullopt;
  if (neg) return static_cast<std::int64_t>(0 - *u);
  return static_cast<std::int64_t>(*u);
}

errors::Result<double> ParseFloat(std::string_view s, int bitSize) {
  auto invalid = [&] { return errors::Errorf("strconv.ParseFloat: parsing %q: invalid syntax", s); };
  if (auto f = special(s)) return *f;
  if (s.empty()) return invalid();
  std::string_view body = s;
  if (body[0] == '+' || body[0] == '-') body.remove_prefix(1);
  bool hex = body.size() >= 2 && body[0] == '0' && lower(body[1]) == 'x';
  // Go's grammar, which is stricter than strtod's: digits with at most one point, then an
  // exponent (required for hexadecimal mantissas).
  std::size_t i = hex ? 2 : 0;
  bool sawDigits = false, sawDot = false, underscores = false;
  for (; i < body.size(); i++) {
    char c = body[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.' && !sawDot) {
      sawDot = true;
    } else if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      sawDigits = true;
    } else {
      break;
    }
  }
  if (!sawDigits) return invalid();
  if (i < body.size() && lower(body[i]) == (hex ? 'p' : 'e')) {
    i++;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) i++;
    bool expDigits = false;
    for (; i < body.size(); i++) {
      if (body[i] == '_') {
        underscores = true;
      } else if (body[i] >= '0' && body[i] <= '9') {
        expDigits = true;
      } else {
        break;
      }
    }
    if (!expDigits) return invalid();
  } else if (hex) {
    return invalid();
  }
  if (i != body.size()) return invalid();
  if (underscores && !underscoreOK(s)) return invalid();
  std::string clean;
  for (char c : s) {
    if (c != '_') clean += c;
  }
  // strtof rounds once, to single precision, where a detour through double could round twice.
  errno = 0;
  char* end = nullptr;
  double f = bitSize == 32 ? static_cast<double>(std::strtof(clean.c_str(), &end)) : std::strtod(clean.c_str(), &end);
  if (end != clean.c_str() + clean.size()) return invalid();
  if (std::isinf(f)) return errors::Errorf("strconv.ParseFloat: parsing %q: value out of range", s);
  return f;
}

std::string QuoteToASCII(std::string_view s) {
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

std::string QuoteRuneToASCII(char32_t r) {
  std::string s;
  strfmt::AppendRune(s, r);
  std::string q = QuoteToASCII(s);
  // Turn the "..." quoting of the one rune into '...' quoting.
  std::string inner = q.substr(1, q.size() - 2);
  if (inner == "\\\"") inner = "\"";
  if (inner == "'") inner = "\\'";
  return "'" + inner + "'";
}

std::optional<Unquoted> UnquoteChar(std::string_view s, std::size_t& pos, char quote) {
  if (pos >= s.size()) return std::nullopt;
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c == static_cast<unsigned char>(quote) && (quote == '\'' || quote == '"')) return std::nullopt;
  if (c >= 0x80) {
    auto r = strfmt::DecodeRune(s, pos);
    pos += static_cast<std::size_t>(r.width);
    return Unquoted{r.rune, true};
  }
  if (c != '\\') {
    pos++;
    return Unquoted{c, false};
  }
  if (pos + 1 >= s.size()) return std::nullopt;
  char e = s[pos + 1];
  pos += 2;
  if (std::size_t i = strfmt::kEscapeLetters.find(e); i != std::string_view::npos) {
    return Unquoted{static_cast<char32_t>(strfmt::kEscapedBytes[i]), false};
  }
  switch (e) {
    case 'x':
    case 'u':
    case 'U': {
      std::size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (pos + n > s.size()) return std::nullopt;
      char32_t v = 0;
      for (std::size_t j = 0; j < n; j++) {
        int d = digitValue(s[pos + j]);
        if (d >= 16) return std::nullopt;
        v = v * 16 + static_cast<char32_t>(d);
      }
      pos += n;
      if (e == 'x') return Unquoted{v, false};
      if (v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return std::nullopt;
      return Unquoted{v, true};
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
      char32_t v = static_cast<char32_t>(e - '0');
      if (pos + 2 > s.size()) return std::nullopt;
      for (int j = 0; j < 2; j++) {
        int d = s[pos] - '0';
        if (d < 0 || d > 7) return std::nullopt;
        v = v * 8 + static_cast<char32_t>(d);
        pos++;
      }
      if (v > 255) return std::nullopt;
      return Unquoted{v, false};
    }
    case '\\':
      return Unquoted{'\\', false};
    case '\'':
    case '"':
      if (e != quote) return std::nullopt;
      return Unquoted{static_cast<char32_t>(e), false};
    default:
      return std::nullopt;
  }
}

std::optional<std::string> Unquote(std::string_view s) {
  if (s.size() < 2) return std::nullopt;
  char quote = s[0];
  if (quote != s.back()) return std::nullopt;
  std::string_view in = s.substr(1, s.size() - 2);
  if (quote == '`') {
    if (in.find('`') != std::string_view::npos) return std::nullopt;
    std::string out;
    for (char c : in) {
      if (c != '\r') out += c;
    }
    return out;
  }
  if (quote != '"') return std::nullopt;
  if (in.find('\n') != std::string_view::npos) return std::nullopt;
  std::string out;
  std::size_t pos = 0;
  while (pos < in.size()) {
    auto u = UnquoteChar(in, pos, '"');
    if (!u) return std::nullopt;
    if (u->rune < 0x80 || !u->multibyte) {
      out += static_cast<char>(u->rune);
    } else {
      strfmt::AppendRune(out, u->rune);
    }
  }
  return out;
}

}  // namespace gotemplate
