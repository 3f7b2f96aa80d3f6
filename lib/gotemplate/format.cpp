#include "gotemplate/format.h"

#include "gotemplate/strconv.h"
#include "strfmt/strfmt.h"

namespace gotemplate {
namespace {

int runeCount(std::string_view s) {
  int n = 0;
  for (std::size_t i = 0; i < s.size(); n++) i += static_cast<std::size_t>(strfmt::DecodeRune(s, i).width);
  return n;
}

}  // namespace

void Fmt::clearFlags() {
  static_cast<FmtFlags&>(*this) = FmtFlags{};
  wid = prec = 0;
}

void Fmt::writePadding(int n) {
  if (n <= 0) return;
  buf_.append(static_cast<std::size_t>(n), zero ? '0' : ' ');
}

void Fmt::pad(std::string_view b) {
  if (!widPresent || wid == 0) {
    buf_ += b;
    return;
  }
  int width = wid - runeCount(b);
  if (!minus) {
    writePadding(width);
    buf_ += b;
  } else {
    buf_ += b;
    writePadding(width);
  }
}

std::string Fmt::truncate(std::string_view s) const {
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

void Fmt::fmtBoolean(bool v) { pad(v ? "true" : "false"); }

// %U: "U+0078", or "U+0078 'x'" under the # flag.
void Fmt::fmtUnicode(std::uint64_t u) {
  int precision = 4;
  if (precPresent && prec > 4) precision = prec;
  std::string hex;
  std::uint64_t x = u;
  do {
    hex.insert(hex.begin(), kUpperDigits[x & 0xF]);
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

void Fmt::fmtInteger(std::uint64_t u, int base, bool isSigned, char verb, std::string_view digits) {
  bool negative = isSigned && static_cast<std::int64_t>(u) < 0;
  if (negative) u = 0 - u;
  int precision = 0;
  if (precPresent) {
    precision = prec;
    // %.0d prints nothing for zero, only padding.
    if (precision == 0 && u == 0) {
      bool oldZero = zero;
      zero = false;
      writePadding(wid);
      zero = oldZero;
      return;
    }
  } else if (zero && widPresent) {
    precision = wid;
    if (negative || plus || space) precision--;  // room for the sign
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
  // Zero padding was done above as precision; pad with spaces only.
  bool oldZero = zero;
  zero = false;
  pad(digitsOut);
  zero = oldZero;
}

void Fmt::fmtFloat(double v, char verb, int precision) {
  if (precPresent) precision = prec;
  std::string num = FormatFloat(v, verb, precision);
  if (num[0] != '-' && num[0] != '+') num.insert(0, "+");
  if (space && num[0] == '+' && !plus) num[0] = ' ';
  // Infinities and NaN pad with spaces only.
  if (num[1] == 'I' || num[1] == 'N') {
    bool oldZero = zero;
    zero = false;
    if (num[1] == 'N' && !space && !plus) num.erase(0, 1);
    pad(num);
    zero = oldZero;
    return;
  }
  // The # flag keeps the decimal point and, for %g, the trailing zeros.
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
    // Zero padding goes between the sign and the digits.
    if (zero && widPresent && wid > static_cast<int>(num.size())) {
      buf_ += num[0];
      writePadding(wid - static_cast<int>(num.size()));
      buf_.append(num, 1);
      return;
    }
    pad(num);
    return;
  }
  pad(std::string_view(num).substr(1));
}

void Fmt::fmtS(std::string_view s) { pad(truncate(s)); }

// %x and %X of a text: two digits a byte, with "0x" and blanks between bytes as the # and
// space flags ask.
void Fmt::fmtSbx(std::string_view s, std::string_view digits) {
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
    buf_ += '0';
    buf_ += digits[16];
  }
  for (int i = 0; i < length; i++) {
    if (space && i > 0) {
      buf_ += ' ';
      if (sharp) {
        buf_ += '0';
        buf_ += digits[16];
      }
    }
    auto c = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    buf_ += digits[c >> 4];
    buf_ += digits[c & 0xF];
  }
  if (widPresent && wid > width && minus) writePadding(wid - width);
}

void Fmt::fmtQ(std::string_view s) {
  std::string t = truncate(s);
  if (sharp && strfmt::CanBackquote(t)) {
    pad("`" + t + "`");
    return;
  }
  pad(plus ? QuoteToASCII(t) : strfmt::Quote(t));
}

void Fmt::fmtC(std::uint64_t c) {
  char32_t r = c > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(c);
  std::string s;
  strfmt::AppendRune(s, r);
  pad(s);
}

void Fmt::fmtQc(std::uint64_t c) {
  char32_t r = c > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(c);
  pad(plus ? QuoteRuneToASCII(r) : strfmt::QuoteRune(r));
}

}  // namespace gotemplate
