#include "identity/settings.h"

#include <gtest/gtest.h>

#include "identity/scoped_env_test.h"
#include "strfmt/strfmt.h"

namespace identity {
namespace {

TEST(ServiceAccountHostTest, ContractProviderChoosesHosts) {
  ScopedEnv noAPI(kManagementAPIHostVariable, nullptr);
  ScopedEnv noCRM(kResourceManagerHostVariable, nullptr);
  struct Case {
    std::string provider, zelvan, crm;
  };
  const std::string prodZ = "zelvan.orvane.example", prodC = "cloudresourcemanager.orvane.example";
  const std::string autoZ = "autopush-zelvan.sandbox.orvane.example";
  const std::string stageZ = "staging-zelvan.sandbox.orvane.example";
  const std::string stageC = "staging-cloudresourcemanager.sandbox.orvane.example";
  const Case cases[] = {
      {"", prodZ, prodC},
      {"https://zelvan.orvane.example", prodZ, prodC},
      {"https://autopush-zelvan.sandbox.orvane.example", autoZ, stageC},
      {"staging", stageZ, stageC},
      {"my-staging-autopush", autoZ, stageC},  // autopush is looked for first
      {"AUTOPUSH", prodZ, prodC},              // the tests are case-sensitive
      {"Staging", prodZ, prodC},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getZelvanURL(c.provider).value_or("?"), c.zelvan) << c.provider;
    EXPECT_EQ(getCRMURL(c.provider).value_or("?"), c.crm) << c.provider;
  }
  ScopedEnv api(kManagementAPIHostVariable, "api.internal:8443");
  ScopedEnv crm(kResourceManagerHostVariable, "crm.internal");
  EXPECT_EQ(getZelvanURL("autopush").value_or("?"), "api.internal:8443");
  EXPECT_EQ(getCRMURL("").value_or("?"), "crm.internal");
}

// The host settings go into URLs as they are, so they hold a host and a port and nothing
// that would move the request (and its bearer token) elsewhere. The value is not quoted:
// a user part may hold a password.
TEST(ServiceAccountHostTest, HostSettingsAreHostAndPortOnly) {
  struct Case {
    std::string value;
    std::string fault;  // empty: accepted as it is
  };
  const std::string port = "the port must be a number from 1 to 65535";
  const Case cases[] = {
      {"api.internal", ""},
      {"api.internal:8443", ""},
      {"127.0.0.1:1", ""},
      {"my_host-1.example:65535", ""},
      {"[::1]", ""},
      {"[2001:db8::1]:443", ""},
      {"user@api.internal", "a user part is not allowed"},
      {"user:secret@api.internal:443", "a user part is not allowed"},
      {"127.0.0.1:4443/evil?x=", "a path, query or fragment is not allowed"},
      {"api.internal?x=1", "a path, query or fragment is not allowed"},
      {"api.internal#frag", "a path, query or fragment is not allowed"},
      {"https://api.internal", "a path, query or fragment is not allowed"},
      {"api.internal:", port},
      {"api.internal:0", port},
      {"api.internal:65536", port},
      {"api.internal:443x", port},
      {"api.internal:+443", port},
      {"::1", "the host is empty"},
      {":443", "the host is empty"},
      {"api internal", "\" \" is not allowed in a host name"},
      {"api.internal\\x", "\"\\\\\" is not allowed in a host name"},
      {"[::1", "the IPv6 address has no closing bracket"},
      {"[]:443", "the brackets hold no IPv6 address"},
      {"[fe80::1%eth0]", "the brackets hold no IPv6 address"},
      {"[::1]x", "only a port may follow the IPv6 address"},
      {"[::1]:", port},
  };
  for (const char* variable : {kManagementAPIHostVariable, kResourceManagerHostVariable}) {
    ScopedEnv setting(variable, nullptr);
    for (const auto& c : cases) {
      setenv(variable, c.value.c_str(), 1);
      auto host = std::string(variable) == kManagementAPIHostVariable ? getZelvanURL("") : getCRMURL("");
      if (c.fault.empty()) {
        EXPECT_EQ(host.value_or("?"), c.value);
      } else {
        ASSERT_FALSE(host.has_value()) << variable << "=" << c.value;
        EXPECT_EQ(host.error().message, "invalid " + std::string(variable) + ": " + c.fault + "; want host[:port]");
      }
    }
  }
}

TEST(ServiceAccountHTTPTest, TimeoutSettingsArePlainDecimalNumbers) {
  struct Case {
    std::string value;
    long long wantMs;  // 0: refused
  };
  const Case cases[] = {
      {"30", 30000}, {"2.5", 2500}, {"0.5", 500}, {"86400", 86400000}, {"007", 7000}, {"0.0001", 1},
      {"0", 0},      {"0.0", 0},    {"86401", 0}, {"-1", 0},           {"+5", 0},     {" 5", 0},
      {"5 ", 0},     {"5.", 0},     {".5", 0},    {"1e3", 0},          {"0x10", 0},   {"inf", 0},
      {"nan", 0},    {"soon", 0},   {"1,5", 0},   {"1.2.3", 0},
  };
  for (const char* variable : {kConnectTimeoutVariable, kRequestTimeoutVariable}) {
    for (const auto& c : cases) {
      ScopedEnv setting(variable, c.value.c_str());
      auto options = clientOptionsFromEnvironment();
      if (c.wantMs != 0) {
        ASSERT_TRUE(options.has_value()) << variable << "=" << c.value << ": " << options.error().message;
        auto got = variable == kConnectTimeoutVariable ? options->connectTimeout : options->requestTimeout;
        EXPECT_EQ(got.count(), c.wantMs) << variable << "=" << c.value;
      } else {
        ASSERT_FALSE(options.has_value()) << variable << "=" << c.value;
        EXPECT_EQ(options.error().message,
                  strfmt::Sprintf("invalid %s %q: want a decimal number of seconds above 0 and at most 86400 (such "
                                  "as 30 or 2.5)",
                                  variable, c.value));
      }
    }
  }
}


}  // namespace
}  // namespace identity
