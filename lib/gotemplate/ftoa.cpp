// Go's strconv/ftoa.go: floats in the forms of fmt's float verbs.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gotemplate/strconv.h"

namespace gotemplate {
namespace {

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
  appendExp(out, exp, fmt == 'X' ? 'P' : 'p');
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

}  // namespace gotemplate
