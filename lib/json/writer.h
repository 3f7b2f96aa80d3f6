// Writing JSON: the documents built here are small and flat, so they are put together from
// quoted strings and plain numbers.
#pragma once

#include <string>
#include <string_view>

namespace json {

// text as a JSON string, escaped as Go's encoder does: quotes and backslashes, \n \r \t,
// other control characters and the HTML-sensitive <, > and & as \u00XX, U+2028 and U+2029
// as escapes, and each byte that is not UTF-8 as \ufffd.
std::string Quote(std::string_view text);

}  // namespace json
