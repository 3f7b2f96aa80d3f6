// Hides the values of Secret objects in a manifest stream, for reviews and CI logs.
#pragma once

#include <string>
#include <string_view>

#include "strfmt/error.h"

namespace cmd {

// What every value becomes. The data mask is base64 (of "******"), so a masked stream still
// passes the API server's checks.
inline constexpr std::string_view kMaskedData = "KioqKioq";
inline constexpr std::string_view kMaskedStringData = "\"******\"";

// Rewrites each `kind: Secret` document so that every value of its top-level `data` and
// `stringData` mappings is the mask; the keys stay, each on a line of its own, and every
// other line is left as it was. Fails on a Secret that is not valid YAML or whose top-level
// mapping is written in flow style.
errors::Result<std::string> MaskSecrets(std::string_view stream);

}  // namespace cmd
