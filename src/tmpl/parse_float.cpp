#include "tmpl/parse_float.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "strfmt/strfmt.h"

namespace tmpl {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

std::size_t commonPrefixIgnoreCase(std::string_view s, std::string_view word) {
  std::size_t n = 0;
  while (n < s.size() && n < word.size() && lower(s[n]) == word[n]) ++n;
  return n;
}

// "inf", "infinity" (optionally signed) and "nan" (unsigned), in any letter case.
bool special(std::string_view s, double& value) {
  if (s.empty()) return false;
  double sign = 1;
  std::string_view rest = s;
  if (s[0] == '+' || s[0] == '-') {
    sign = s[0] == '-' ? -1 : 1;
    rest = s.substr(1);
  } else if (lower(s[0]) == 'n') {
    if (commonPrefixIgnoreCase(s, "nan") == 3 && s.size() == 3) {
      value = std::nan("");
      return true;
    }
    return false;
  }
  std::size_t n = commonPrefixIgnoreCase(rest, "infinity");
  if ((n == 3 && rest.size() == 3) || (n == 8 && rest.size() == 8)) {
    value = sign * HUGE_VAL;
    return true;
  }
  return false;
}

// Underscores may only separate digits (a base prefix counts as a digit).
bool underscoresOK(std::string_view s) {
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if (isDigit(s[i]) || (hex && isHexDigit(s[i]))) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Checks the literal syntax of the whole of s and returns it without underscores, in a form
// strtof reads the same way; nothing when the syntax is wrong.
bool normalise(std::string_view s, std::string& out) {
  std::size_t i = 0;
  bool underscores = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) out.push_back(s[i++]);
  bool hex = false;
  if (i + 2 < s.size() && s[i] == '0' && lower(s[i + 1]) == 'x') {
    hex = true;
    out += "0x";
    i += 2;
  }
  bool sawDot = false, sawDigits = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c == '.') {
      if (sawDot) break;
      sawDot = true;
      out.push_back(c);
      continue;
    }
    if (isDigit(c) || (hex && isHexDigit(c))) {
      sawDigits = true;
      out.push_back(c);
      continue;
    }
    break;
  }
  if (!sawDigits) return false;
  char expChar = hex ? 'p' : 'e';
  if (i < s.size() && lower(s[i]) == expChar) {
    out.push_back(expChar);
    ++i;
    if (i >= s.size()) return false;
    if (s[i] == '+' || s[i] == '-') out.push_back(s[i++]);
    if (i >= s.size() || !isDigit(s[i])) return false;
    for (; i < s.size() && (isDigit(s[i]) || s[i] == '_'); ++i) {
      if (s[i] == '_') {
        underscores = true;
        continue;
      }
      out.push_back(s[i]);
    }
  } else if (hex) {
    return false;  // a hexadecimal mantissa needs its "p" exponent
  }
  if (i != s.size()) return false;
  return !underscores || underscoresOK(s);
}

}  // namespace

Result<double> ParseFloat32(std::string_view s) {
  double value = 0;
  if (special(s, value)) return value;
  std::string clean;
  if (!normalise(s, clean)) return Errorf("strconv.ParseFloat: parsing %q: invalid syntax", s);
  errno = 0;
  float f = std::strtof(clean.c_str(), nullptr);
  if (std::isinf(f)) return Errorf("strconv.ParseFloat: parsing %q: value out of range", s);
  return static_cast<double>(f);
}

}  // namespace tmpl
