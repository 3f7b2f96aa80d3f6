// The template function library: what templates may call besides the engine's built-ins.
// Each function is plain C++ here; the function table (function_table.h) exposes them to
// the engine under their template names.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "strfmt/error.h"

namespace util {
struct Config;
}

namespace tmpl {

// A set that templates share by reference: entries added through one holder are seen by all.
using BoolMap = std::shared_ptr<std::map<std::string, bool>>;

std::int64_t add(std::int64_t a, std::int64_t b);  // wraps around like the engine's integers
BoolMap makeBoolMap();
bool addBoolMapEntry(const BoolMap& map, const std::string& key);
std::int64_t indexOf(std::string_view text, std::string_view part);
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
std::string hyphenToUnderscoreUpper(std::string_view s);
std::string normalizeHostAlias(std::string_view host);
std::string base64EncodeString(std::string_view s);
std::int64_t getCassandraServiceMinIndex(const util::Config* config);

// path is null when the template passed something other than text (or nothing). config is
// the data of the render, when there is one: a path that names no file is reported with the
// settings that hold it.
errors::Result<std::string> loadFile(std::string_view name, const std::string* path, const util::Config* config = nullptr);
errors::Result<std::string> loadFileForSecret(const std::string& path, const util::Config* config = nullptr);
errors::Result<std::string> validateEncryptionKey(std::string_view key, std::string_view name);
errors::Result<std::string> validateTLSProtocols(std::string_view min, std::string_view max);
errors::Result<std::string> istioTLSProtocolVersion(std::string_view version);
errors::Result<std::string> getHTTPProxyURL(const util::Config* config);
errors::Result<std::string> validateInstanceID(std::string_view id);
errors::Result<std::string> validateVersion(std::string_view version);

// The rule validateVersion enforces, as it appears in its message.
inline constexpr std::string_view kVersionPattern = "^[a-z0-9]([a-z0-9-]*[a-z0-9])?$";

// Percent-encoding of one URL path segment.
std::string PathEscape(std::string_view s);

}  // namespace tmpl
