#include "util/config/schema.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "json/writer.h"
#include "strfmt/strfmt.h"
#include "util/config/config.h"
#include "util/config/field_kinds.h"
#include "util/config/rules.h"

namespace util {
namespace {

constexpr int kIndent = 2;

// A JSON object under construction: each member's value is JSON text already. An object
// holding no object is written on one line.
struct Object {
  std::vector<std::pair<std::string, std::string>> members;

  Object& add(std::string_view key, std::string value) {
    members.emplace_back(std::string(key), std::move(value));
    return *this;
  }
  std::string text(int indent) const {
    bool flat = true;
    for (const auto& [key, value] : members) flat = flat && value.find('{') == std::string::npos;
    std::string out = "{";
    if (flat) {
      for (std::size_t i = 0; i < members.size(); ++i)
        out += (i ? ", " : "") + json::Quote(members[i].first) + ": " + members[i].second;
      return out + "}";
    }
    std::string pad(static_cast<std::size_t>(indent + kIndent), ' ');
    for (std::size_t i = 0; i < members.size(); ++i)
      out += (i ? ",\n" : "\n") + pad + json::Quote(members[i].first) + ": " + members[i].second;
    return out + "\n" + std::string(static_cast<std::size_t>(indent), ' ') + "}";
  }
};

std::string array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + "]";
}

std::string types(std::initializer_list<std::string_view> names) {
  std::vector<std::string> quoted;
  for (std::string_view n : names) quoted.push_back(json::Quote(n));
  quoted.push_back(json::Quote("null"));  // the loader reads null as the absent value
  return array(quoted);
}

// A regular expression taking each value in any letter case, and the empty text.
std::string foldedPattern(const Rule& rule) {
  std::string alternatives;
  for (std::string_view v : rule.values) {
    if (!alternatives.empty()) alternatives += "|";
    for (char c : v) {
      if (std::isalpha(static_cast<unsigned char>(c))) {
        alternatives += strfmt::Sprintf("[%c%c]", static_cast<char>(std::tolower(static_cast<unsigned char>(c))),
                                        static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      } else if (std::isalnum(static_cast<unsigned char>(c))) {
        alternatives += c;
      } else {
        alternatives += std::string("\\") + c;
      }
    }
  }
  std::string space = rule.trim ? "\\s*" : "";
  return "^" + space + "(" + alternatives + ")" + space + "$" + (rule.evenEmpty ? "" : "|^$");
}

// What the rules for a setting add to its schema.
void addRules(Object& schema, std::string_view pattern) {
  for (const Rule& rule : Rules()) {
    if (!RuleMatches(rule, pattern)) continue;
    switch (rule.check) {
      case Check::kDnsLabel:
        schema.add("pattern", json::Quote(kDnsLabelPattern)).add("maxLength", std::to_string(kMaxDnsLabel));
        break;
      case Check::kRevision:
        schema.add("pattern", json::Quote(std::string(kRevisionPattern) + "|^$"));
        break;
      case Check::kMaxLength:
        schema.add("maxLength", std::to_string(rule.limit));
        break;
      case Check::kSeconds:
        schema.add("minimum", "0");
        break;
      case Check::kOneOf:
        if (rule.folded) {
          schema.add("pattern", json::Quote(foldedPattern(rule)));
        } else {
          std::vector<std::string> values;
          for (std::string_view v : rule.values) values.push_back(json::Quote(v));
          if (!rule.evenEmpty) values.push_back(json::Quote(""));
          values.push_back("null");
          schema.add("enum", array(values));
        }
        break;
      case Check::kRequired:  // required keys are the record's business (requiredHere)
      case Check::kEncryptionKey:
      case Check::kFile:
        break;
    }
  }
}

// Whether a file that gives the record holding this key must give the key as well.
bool requiredHere(std::string_view pattern) {
  for (const Rule& rule : Rules())
    if (rule.check == Check::kRequired && rule.always && RuleMatches(rule, pattern)) return true;
  return false;
}

std::string join(std::string_view prefix, std::string_view key) {
  return prefix.empty() ? std::string(key) : std::string(prefix) + "." + std::string(key);
}

template <class M>
std::string schemaOf(const std::string& pattern, int indent);

// Walks one record's description: its keys (inline records' among them) and which of them
// are required.
struct Properties {
  std::string prefix;
  int indent;
  Object properties;
  std::vector<std::string> required;

  template <class M>
  void field(std::string_view, std::string_view yamlKey, const M&) {
    std::string pattern = join(prefix, yamlKey);
    properties.add(yamlKey, schemaOf<M>(pattern, indent + 2 * kIndent));
    if (requiredHere(pattern)) required.push_back(json::Quote(yamlKey));
  }
  template <class M>
  void inline_record(std::string_view, const M& m) {
    describe(*this, m);
  }
};

template <class M>
std::string schemaOf(const std::string& pattern, int indent) {
  Object schema;
  if constexpr (IsOptional<M>::value) {
    return schemaOf<typename M::value_type>(pattern, indent);
  } else if constexpr (IsList<M>::value) {
    schema.add("type", types({"array"}));
    schema.add("items", schemaOf<typename M::value_type>(pattern + "[]", indent + kIndent));
  } else if constexpr (std::same_as<M, StringMap>) {
    schema.add("type", types({"object"}));
    schema.add("additionalProperties", Object().add("type", types({"string", "number", "boolean"})).text(0));
  } else if constexpr (Record<M>) {
    Properties p{pattern, indent};
    const M record{};
    describe(p, record);
    schema.add("type", types({"object"}));
    schema.add("additionalProperties", "false");
    if (!p.required.empty()) schema.add("required", array(p.required));
    schema.add("properties", p.properties.text(indent + kIndent));
  } else if constexpr (std::same_as<M, std::int64_t>) {
    schema.add("type", types({"integer"}));
  } else if constexpr (std::same_as<M, bool>) {
    schema.add("type", types({"boolean"}));
  } else {
    static_assert(std::same_as<M, std::string> || NamedText<M>, "a kind the description does not have");
    // Any scalar: the loader keeps the text of a number or boolean as written.
    schema.add("type", types({"string", "number", "boolean"}));
  }
  addRules(schema, pattern);
  return schema.text(indent);
}

}  // namespace

std::string OverridesSchema() {
  Properties root{"", 0};
  const Config config{};
  describe(root, config);
  Object schema;
  schema.add("$schema", json::Quote(kSchemaDialect));
  schema.add("title", json::Quote("zelvanctl overrides file"));
  schema.add("description", json::Quote("Generated by `zelvanctl schema` from the configuration's description; the "
                                        "file is merged over config/values.yaml, so every key is optional."));
  schema.add("type", types({"object"}));
  schema.add("additionalProperties", "false");
  schema.add("properties", root.properties.text(kIndent));
  return schema.text(0) + "\n";
}

}  // namespace util
