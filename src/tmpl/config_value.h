// The configuration as templates receive it, and back. Defined in one unit: exposing the
// whole configuration record instantiates its description for every member type, which
// costs every unit that does it tens of seconds of compile time.
#pragma once

#include "gotemplate/value.h"
#include "util/config/config.h"

namespace tmpl {

// A reference to the configuration: Go's *main.Config.
gotemplate::Value ConfigValue(const util::Config& config);

// The configuration behind a *main.Config argument; null for a nil pointer or another record.
const util::Config* ConfigFromValue(const gotemplate::Value& v);

}  // namespace tmpl
