#include "strfmt/strfmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace strfmt {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

struct Spec {
  bool minus = false, plus = false, sharp = false, zero = false, space = false;
  int width = -1;
  int precision = -1;
  char verb = 0;
};

std::string typeName(const Arg& a) {
  switch (a.kind) {
    case Arg::Kind::Text: return "string";
    case Arg::Kind::Int: return "int";
    case Arg::Kind::Uint: return "uint";
    case Arg::Kind::Float: return "float64";
    case Arg::Kind::Bool: return "bool";
  }
  return "?";
}

std::string hexDigits(std::uint64_t v, bool upper) {
  if (v == 0) return "0";
  const char* digits = upper ? kUpperHex : kLowerHex;
  std::string out;
  while (v) {
    out.insert(out.begin(), digits[v & 15]);
    v >>= 4;
  }
  return out;
}

// Go's %v for float64: shortest representation, exponent form below 1e-4 and from 1e21 on.
std::string formatFloat(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  (void)ec;
  std::string sci(buf, end);
  auto epos = sci.find('e');
  int exp = std::stoi(sci.substr(epos + 1));
  if (exp < -4 || exp >= 21) {
    std::string mant = sci.substr(0, epos);
    std::string e = sci.substr(epos + 1);
    char sign = e[0] == '-' ? '-' : '+';
    std::string digits = (e[0] == '-' || e[0] == '+') ? e.substr(1) : e;
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    if (digits.size() < 2) digits.insert(digits.begin(), '0');
    return mant + "e" + sign + digits;
  }
  auto [end2, ec2] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  (void)ec2;
  return std::string(buf, end2);
}

void pad(std::string& out, const std::string& body, const Spec& spec, bool numeric) {
  int n = static_cast<int>(body.size());
  if (spec.width <= n) {
    out += body;
    return;
  }
  std::size_t fill = static_cast<std::size_t>(spec.width - n);
  if (spec.minus) {
    out += body;
    out.append(fill, ' ');
  } else if (spec.zero && numeric) {
    std::size_t signLen = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
    out += body.substr(0, signLen);
    out.append(fill, '0');
    out += body.substr(signLen);
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

std::string plainValue(const Arg& a) {
  switch (a.kind) {
    case Arg::Kind::Text: return std::string(a.text);
    case Arg::Kind::Int: return std::to_string(a.i);
    case Arg::Kind::Uint: return std::to_string(a.u);
    case Arg::Kind::Float: return formatFloat(a.f);
    case Arg::Kind::Bool: return a.b ? "true" : "false";
  }
  return {};
}

std::string badVerb(char verb, const Arg& a) {
  return std::string("%!") + verb + "(" + typeName(a) + "=" + plainValue(a) + ")";
}

std::string truncateRunes(std::string_view s, int precision) {
  if (precision < 0) return std::string(s);
  std::size_t pos = 0;
  for (int n = 0; n < precision && pos < s.size(); ++n) pos += DecodeRune(s, pos).width;
  return std::string(s.substr(0, pos));
}

std::string formatOne(const Spec& spec, const Arg& a) {
  const char v = spec.verb;
  switch (a.kind) {
    case Arg::Kind::Text:
      switch (v) {
        case 'v':
        case 's': return truncateRunes(a.text, spec.precision);
        case 'q': return spec.sharp ? BackquoteOrQuote(a.text) : Quote(a.text);
        case 'x':
        case 'X': {
          const char* digits = v == 'x' ? kLowerHex : kUpperHex;
          std::string out(a.text.size() * 2, '0');
          for (std::size_t k = 0; k < a.text.size(); ++k) {
            const auto c = static_cast<unsigned char>(a.text[k]);
            out[2 * k] = digits[c >> 4];
            out[2 * k + 1] = digits[c & 15];
          }
          return out;
        }
        default: return badVerb(v, a);
      }
    case Arg::Kind::Int:
    case Arg::Kind::Uint: {
      bool neg = a.kind == Arg::Kind::Int && a.i < 0;
      std::uint64_t mag = a.kind == Arg::Kind::Uint ? a.u
                          : neg ? (~static_cast<std::uint64_t>(a.i) + 1)
                                : static_cast<std::uint64_t>(a.i);
      std::string sign = neg ? "-" : (spec.plus ? "+" : (spec.space ? " " : ""));
      switch (v) {
        case 'v':
        case 'd': return sign + std::to_string(mag);
        case 'x': return sign + (spec.sharp ? "0x" : "") + hexDigits(mag, false);
        case 'X': return sign + (spec.sharp ? "0X" : "") + hexDigits(mag, true);
        case 'c': {
          std::string out;
          AppendRune(out, static_cast<char32_t>(mag));
          return out;
        }
        case 'q': return QuoteRune(static_cast<char32_t>(mag));
        default: return badVerb(v, a);
      }
    }
    case Arg::Kind::Float:
      if (v == 'v' || v == 'g') return formatFloat(a.f);
      if (v == 'f') {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.*f", spec.precision < 0 ? 6 : spec.precision, a.f);
        return buf;
      }
      return badVerb(v, a);
    case Arg::Kind::Bool:
      if (v == 'v' || v == 't') return a.b ? "true" : "false";
      return badVerb(v, a);
  }
  return {};
}

}  // namespace

Rune DecodeRune(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](std::size_t i) {
    return pos + i < s.size() && (static_cast<unsigned char>(s[pos + i]) & 0xC0) == 0x80;
  };
  auto bits = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[pos + i]) & 0x3F); };
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) return {((b0 & 0x1Fu) << 6) | bits(1), 2};
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    char32_t r = ((b0 & 0x0Fu) << 12) | (bits(1) << 6) | bits(2);
    if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    char32_t r = ((b0 & 0x07u) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
    if (r >= 0x10000 && r <= 0x10FFFF) return {r, 4};
  }
  return {0xFFFD, 1};
}

