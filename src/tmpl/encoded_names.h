// Short, stable name parts of per-organisation and per-environment deployments. Templates and
// the encode command both call these, so a name never differs between the two.
#pragma once

#include <string>
#include <string_view>

namespace tmpl {

// The first 15 bytes of org, "-", and the first 7 hex digits of SHA-256(org).
std::string OrgScopeEncodedName(std::string_view org);
// The first 15 bytes of org and of env, and the first 7 hex digits of SHA-256("org:env").
std::string EnvScopeEncodedName(std::string_view org, std::string_view env);

}  // namespace tmpl
