#include "tmpl/text.h"

#include <locale.h>
#include <wctype.h>

#include <array>
#include <cstring>

#include "strfmt/strfmt.h"

namespace tmpl {
namespace {

// The C.UTF-8 locale carries the Unicode case tables; it is looked up once and kept for the
// life of the process. Without it only ASCII letters change case.
locale_t utf8Locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

template <class AsciiMap, class WideMap>
std::string mapRunes(std::string_view s, AsciiMap ascii, WideMap wide) {
  std::string out;
  out.reserve(s.size());
  bool allAscii = true;
  for (unsigned char c : s) {
    if (c >= 0x80) {
      allAscii = false;
      break;
    }
  }
  if (allAscii) {
    for (char c : s) out.push_back(ascii(c));
    return out;
  }
  locale_t loc = utf8Locale();
  for (std::size_t i = 0; i < s.size();) {
    strfmt::Rune r = strfmt::DecodeRune(s, i);
    i += r.width;
    char32_t mapped = r.rune;
    if (mapped < 0x80) {
      mapped = static_cast<unsigned char>(ascii(static_cast<char>(mapped)));
    } else if (loc != static_cast<locale_t>(nullptr)) {
      mapped = static_cast<char32_t>(wide(static_cast<wint_t>(mapped), loc));
    }
    strfmt::AppendRune(out, mapped);
  }
  return out;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> decodeTable() {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  return t;
}
constexpr auto kDecode = decodeTable();

}  // namespace

std::string ToUpper(std::string_view s) {
  return mapRunes(
      s, [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; },
      [](wint_t c, locale_t l) { return towupper_l(c, l); });
}

std::string ToLower(std::string_view s) {
  return mapRunes(
      s, [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; },
      [](wint_t c, locale_t l) { return towlower_l(c, l); });
}

std::string Base64Encode(std::string_view bytes) {
  // Key files of every environment pass through here: write into the final size, no appends,
  // and read through a local pointer that the character stores cannot be taken to alias.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* o = out.data();
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, o += 4) {
    unsigned v = unsigned{in[i]} << 16 | unsigned{in[i + 1]} << 8 | in[i + 2];
    char quad[4] = {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    std::memcpy(o, quad, 4);
  }
  if (std::size_t rest = n - i; rest != 0) {
    unsigned v = unsigned{in[i]} << 16 | (rest == 2 ? unsigned{in[i + 1]} << 8 : 0u);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) o[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned quantum = 0;
  int have = 0;    // sextets in the current quantum
  int padding = 0; // "=" seen; after the first, only more "=" and line breaks may follow
  for (char c : text) {
    if (c == '\n' || c == '\r') continue;
    if (c == '=') {
      // Padding may only complete a quantum holding two or three sextets.
      if (padding == 0 && have < 2) return std::nullopt;
      ++padding;
      if (have + padding > 4) return std::nullopt;
      continue;
    }
    if (padding > 0) return std::nullopt;
    signed char v = kDecode[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    quantum = quantum << 6 | static_cast<unsigned>(v);
    if (++have == 4) {
      out += {static_cast<char>(quantum >> 16), static_cast<char>(quantum >> 8), static_cast<char>(quantum)};
      quantum = 0;
      have = 0;
    }
  }
  if (padding > 0) {
    if (have + padding != 4) return std::nullopt;
    if (have == 2) {
      out.push_back(static_cast<char>(quantum >> 4));
    } else {
      out += {static_cast<char>(quantum >> 10), static_cast<char>(quantum >> 2)};
    }
  } else if (have != 0) {
    return std::nullopt;
  }
  return out;
}

}  // namespace tmpl
