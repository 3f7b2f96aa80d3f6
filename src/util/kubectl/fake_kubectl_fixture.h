// Test fixture: every kubectl child runs the fake kubectl of tests/fakekubectl, which
// records its arguments and input and answers from a table of rules.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "util/kubectl/kubectl.h"

namespace util::testing {

class FakeKubectl : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvan-kubectl-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    log_ = dir_ / "calls.jsonl";
    ::setenv("FAKE_KUBECTL_LOG", log_.c_str(), 1);
    ::unsetenv("FAKE_KUBECTL_SCRIPT");
    const char* path = ::getenv("PATH");
    savedPath_ = path ? path : "";
    previous_ = SetProcessFactory([](std::string, std::vector<std::string> args) {
      return process::Command(FAKE_KUBECTL_PATH, std::move(args));
    });
  }

  void TearDown() override {
    SetProcessFactory(previous_);
    ::setenv("PATH", savedPath_.c_str(), 1);
    ::unsetenv("FAKE_KUBECTL_LOG");
    ::unsetenv("FAKE_KUBECTL_SCRIPT");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Answers every call from rules (see tests/fakekubectl/fakekubectl.cpp).
  void Script(const nlohmann::json& rules) {
    auto path = dir_ / "script.json";
    std::ofstream(path) << rules.dump();
    ::setenv("FAKE_KUBECTL_SCRIPT", path.c_str(), 1);
  }
  // One rule that answers any call.
  void Answer(const std::string& out, const std::string& err = "", int exit = 0) {
    Script(nlohmann::json::array({{{"stdout", out}, {"stderr", err}, {"exit", exit}}}));
  }

  // Runs the real look-up on a search path that holds no kubectl.
  void WithoutKubectl() {
    SetProcessFactory({});
    ::setenv("PATH", dir_.c_str(), 1);
  }

  std::vector<nlohmann::json> Calls() const {
    std::vector<nlohmann::json> calls;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) calls.push_back(nlohmann::json::parse(line));
    return calls;
  }
  std::vector<std::vector<std::string>> Argv() const {
    std::vector<std::vector<std::string>> all;
    for (const auto& c : Calls()) all.push_back(c["args"].get<std::vector<std::string>>());
    return all;
  }

  // Writes text to a file of the fixture's directory and returns its path.
  std::string File(const std::string& name, const std::string& text) const {
    auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path log_;
  std::string savedPath_;
  ProcessFactory previous_;
};

}  // namespace util::testing
