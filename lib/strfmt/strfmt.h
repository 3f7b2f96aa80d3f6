// Go-style message formatting: Sprintf("unable to read file: %v", err).
//
// Supported verbs: %v %s %d %x %X %q %#q %t %%, with an optional width ("%5d", "%-5s").
// A verb that does not fit its argument prints Go's "%!d(string=abc)"; a missing argument
// prints "%!d(MISSING)" and extra arguments "%!(EXTRA type=value, ...)".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "strfmt/error.h"

namespace strfmt {

// One formatting argument, copied or viewed from the caller's value.
struct Arg {
  enum class Kind { Text, Int, Uint, Float, Bool } kind;
  std::string_view text;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  bool b = false;

  Arg(std::string_view s) : kind(Kind::Text), text(s) {}
  Arg(const std::string& s) : kind(Kind::Text), text(s) {}
  Arg(const char* s) : kind(Kind::Text), text(s) {}
  Arg(const errors::Error& e) : kind(Kind::Text), text(e.message) {}
  Arg(bool v) : kind(Kind::Bool), b(v) {}
  Arg(double v) : kind(Kind::Float), f(v) {}
  Arg(float v) : kind(Kind::Float), f(v) {}
  template <class T>
    requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool>)
  Arg(T v) : kind(Kind::Int), i(v) {}
  template <class T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
  Arg(T v) : kind(Kind::Uint), u(v) {}
};

std::string Format(std::string_view format, const std::vector<Arg>& args);

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  return Format(format, std::vector<Arg>{Arg(args)...});
}

// Go's strconv.Quote: double quotes, backslash escapes for quotes, backslashes,
// control characters, bytes that are not UTF-8 and runes that are not printable.
std::string Quote(std::string_view s);
// Go's strconv.QuoteRune: a single-quoted rune literal, as %q prints an integer.
std::string QuoteRune(char32_t r);
// Go's one-letter escapes and the control characters they stand for, in the same order.
inline constexpr std::string_view kEscapeLetters = "abfnrtv", kEscapedBytes = "\a\b\f\n\r\t\v";
// Go's strconv.CanBackquote: one line without back-quotes or control characters but tab.
bool CanBackquote(std::string_view s);
// %#q: back-quoted when CanBackquote, otherwise Quote.
std::string BackquoteOrQuote(std::string_view s);

// Decodes one UTF-8 rune at s[pos]; returns the rune and its width in bytes.
// An invalid or truncated sequence yields U+FFFD with width 1 (Go's utf8.DecodeRuneInString).
struct Rune {
  char32_t rune;
  int width;
};
Rune DecodeRune(std::string_view s, std::size_t pos);
// The rune that ends s[0:end], read backwards (Go's utf8.DecodeLastRuneInString of s[:end]);
// end must be above 0.
Rune DecodeLastRune(std::string_view s, std::size_t end);
void AppendRune(std::string& out, char32_t r);

// A character and the text that an escaped form writes for it.
struct Escape {
  char32_t rune;
  std::string_view text;
};
// What table writes for r; empty when it has no entry for r.
constexpr std::string_view EscapeOf(std::span<const Escape> table, char32_t r) {
  for (const Escape& e : table) {
    if (e.rune == r) return e.text;
  }
  return {};
}

// Appends text to out with some runes escaped; runs of runes that stay go over in one piece.
// keep(rune) tells whether a rune stays as it is written, escape(out, rune, bytes) appends
// what stands for one that does not. A byte that is not UTF-8 comes as U+FFFD of width 1.
template <class Keep, class Escape>
void AppendEscaped(std::string& out, std::string_view text, Keep&& keep, Escape&& escape) {
  std::size_t run = 0;  // where the runes not yet appended start
  std::size_t i = 0;
  while (i < text.size()) {
    // The common case, ASCII that stays, in a tight loop.
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80 &&
           keep(Rune{static_cast<unsigned char>(text[i]), 1})) {
      ++i;
    }
    if (i == text.size()) break;
    const auto b = static_cast<unsigned char>(text[i]);
    const Rune r = b < 0x80 ? Rune{b, 1} : DecodeRune(text, i);
    const auto width = static_cast<std::size_t>(r.width);
    if (!keep(r)) {
      out.append(text, run, i - run);
      escape(out, r.rune, text.substr(i, width));
      run = i + width;
    }
    i += width;
  }
  out.append(text, run, text.size() - run);
}
// Go's unicode.IsPrint, with the common non-printing ranges.
bool IsPrint(char32_t r);
// Go's unicode.IsSpace: the characters with the Unicode White_Space property.
bool IsSpace(char32_t r);
// Go's strings.TrimSpace, and strings.TrimRightFunc(s, unicode.IsSpace): white space off both
// ends, or off the end only. A byte that is not UTF-8 is no space and stops the trimming.
std::string_view TrimSpace(std::string_view s);
std::string_view TrimRightSpace(std::string_view s);

// The system's text for an errno value, starting in lower case as Go words it ("no such file
// or directory", "broken pipe"); a leading acronym keeps its capitals.
std::string ErrnoText(int err);

}  // namespace strfmt

namespace errors {

// Formats a message and wraps it as an error result in one step.
template <class... Args>
std::unexpected<Error> Errorf(std::string_view format, const Args&... args) {
  return Fail(strfmt::Sprintf(format, args...));
}

}  // namespace errors