Rune DecodeLastRune(std::string_view s, std::size_t end) {
  auto last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return {last, 1};
  std::size_t lim = end >= 4 ? end - 4 : 0;
  std::size_t start = end - 1;
  while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  Rune r = DecodeRune(s, start);
  if (start + static_cast<std::size_t>(r.width) != end) return {0xFFFD, 1};
  return r;
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool IsPrint(char32_t r) {
  if (r >= 0x20 && r < 0x7F) return true;
  if (r < 0xA1) return false;  // C0 and C1 controls, DEL, no-break space
  if (r == 0xAD) return false;  // soft hyphen
  if (r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
      (r >= 0x205F && r <= 0x206F) || r == 0x3000)
    return false;  // separators and format characters
  if ((r >= 0x600 && r <= 0x605) || r == 0x61C || r == 0x6DD || r == 0x70F || r == 0x180E) return false;
  if (r >= 0xD800 && r <= 0xF8FF) return false;  // surrogates and private use
  if (r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB) || r == 0xFFFE || r == 0xFFFF) return false;
  if (r == 0xE0001 || (r >= 0xE0020 && r <= 0xE007F)) return false;
  if (r >= 0xF0000) return false;
  return true;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimRightSpace(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    Rune r = DecodeLastRune(s, end);
    if (!IsSpace(r.rune)) break;
    end -= static_cast<std::size_t>(r.width);
  }
  return s.substr(0, end);
}

std::string_view TrimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    Rune r = DecodeRune(s, begin);
    if (!IsSpace(r.rune)) break;
    begin += static_cast<std::size_t>(r.width);
  }
  return TrimRightSpace(s.substr(begin));
}

