// Shared set-up of the tests that talk to the loopback fixture server.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../../tests/https/fixture_server.h"

class LoopbackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    server_ = FixtureServer::Start("../../tests/https", &why).release();
    ASSERT_NE(server_, nullptr) << why;
    setenv("CURL_CA_BUNDLE", server_->caFile().c_str(), 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    server_->SetScript(nlohmann::json::object());
  }

  static FixtureServer* server_;
};

inline FixtureServer* LoopbackTest::server_ = nullptr;
