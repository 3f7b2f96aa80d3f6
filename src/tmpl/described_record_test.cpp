// The configuration as templates compare it: every read of a member makes a new value, yet
// two reads of one member are equal, as in Go's engine. Expected texts are Go's.
#include <gtest/gtest.h>

#include "gotemplate/gotemplate.h"
#include "tmpl/config_value.h"

namespace tmpl {
namespace {

std::string render(const std::string& text, const util::Config& config) {
  gotemplate::Template t("t.tmpl");
  if (auto s = t.Parse(text); !s) return "PARSE: " + s.error().message;
  auto out = t.Execute(ConfigValue(config));
  if (!out) return "EXEC: " + out.error().message;
  return *out;
}

TEST(DescribedRecord, EqComparesRecordsByValueAndPointersByPlace) {
  util::Config config;
  config.HTTPProxy = util::HTTPProxy{"http", "proxy", 3128, "", ""};
  config.Cassandra.Auth.Admin = {"admin_user", ""};
  config.Cassandra.Auth.DDL = {"ddl_user", ""};
  config.NodeSelector.ZelvanRuntime = {{"zelvan.orvane.io/node-pool", "zelvan-runtime"}};
  config.NodeSelector.ZelvanData = {{"zelvan.orvane.io/node-pool", "zelvan-data"}};
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"{{eq .HTTPProxy .HTTPProxy}} {{eq .Cassandra.Auth.Admin .Cassandra.Auth.Admin}} "
       "{{eq .Cassandra.Auth.Admin .Cassandra.Auth.DDL}} {{eq .Cassandra.Auth .Cassandra.Auth}} "
       "{{eq .Cassandra.Auth.Admin .Cassandra.Auth.Image}} {{eq .NodeSelector .Cassandra.Auth.Admin}} {{eq . .}}",
       "true true false true false false true"},
      // Only the second operand's type is checked for comparability, as in Go.
      {"{{eq .NodeSelector .NodeSelector}}",
       "EXEC: template: t.tmpl:1:2: executing \"t.tmpl\" at <eq .NodeSelector .NodeSelector>: error calling eq: "
       "non-comparable type {%!s(bool=false) map[zelvan.orvane.io/node-pool:zelvan-runtime] "
       "map[zelvan.orvane.io/node-pool:zelvan-data]}: main.NodeSelector"},
      {"{{eq .Cassandra.Auth.Admin .ImagePullSecrets}}",
       "EXEC: template: t.tmpl:1:2: executing \"t.tmpl\" at <eq .Cassandra.Auth.Admin .ImagePullSecrets>: error calling "
       "eq: non-comparable types {admin_user }: main.Auth, []main.LocalObjectReference: []"},
      {"{{eq .HTTPProxy .Cassandra.Auth.Admin}}",
       "EXEC: template: t.tmpl:1:2: executing \"t.tmpl\" at <eq .HTTPProxy .Cassandra.Auth.Admin>: error calling eq: "
       "non-comparable types &{http proxy %!s(int=3128)  }: *main.HTTPProxy, main.Auth: {admin_user }"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.text, config), c.want) << c.text;
}

}  // namespace
}  // namespace tmpl
