// Text helpers with the semantics templates were written against: Unicode simple case
// mapping over UTF-8 (a byte that is not UTF-8 becomes U+FFFD) and standard base64 with
// padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tmpl {

std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);

// Standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Standard alphabet with exact padding; line feeds and carriage returns are skipped. Stray
// bits in the last quantum are accepted. Returns nothing for malformed input.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace tmpl
