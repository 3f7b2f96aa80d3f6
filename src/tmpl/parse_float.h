// Floating-point parsing with the syntax and messages that configuration authors meet
// elsewhere in the tool's ecosystem: Go literal syntax (digit-separating underscores,
// hexadecimal mantissas with a "p" exponent, "inf", "infinity", "nan" in any case).
#pragma once

#include <string_view>

#include "gotemplate/strconv.h"

namespace tmpl {

// Parses s as a single-precision number, correctly rounded, and widens it. Fails with
// `strconv.ParseFloat: parsing "<s>": invalid syntax` or `...: value out of range`.
inline errors::Result<double> ParseFloat32(std::string_view s) { return gotemplate::ParseFloat(s, 32); }

}  // namespace tmpl
