#include "tmpl/function_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tmpl {
namespace {

TEST(FunctionTable, HoldsExactlyTheThirtyNamesWithTheirSignatures) {
  using K = gotemplate::ParamType::Kind;
  struct Entry {
    const char* name;
    std::vector<std::string> params;  // Go type names
    bool returnsError;
  };
  const std::string S = "string", I = "int", B = "bool", C = "*main.Config";
  const Entry entries[] = {
      {"add", {I, I}, false},
      {"makeBoolMap", {}, false},
      {"addBoolMapEntry", {"map[string]bool", S}, false},
      {"base64EncodeString", {S}, false},
      {"loadFile", {S, "interface {}"}, true},
      {"loadFileForSecret", {S}, true},
      {"generateSelfSignedCAAndCert", {S}, true},
      {"generateSelfSignedCert", {}, true},
      {"hyphenToUnderscoreUpper", {S}, false},
      {"getCassandraServiceMinIndex", {C}, false},
      {"toLower", {S}, false},
      {"toUpper", {S}, false},
      {"validateEncryptionKey", {S, S}, true},
      {"loadSynchronizerServiceAccount", {S, S, S, S, S, B}, true},
      {"loadMetricsServiceAccount", {S, S, B}, true},
      {"loadLoggerServiceAccount", {S, S, B}, true},
      {"loadUDCAServiceAccount", {S, S, S, S, S, B}, true},
      {"loadCassandraServiceAccount", {S}, true},
      {"loadMartServiceAccount", {S}, true},
      {"loadConnectAgentServiceAccount", {S, S, B}, true},
      {"loadWatcherServiceAccount", {S, S, B}, true},
      {"normalizeHostAlias", {S}, false},
      {"getHTTPProxyURL", {C}, true},
      {"indexOf", {S, S}, false},
      {"validateTLSProtocols", {S, S}, true},
      {"istioTLSProtocolVersion", {S}, true},
      {"OrgScopeEncodedName", {S}, false},
      {"EnvScopeEncodedName", {S, S}, false},
      {"validateInstanceID", {S}, true},
      {"validateVersion", {S}, true},
  };
  gotemplate::FuncMap table = FunctionTable();
  EXPECT_EQ(table.size(), std::size(entries));
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    auto it = table.find(e.name);
    ASSERT_NE(it, table.end());
    const gotemplate::Function& fn = *it->second;
    EXPECT_FALSE(fn.variadic);
    EXPECT_EQ(fn.returnsError, e.returnsError);
    std::vector<std::string> params;
    for (const auto& p : fn.params) {
      params.push_back(p.name);
      EXPECT_NE(p.kind, K::Value);
    }
    EXPECT_EQ(params, e.params);
  }
}

}  // namespace
}  // namespace tmpl
