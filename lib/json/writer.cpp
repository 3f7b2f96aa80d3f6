#include "json/writer.h"

#include "strfmt/strfmt.h"

namespace json {
namespace {

constexpr strfmt::Escape kNamed[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"}};

}  // namespace

std::string Quote(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  // Besides what JSON requires, <, > and & are escaped so that the text is safe inside HTML,
  // and U+2028 and U+2029 so that it is safe inside JavaScript.
  auto keep = [](strfmt::Rune r) {
    if (r.rune < 0x80) {
      return r.rune >= 0x20 && r.rune != '"' && r.rune != '\\' && r.rune != '<' && r.rune != '>' && r.rune != '&';
    }
    return !(r.rune == 0xFFFD && r.width == 1) && r.rune != 0x2028 && r.rune != 0x2029;
  };
  strfmt::AppendEscaped(out, text, keep, [](std::string& to, char32_t r, std::string_view) {
    if (std::string_view named = strfmt::EscapeOf(kNamed, r); !named.empty()) {
      to += named;
      return;
    }
    to += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) to += hex[(r >> shift) & 15];
  });
  out += '"';
  return out;
}

}  // namespace json
