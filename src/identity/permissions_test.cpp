#include "identity/permissions.h"

#include <gtest/gtest.h>

namespace identity {
namespace {

TEST(ServiceAccountHTTPTest, ParseHTTPResponse) {
  struct Case {
    https::Response response;
    std::string message;  // empty: success
    std::vector<std::string> permissions;
  };
  const std::string prefix = "unable to parse testIamPermissions response as json: ";
  const Case cases[] = {
      {{200, R"({"permissions":["a","b"],"other":1})", ""}, "", {"a", "b"}},
      {{200, R"({"permissions":["a",null]})", ""}, "", {"a", ""}},
      {{200, "{}", ""}, "", {}},
      {{200, "null", ""}, "", {}},
      {{200, R"({"permissions":null})", ""}, "", {}},
      {{200, R"({"permissions":["b"],"permissions":["a"]})", ""}, "", {"a"}},  // the last repeat wins
      {{200, R"({"permissions":["a"],"permissions":null})", ""}, "", {}},
      {{200, R"({"permissions":[],"n":-1e999})", ""}, "", {}},  // numbers of other members are not read
      {{200, "<html>", ""}, prefix + "invalid character '<' looking for beginning of value at offset 0", {}},
      {{200, R"({"permissions":[1, x]})", ""}, prefix + "invalid character 'x' looking for beginning of value at offset 19",
       {}},
      {{200, R"({"permissions":"a"})", ""}, prefix + "the \"permissions\" field holds a JSON string, not a list", {}},
      {{200, R"({"permissions":[1]})", ""}, prefix + "the \"permissions\" list holds a JSON number, not a text", {}},
      {{200, "[]", ""}, prefix + "cannot read a JSON array as an answer", {}},
      {{200, R"({"permissions":["a",{}]})", ""}, prefix + "the \"permissions\" list holds a JSON object, not a text", {}},
      {{200, R"({"permissions":[)", "connection lost"}, "unable to read http response body: connection lost", {}},
      {{403, "caller lacks permission\n", ""}, "caller lacks permission\n", {}},
      {{201, R"({"permissions":["a"]})", ""}, R"({"permissions":["a"]})", {}},
      {{500, "", ""}, "", {}},
      {{500, "partial", "connection lost"}, "received http non-2xx error from service: 500", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response.body);
    perms answer;
    auto st = parseHTTPResponse(c.response, answer, "testIamPermissions");
    bool failed = c.response.status != 200 || !c.message.empty();
    ASSERT_EQ(st.has_value(), !failed);
    if (failed) {
      EXPECT_EQ(st.error().message, c.message);
    } else {
      EXPECT_EQ(answer.Permissions, c.permissions);
    }
  }
}


}  // namespace
}  // namespace identity
