// The parts of Go's strconv that template literals need: numbers in every Go form
// (prefixes, underscores, hexadecimal floats) and quoted texts and characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gotemplate {

// strconv.ParseUint / ParseInt with base 0; nullopt on a syntax or range error.
std::optional<std::uint64_t> ParseGoUint(std::string_view s);
std::optional<std::int64_t> ParseGoInt(std::string_view s);
// strconv.ParseFloat(s, 64): decimal and hexadecimal forms, underscores between digits;
// nullopt on a syntax error or an overflow.
std::optional<double> ParseGoFloat(std::string_view s);

// strconv.UnquoteChar: decodes one character or escape at s[pos] inside a literal quoted with
// quote; advances pos. nullopt on a malformed escape.
struct Unquoted {
  char32_t rune;
  bool multibyte;
};
std::optional<Unquoted> UnquoteChar(std::string_view s, std::size_t& pos, char quote);
// strconv.Unquote for "..." and `...` literals; nullopt means "invalid syntax".
std::optional<std::string> Unquote(std::string_view s);

}  // namespace gotemplate
