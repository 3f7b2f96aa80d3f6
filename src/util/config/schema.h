// The JSON Schema (draft 2020-12) of an overrides file, from the records' one description
// and the settings' rules, for editors that complete keys and flag mistakes as one types.
//
// An overrides file is partial: it is merged over the defaults, so a key is required only
// where a file that gives the record must give the key too (an entry of a list that replaces
// the defaults' list, an optional record that is replaced whole). A text setting takes any
// scalar, as the loader does (a YAML true arrives as the text "true"); every key may be null,
// which the loader reads as the absent value. Keys the loader does not know are flagged.
#pragma once

#include <string>
#include <string_view>

namespace util {

inline constexpr std::string_view kSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

// The schema as JSON text, two-space indented, ending in a line feed; the same text on
// every call.
std::string OverridesSchema();

}  // namespace util
