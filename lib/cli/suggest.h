// Closeness of a typed command word to command names, for "Did you mean this?".
#pragma once

#include <string>
#include <string_view>

namespace cli {

// Lower-cases the way Go's strings.ToLower does for what matters when comparing with ASCII
// command names: ASCII letters, the few runes whose lower case is ASCII or changes length,
// and bytes that are not UTF-8 (each becomes U+FFFD).
std::string LowerForMatch(std::string_view s);

// Levenshtein distance over bytes (insertion, deletion and substitution cost 1).
std::size_t EditDistance(std::string_view a, std::string_view b);

// A command is suggested within distance 2 of the typed word or when its name begins with
// it, both compared lower-cased.
bool IsSuggestion(std::string_view typed, std::string_view name);

}  // namespace cli
