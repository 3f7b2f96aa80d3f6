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

// Masks every value of the `data` and `stringData` mappings of each Secret in the stream:
// documents of `kind: Secret`, and the items of any `kind: ...List` (an item without a kind
// of its own takes it from a typed list's name, as in a SecretList). Values reached through
// aliases and merge keys count, wherever they are written.
//
// Where it can, the mapping is written again in place, each key on a line of its own, and
// every other byte of the stream is left as it was. A document it cannot rewrite that way
// (flow style, JSON, anchors, merge keys) is written out again whole, with its values masked.
// The result is then read back and compared with the stream: the call fails, rather than
// return a text that could show a secret, unless every document parses to its original with
// each secret value masked and nothing else changed. It also fails on a stream that is not
// valid YAML.
errors::Result<std::string> MaskSecrets(std::string_view stream);

// The comparison MaskSecrets makes before it returns: fails unless masked holds the
// documents of stream, with every secret value (as MaskSecrets finds them) masked and every
// other node as it was. Keys may differ in their quoting only.
errors::Status CheckMasked(std::string_view stream, std::string_view masked);

}  // namespace cmd
