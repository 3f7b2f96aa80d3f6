#include "util/config/schema.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <set>
#include <string>

#include "yaml/parse.h"
#include "yaml/resolve.h"

namespace util {
namespace {

// Tests run in this directory; the shipped files are at the top of the tree.
constexpr const char* kShippedSchema = "../../../examples/overrides.schema.json";
constexpr const char* kExample = "../../../examples/overrides.yaml";

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The JSON type names a YAML node matches, its scalars resolved as the loader resolves them.
bool hasType(const yaml::Node& n, const std::string& type) {
  if (n.kind == yaml::Kind::Mapping) return type == "object";
  if (n.kind == yaml::Kind::Sequence) return type == "array";
  auto s = yaml::Resolve(n);
  if (!s) return false;
  using T = yaml::Scalar::Type;
  switch (s->type) {
    case T::Null:
      return type == "null";
    case T::Bool:
      return type == "boolean";
    case T::Int:
    case T::Uint:
      return type == "integer" || type == "number";
    case T::Float:
      return type == "number" || (type == "integer" && std::isfinite(s->f) && std::trunc(s->f) == s->f);
    default:
      return type == "string";
  }
}

// The schema's patterns are POSIX extended expressions as well (glibc reads \s).
bool matches(const std::string& pattern, const std::string& text) {
  regex_t re;
  if (regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
    ADD_FAILURE() << "pattern does not compile: " << pattern;
    return false;
  }
  bool found = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  return found;
}

// The keywords the generated schema uses, and no others: a test of the schema's meaning
// that needs no validator beyond this file. Each fault found is added to faults with its line.
void validate(const nlohmann::json& schema, const yaml::Node* n, const std::string& where,
              std::vector<std::string>& faults) {
  while (n && n->kind == yaml::Kind::Alias) n = n->alias;
  if (!n) return;
  auto fault = [&](const std::string& what) {
    faults.push_back("line " + std::to_string(n->line) + ": " + where + ": " + what);
  };
  for (const auto& [keyword, value] : schema.items()) {
    static const std::set<std::string> known = {"$schema", "title",    "description", "type",    "properties",
                                                "required", "items",   "pattern",     "enum",    "maxLength",
                                                "minimum",  "additionalProperties"};
    if (!known.contains(keyword)) fault("schema keyword not understood: " + keyword);
  }
  if (schema.contains("type")) {
    bool any = false;
    for (const auto& t : schema["type"]) any = any || hasType(*n, t.get<std::string>());
    if (!any) {
      fault("wrong type");
      return;
    }
  }
  if (n->kind == yaml::Kind::Scalar) {
    auto s = yaml::Resolve(*n);
    bool isText = s && s->type != yaml::Scalar::Type::Null && hasType(*n, "string");
    std::string text(n->value);
    if (schema.contains("enum")) {
      bool found = false;
      for (const auto& v : schema["enum"])
        found = found || (v.is_null() ? !isText && hasType(*n, "null") : isText && v.get<std::string>() == text);
      if (!found) fault("not one of the enum");
    }
    if (isText && schema.contains("pattern") && !matches(schema["pattern"].get<std::string>(), text))
      fault("does not match the pattern");
    if (isText && schema.contains("maxLength") && text.size() > schema["maxLength"].get<std::size_t>())
      fault("too long");
    if (schema.contains("minimum") && s && s->type == yaml::Scalar::Type::Int && s->i < schema["minimum"].get<long long>())
      fault("below the minimum");
  }
  if (n->kind == yaml::Kind::Sequence && schema.contains("items")) {
    int i = 0;
    for (const yaml::Node* c = n->first; c; c = c->next) validate(schema["items"], c, where + "[" + std::to_string(i++) + "]", faults);
  }
  if (n->kind == yaml::Kind::Mapping) {
    std::set<std::string> keys;
    for (const yaml::Node* k = n->first; k && k->next; k = k->next->next) {
      std::string key(k->value);
      keys.insert(key);
      std::string at = where.empty() ? key : where + "." + key;
      if (schema.contains("properties") && schema["properties"].contains(key)) {
        validate(schema["properties"][key], k->next, at, faults);
      } else if (schema.contains("additionalProperties")) {
        const auto& extra = schema["additionalProperties"];
        if (extra.is_boolean()) {
          if (!extra.get<bool>()) fault("unknown key " + key);
        } else {
          validate(extra, k->next, at, faults);
        }
      }
    }
    if (schema.contains("required"))
      for (const auto& r : schema["required"])
        if (!keys.contains(r.get<std::string>())) fault("missing required key " + r.get<std::string>());
  }
}

std::vector<std::string> faultsOf(const std::string& yamlText) {
  auto schema = nlohmann::json::parse(OverridesSchema());
  auto doc = yaml::Parse(yamlText);
  EXPECT_TRUE(doc.has_value());
  std::vector<std::string> faults;
  if (doc) validate(schema, doc->root, "", faults);
  return faults;
}

TEST(OverridesSchema, ShippedCopyIsGenerated) {
  EXPECT_EQ(readText(kShippedSchema), OverridesSchema())
      << "examples/overrides.schema.json is stale: regenerate it with `zelvanctl schema > "
         "examples/overrides.schema.json`";
  auto schema = nlohmann::json::parse(OverridesSchema());
  EXPECT_EQ(schema["$schema"], kSchemaDialect);
}

TEST(OverridesSchema, ExampleNamesIt) {
  std::string example = readText(kExample);
  EXPECT_TRUE(example.starts_with("# yaml-language-server: $schema=overrides.schema.json\n")) << example.substr(0, 80);
  EXPECT_EQ(faultsOf(example), std::vector<std::string>{});
}

// What an editor flags as the operator types, and what it must let pass because the loader
// takes it.
TEST(OverridesSchema, FlagsMistakes) {
  struct Case {
    std::string yaml;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"cassandra:\n  replicaCount: three\n", {"line 2: cassandra.replicaCount: wrong type"}},
      {"envs: {name: test}\n", {"line 1: envs: wrong type"}},
      {"casandra: {}\n", {"line 1: : unknown key casandra"}},
      {"envs:\n  - pollInterval: 30\n", {"line 2: envs[0]: missing required key name"}},
      {"envs:\n  - name: Test\n", {"line 2: envs[0].name: does not match the pattern"}},
      {"namespace: " + std::string(64, 'a') + "\n", {"line 1: namespace: too long"}},
      {"mart:\n  image: {pullPolicy: always}\n", {"line 2: mart.image.pullPolicy: not one of the enum"}},
      {"envs:\n  - name: t\n    pollInterval: -1\n", {"line 3: envs[0].pollInterval: below the minimum"}},
      {"httpProxy: {scheme: http}\n", {"line 1: httpProxy: missing required key host"}},
      {"virtualhosts:\n  - {name: v, minTLSProtocolVersion: '1.4'}\n",
       {"line 2: virtualhosts[0].minTLSProtocolVersion: does not match the pattern"}},
      // Taken by the loader, so taken here: any scalar as text, null, case-folded values.
      {"runtime: {enabled: true, revision: 7}\nvalidateServiceAccounts: null\nmart: {image: {pullPolicy: Never}}\n", {}},
      {"httpProxy: {scheme: ' HTTPS ', host: h}\nvirtualhosts:\n  - {name: v, maxTLSProtocolVersion: Auto}\n", {}},
      {"cassandra:\n  envVars: {JAVA_OPTS: -Xmx1g, N: 3}\n  storage: {capacity: 10Gi}\n", {}},
      {"kmsEncryptionKey: x\ndefaults:\n  env: {cacheEncryptionKey: y}\nzo: {args: {enableWebhooks: false}}\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(faultsOf(c.yaml), c.want) << c.yaml;
}

}  // namespace
}  // namespace util