namespace {

// Appends one rune as Go writes it inside a quoted literal delimited by `quote`.
void appendEscapedRune(std::string& out, char32_t r, char quote) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
  } else if (IsPrint(r)) {
    AppendRune(out, r);
  } else if (std::size_t i = r < ' ' ? kEscapedBytes.find(static_cast<char>(r)) : std::string_view::npos;
             i != std::string_view::npos) {
    out += '\\';
    out += kEscapeLetters[i];
  } else if (r < ' ' || r == 0x7F) {
    out += "\\x";
    out += kLowerHex[(r >> 4) & 15];
    out += kLowerHex[r & 15];
  } else if (r < 0x10000) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kLowerHex[(r >> shift) & 15];
  } else {
    out += "\\U";
    for (int shift = 28; shift >= 0; shift -= 4) out += kLowerHex[(r >> shift) & 15];
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  auto keep = [](Rune r) {
    if (r.rune < 0x80) return r.rune >= 0x20 && r.rune < 0x7f && r.rune != '"' && r.rune != '\\';
    return !(r.rune == 0xFFFD && r.width == 1) && IsPrint(r.rune);
  };
  AppendEscaped(out, s, keep, [](std::string& to, char32_t r, std::string_view bytes) {
    if (r == 0xFFFD && bytes.size() == 1) {
      const auto c = static_cast<unsigned char>(bytes[0]);
      to += "\\x";
      to += kLowerHex[c >> 4];
      to += kLowerHex[c & 15];
      return;
    }
    appendEscapedRune(to, r, '"');
  });
  out += '"';
  return out;
}

std::string QuoteRune(char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  std::string out = "'";
  appendEscapedRune(out, r, '\'');
  out += '\'';
  return out;
}

bool CanBackquote(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    auto [r, width] = DecodeRune(s, pos);
    pos += static_cast<std::size_t>(width);
    if (width > 1) {
      if (r == 0xFEFF) return false;
      continue;
    }
    if (r == 0xFFFD) return false;
    if ((r < ' ' && r != '\t') || r == '`' || r == 0x7F) return false;
  }
  return true;
}

std::string BackquoteOrQuote(std::string_view s) {
  if (CanBackquote(s)) {
    std::string out(1, '`');
    out.append(s);
    out += '`';
    return out;
  }
  return Quote(s);
}

std::string Format(std::string_view format, const std::vector<Arg>& args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  std::size_t argi = 0;
  for (std::size_t i = 0; i < format.size();) {
    char c = format[i];
    if (c != '%') {
      auto next = format.find('%', i);
      if (next == std::string_view::npos) next = format.size();
      out.append(format.substr(i, next - i));
      i = next;
      continue;
    }
    ++i;
    Spec spec;
    for (; i < format.size(); ++i) {
      char f = format[i];
      if (f == '-') spec.minus = true;
      else if (f == '+') spec.plus = true;
      else if (f == '#') spec.sharp = true;
      else if (f == '0') spec.zero = true;
      else if (f == ' ') spec.space = true;
      else break;
    }
    auto readNumber = [&](int& into) {
      if (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        into = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9' && into < 100000) {
          into = into * 10 + (format[i] - '0');
          ++i;
        }
      }
    };
    readNumber(spec.width);
    if (i < format.size() && format[i] == '.') {
      ++i;
      spec.precision = 0;
      readNumber(spec.precision);
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    spec.verb = format[i++];
    if (spec.verb == '%') {
      out += '%';
      continue;
    }
    if (argi >= args.size()) {
      out += "%!";
      out += spec.verb;
      out += "(MISSING)";
      continue;
    }
    const Arg& a = args[argi++];
    bool numeric = a.kind != Arg::Kind::Text && a.kind != Arg::Kind::Bool;
    pad(out, formatOne(spec, a), spec, numeric);
  }
  if (argi < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = argi; k < args.size(); ++k) {
      if (k > argi) out += ", ";
      out += typeName(args[k]) + "=" + plainValue(args[k]);
    }
    out += ")";
  }
  return out;
}

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  auto upper = [&](std::size_t i) { return i < text.size() && text[i] >= 'A' && text[i] <= 'Z'; };
  if (upper(0) && !upper(1)) text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace strfmt
