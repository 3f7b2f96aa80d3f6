// The parts of Go's strconv that templates need: numbers in every Go form (prefixes,
// underscores, hexadecimal floats), quoted texts and characters, and floats in the forms of
// fmt's verbs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "strfmt/error.h"

namespace gotemplate {

// strconv.ParseUint / ParseInt with base 0; nullopt on a syntax or range error.
std::optional<std::uint64_t> ParseGoUint(std::string_view s);
std::optional<std::int64_t> ParseGoInt(std::string_view s);
// strconv.ParseFloat(s, bitSize): decimal and hexadecimal forms, underscores between digits,
// "inf", "infinity" and "nan" in any letter case. With bitSize 32 the number is rounded once,
// to single precision, and widened. Fails with Go's texts:
// `strconv.ParseFloat: parsing "<s>": invalid syntax` or `...: value out of range`.
errors::Result<double> ParseFloat(std::string_view s, int bitSize);
// strconv.FormatFloat(f, fmt, prec, 64) for 'b', 'e', 'E', 'f', 'F', 'g', 'G', 'x', 'X';
// prec -1 is the shortest form that reads back as f.
std::string FormatFloat(double f, char fmt, int prec);

// strconv.UnquoteChar: decodes one character or escape at s[pos] inside a literal quoted with
// quote; advances pos. nullopt on a malformed escape.
struct Unquoted {
  char32_t rune;
  bool multibyte;
};
std::optional<Unquoted> UnquoteChar(std::string_view s, std::size_t& pos, char quote);
// strconv.Unquote for "..." and `...` literals; nullopt means "invalid syntax".
std::optional<std::string> Unquote(std::string_view s);
// strconv.QuoteToASCII and QuoteRuneToASCII: like strfmt::Quote and QuoteRune, with every
// rune beyond ASCII escaped.
std::string QuoteToASCII(std::string_view s);
std::string QuoteRuneToASCII(char32_t r);

}  // namespace gotemplate
