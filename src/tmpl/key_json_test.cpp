#include "tmpl/key_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tmpl {
namespace {

struct Read {
  std::string type, key;
};

std::optional<Read> quick(std::string_view text) {
  Read r;
  const KeyTextField fields[] = {{"type", &r.type}, {"private_key", &r.key}};
  if (!ReadKeyTextFields(text, fields)) return std::nullopt;
  return r;
}

// What the general reader makes of the same text, under the loader's rules: a missing or null
// member leaves the field empty. nullopt when it does not read as an object of such fields.
std::optional<Read> general(std::string_view text) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (!doc.is_object()) return std::nullopt;
  Read r;
  for (auto [name, target] : {std::pair{"type", &r.type}, std::pair{"private_key", &r.key}}) {
    auto it = doc.find(name);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    *target = it->get<std::string>();
  }
  return r;
}

// Whatever the quick reader accepts, it must read exactly as the general reader does; what it
// declines costs only speed. The table also pins what it must accept, so that key files keep
// taking the quick road.
TEST(KeyTextFields, AgreesWithTheGeneralReaderOrDeclines) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"type": "service_account", "private_key": "-----BEGIN\nKEY\n-----END\n"})", true},
      {" \r\n\t{\"type\":\"a\"} \n", true},
      {"{}", true},
      {R"({"type": "a", "type": "b"})", true},                   // the last repeat wins
      {R"({"type": "a", "type": null})", true},                  // null clears
      {R"({"type": 5, "type": "b"})", false},                    // a wanted member of another kind
      {R"({"type": "a", "other": {"x": [1, -2.5, 0, true, false, null, "s"]}, "n": -0})", true},
      {R"({"type": "q\"\\\/\b\f\n\r\t"})", true},
      {R"({"typ\u0065": "a"})", false},                           // \u escapes are declined
      {"{\"type\": \"caf\xc3\xa9\"}", false},                     // so are bytes above 0x7f
      {"\xef\xbb\xbf{\"type\": \"a\"}", false},                   // and a byte-order mark
      {R"({"n": 1e5})", false},
      {R"({"n": 12345678901234567890123})", false},
      {R"({"n": 01})", false},
      {R"({"n": 1.})", false},
      {R"({"n": -})", false},
      {R"({"type": "a",})", false},
      {R"({"type": "a"} x)", false},
      {std::string("{\"type\": \"a\"}\0", 14), false},
      {"{\"type\": \"a\tb\"}", false},                            // raw control character
      {R"({"type": "a")", false},
      {R"({"type" "a"})", false},
      {R"({"l": [1 2]})", false},
      {R"({"l": [1,]})", false},
      {R"({"x": tru})", false},
      {"null", false},
      {R"(["type"])", false},
      {"", false},
      {std::string(40, '[') + std::string(40, ']'), false},
      {"{\"d\":" + std::string(40, '[') + std::string(40, ']') + "}", false},  // too deep to follow
  };
  for (const Case& c : cases) {
    auto got = quick(c.text);
    EXPECT_EQ(got.has_value(), c.accepted) << c.text;
    if (!got) continue;
    auto want = general(c.text);
    ASSERT_TRUE(want.has_value()) << c.text;
    EXPECT_EQ(got->type, want->type) << c.text;
    EXPECT_EQ(got->key, want->key) << c.text;
  }
}

}  // namespace
}  // namespace tmpl
