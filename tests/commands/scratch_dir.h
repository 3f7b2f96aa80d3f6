// The scratch working directory of the command tests, and the fake kubectl that zelvanctl finds
// from it: the variables that put the fake first on PATH, its script of answers (script.json)
// and its log of calls (kubectl.log).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_binary.h"

namespace command_test {

// One kubectl invocation as the fake recorded it.
struct Call {
  std::string args;   // joined by blanks
  std::string input;  // what it read on standard input: the manifest, for apply and delete
};

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zelvan-commands-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& rel, const std::string& text) {
    std::filesystem::path p = std::filesystem::path(dir_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string path(const std::string& rel) const { return (std::filesystem::path(dir_) / rel).string(); }

  std::map<std::string, std::string> fakeKubectlEnv() const {
    return {{"PATH", std::string(FAKE_KUBECTL_DIR) + ":/usr/bin:/bin"},
            {"FAKE_KUBECTL_LOG", path("kubectl.log")},
            {"FAKE_KUBECTL_SCRIPT", path("script.json")}};
  }

  // Runs zelvanctl here with rules as the fake's script; calls receives the kubectl calls in
  // the order the fake logged them. input is what zelvanctl finds on its standard input.
  binary_test::Outcome runWithRules(const std::vector<std::string>& args, const nlohmann::json& rules,
                                    std::vector<Call>& calls, const std::string& input = "") {
    write("script.json", rules.dump());
    std::filesystem::remove(path("kubectl.log"));
    auto o = binary_test::Run(args, binary_test::Options{.workdir = dir_, .env = fakeKubectlEnv(), .input = input});
    calls.clear();
    std::ifstream in(path("kubectl.log"));
    for (std::string line; std::getline(in, line);) {
      nlohmann::json j = nlohmann::json::parse(line);
      Call c;
      for (auto& a : j["args"]) c.args += (c.args.empty() ? "" : " ") + a.get<std::string>();
      c.input = j.value("stdin", "");
      calls.push_back(c);
    }
    return o;
  }

  std::string dir_;
};

}  // namespace command_test
