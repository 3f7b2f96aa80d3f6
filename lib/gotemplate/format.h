// The number and padding formatter behind Go's fmt verbs (Go's fmt/format.go): given flags,
// width and precision, it writes one integer, float, text or rune into the printer's buffer.
// The printer (print.cpp) chooses which method a verb and an argument call; this part knows
// nothing of template values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gotemplate {

// Digit sets for integers and texts in hexadecimal; the last character is the prefix letter.
inline constexpr std::string_view kLowerDigits = "0123456789abcdefx";
inline constexpr std::string_view kUpperDigits = "0123456789ABCDEFX";

// Go's fmtFlags.
struct FmtFlags {
  bool widPresent = false;
  bool precPresent = false;
  bool minus = false;
  bool plus = false;
  bool sharp = false;
  bool space = false;
  bool zero = false;
  // %+v and %#v: the v verb moves plus and sharp here, so that they reach nested values.
  bool plusV = false;
  bool sharpV = false;
};

// Go's fmt: the flags of the verb being printed and the buffer it writes to.
class Fmt : public FmtFlags {
 public:
  explicit Fmt(std::string& buf) : buf_(buf) {}

  int wid = 0;
  int prec = 0;

  void clearFlags();
  // Padding with spaces, or zeros under the 0 flag, up to the width.
  void writePadding(int n);
  void pad(std::string_view b);
  // The first prec runes of s when a precision is present.
  std::string truncate(std::string_view s) const;

  void fmtBoolean(bool v);
  void fmtUnicode(std::uint64_t u);
  void fmtInteger(std::uint64_t u, int base, bool isSigned, char verb, std::string_view digits);
  void fmtFloat(double v, char verb, int prec);
  void fmtS(std::string_view s);
  void fmtSbx(std::string_view s, std::string_view digits);
  void fmtQ(std::string_view s);
  void fmtC(std::uint64_t c);
  void fmtQc(std::uint64_t c);

 private:
  std::string& buf_;
};

}  // namespace gotemplate
