// Shared set-up of the tests that talk to the loopback fixture server.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../tests/https/fixture_server.h"

// The bytes of a file of the fixtures' directory (keys, certificates).
inline std::string ReadFixture(const std::string& name) {
  std::ifstream in("../../tests/https/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class LoopbackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    server_ = FixtureServer::Start("../../tests/https", &why).release();
    ASSERT_NE(server_, nullptr) << why;
    const std::pair<const char*, std::string> settings[] = {
        {"CURL_CA_BUNDLE", server_->caFile()}, {"no_proxy", kLoopback}, {"NO_PROXY", kLoopback}};
    for (const auto& [name, value] : settings) {
      const char* before = std::getenv(name);
      savedEnv_.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
      setenv(name, value.c_str(), 1);
    }
  }
  // The suite's settings end with it, so later suites see the environment they started with.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    for (const auto& [name, before] : savedEnv_) {
      if (before) {
        setenv(name, before->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
    savedEnv_.clear();
  }
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    server_->SetScript(nlohmann::json::object());
  }

  // A token grant as the server saw it: a signed assertion it verified for the key kid,
  // issued by iss for scope to the token endpoint, valid for an hour from ten seconds before
  // it was sent.
  static void ExpectGrant(const nlohmann::json& grant, const std::string& kid, const std::string& iss,
                          const std::string& scope) {
    EXPECT_EQ(grant["verified"], true);
    EXPECT_EQ(grant["jwt_header"], nlohmann::json({{"alg", "RS256"}, {"typ", "JWT"}, {"kid", kid}}));
    const nlohmann::json& claims = grant["claims"];
    EXPECT_EQ(claims["iss"], iss);
    EXPECT_EQ(claims["aud"], server_->url("/token"));
    EXPECT_EQ(claims["scope"], scope);
    EXPECT_EQ(claims["exp"].get<long>() - claims["iat"].get<long>(), 3600);
    EXPECT_NEAR(claims["iat"].get<double>(), grant["time"].get<double>() - 10, 30);
  }

  static constexpr const char* kLoopback = "127.0.0.1,localhost";
  static FixtureServer* server_;
  static std::vector<std::pair<const char*, std::optional<std::string>>> savedEnv_;
};

inline FixtureServer* LoopbackTest::server_ = nullptr;
inline std::vector<std::pair<const char*, std::optional<std::string>>> LoopbackTest::savedEnv_;
