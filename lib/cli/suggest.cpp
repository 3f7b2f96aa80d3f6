#include "cli/suggest.h"

#include <algorithm>
#include <vector>

#include "strfmt/strfmt.h"

namespace cli {

std::string LowerForMatch(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      ++pos;
      continue;
    }
    auto [r, width] = strfmt::DecodeRune(s, pos);
    switch (r) {
      case 0x212A: r = U'k'; break;     // KELVIN SIGN
      case 0x0130: r = U'i'; break;     // LATIN CAPITAL LETTER I WITH DOT ABOVE
      case 0x2126: r = 0x03C9; break;   // OHM SIGN
      case 0x212B: r = 0x00E5; break;   // ANGSTROM SIGN
      case 0x1E9E: r = 0x00DF; break;   // LATIN CAPITAL LETTER SHARP S
      case 0x023A: r = 0x2C65; break;   // LATIN CAPITAL LETTER A WITH STROKE
      case 0x023E: r = 0x2C66; break;   // LATIN CAPITAL LETTER T WITH DIAGONAL STROKE
      default: break;
    }
    // Only the byte length of a non-ASCII rune matters against ASCII names, so other
    // runes keep their own encoding; an invalid byte becomes U+FFFD as in Go.
    strfmt::AppendRune(out, r);
    pos += static_cast<std::size_t>(width);
  }
  return out;
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

bool IsSuggestion(std::string_view typed, std::string_view name) {
  std::string t = LowerForMatch(typed);
  std::string n = LowerForMatch(name);
  if (n.starts_with(t)) return true;
  // The distance is at least the difference in length; skip the quadratic work for long words.
  std::size_t diff = t.size() > n.size() ? t.size() - n.size() : n.size() - t.size();
  return diff <= 2 && EditDistance(t, n) <= 2;
}

}  // namespace cli
