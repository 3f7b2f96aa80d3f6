// The conformance table: templates, JSON data and what Go's own engine gives for them
// (tests/gotemplate/conformance.json, refreshed by tools/gotemplate/refresh_conformance.py).
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "gotemplate/gotemplate.h"
#include "gotemplate/json_value.h"
#include "gotemplate/test_record.h"

namespace gotemplate {
namespace {

std::string fromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

bool validVersion(const std::string& s) {
  auto ok = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (s.empty() || !ok(s.front()) || !ok(s.back())) return false;
  for (char c : s) {
    if (!ok(c) && c != '-') return false;
  }
  return true;
}

// generateSelfSignedCAAndCert's result with fixed texts. Like a described record, it makes
// its nested SSLInfo record afresh on every read: equal records are different objects.
class CertificatesRecord : public Record {
 public:
  std::string TypeName() const override { return "main.CAAndCertInfo"; }
  std::optional<Value> Field(std::string_view name) const override {
    if (name == "SSLInfo") return record("main.SSLInfo", {{"Key", Value::String("key")}, {"Cert", Value::String("cert")}});
    if (name == "Key") return Value::String("key");
    if (name == "Cert") return Value::String("cert");
    return std::nullopt;
  }
  std::vector<std::string> FieldNames() const override { return {"Key", "Cert", "SSLInfo"}; }
};

// Stand-ins with the signatures and messages of a few functions the table's renderer offers,
// enough to exercise argument checks, pipelines into functions and function errors.
FuncMap standIns() {
  FuncMap f;
  Define(f, "add", {ParamType::Int(), ParamType::Int()}, false,
         [](Args a) -> errors::Result<Value> { return Value::Int(a[0].AsInt() + a[1].AsInt()); });
  Define(f, "toUpper", {ParamType::String()}, false, [](Args a) -> errors::Result<Value> {
    std::string s = a[0].AsString();
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return Value::String(s);
  });
  Define(f, "indexOf", {ParamType::String(), ParamType::String()}, false, [](Args a) -> errors::Result<Value> {
    auto p = a[0].AsString().find(a[1].AsString());
    return Value::Int(p == std::string::npos ? -1 : static_cast<std::int64_t>(p));
  });
  Define(f, "makeBoolMap", {}, false,
         [](Args) -> errors::Result<Value> { return Value::BoolMap(std::make_shared<BoolMapData>()); });
  Define(f, "addBoolMapEntry", {ParamType::BoolMap(), ParamType::String()}, false, [](Args a) -> errors::Result<Value> {
    if (!a[0].AsBoolMap()) return errors::Fail("assignment to entry in nil map");
    (*a[0].AsBoolMap())[a[1].AsString()] = true;
    return Value::Bool(true);
  });
  Define(f, "validateVersion", {ParamType::String()}, true, [](Args a) -> errors::Result<Value> {
    if (!validVersion(a[0].AsString())) {
      return errors::Fail("invalid version " + a[0].AsString() + ", expected regex: ^[a-z0-9]([a-z0-9-]*[a-z0-9])?$");
    }
    return a[0];
  });
  Define(f, "generateSelfSignedCAAndCert", {ParamType::String()}, true,
         [](Args) -> errors::Result<Value> { return Value::Record(std::make_shared<CertificatesRecord>()); });
  return f;
}

TEST(Conformance, MatchesGoEngine) {
  std::ifstream in("../../tests/gotemplate/conformance.json");
  ASSERT_TRUE(in) << "conformance table not found";
  auto cases = nlohmann::json::parse(in);
  ASSERT_FALSE(cases.empty());
  FuncMap funcs = standIns();
  for (const auto& c : cases) {
    const std::string name = c["name"];
    const std::string text = c["template"];
    auto data = ValueFromJSON(c["data"].dump());
    ASSERT_TRUE(data) << name;
    Template t("t.tmpl");
    t.Funcs(funcs);
    std::string got;
    std::string err;
    if (auto s = t.Parse(text); !s) {
      err = s.error().message;
    } else if (auto e = t.Execute(got, *data); !e) {
      err = e.error().message;
    }
    if (c.contains("error")) {
      EXPECT_EQ(err, c["error"].get<std::string>()) << name << "\ntemplate: " << text;
    } else {
      std::string want = c.contains("output_hex") ? fromHex(c["output_hex"]) : c["output"].get<std::string>();
      EXPECT_EQ(err, "") << name << "\ntemplate: " << text;
      EXPECT_EQ(got, want) << name << "\ntemplate: " << text;
    }
  }
}

}  // namespace
}  // namespace gotemplate
