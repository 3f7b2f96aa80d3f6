// JSON text to template values the way Go's decoder fills an interface {}: objects become
// map[string]interface {}, arrays []interface {}, whole numbers that fit become int and every
// other number float64.
#pragma once

#include <string_view>

#include "gotemplate/value.h"
#include "strfmt/error.h"

namespace gotemplate {

errors::Result<Value> ValueFromJSON(std::string_view text);

}  // namespace gotemplate
