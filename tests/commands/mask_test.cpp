// template --mask-secrets end to end: the built zelvanctl renders a Secret whose labels carry
// a configuration value, to standard output or a directory, and no key of it may be shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "c2VjcmV0a2V5";

// The organisation's keys Secret, with the organisation's name among its labels.
constexpr const char* kOrgTemplate =
    "kind: Secret\nmetadata:\n  name: keys\n  labels:\n    org: {{ .Org }}\ndata:\n  kms: {{ .KMSEncryptionKey }}\n"
    "  kvm: a3Zt\ntype: Opaque\n";

class Mask : public command_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    write("config/values.yaml", "namespace: zelvan\nk8sCluster:\n  name: lab\nenvs:\n  - name: test\n");
    write("templates/zelvan-organization.yaml", kOrgTemplate);
    for (const char* other : {"runtime-init", "environments", "datastore", "virtualhosts", "telemetries"})
      write(std::string("templates/zelvan-") + other + ".yaml", "kind: ConfigMap\n");
    write("plugins/zelvan-operators/zelvan-operators-init.yaml", "kind: OpInit\n");
    write("plugins/zelvan-operators/zelvan-operators.yaml", "kind: Operator\n");
  }

  // The organisation's name as the overrides give it, in YAML's double-quoted form.
  binary_test::Outcome run(const std::string& org, const std::vector<std::string>& flags) {
    write("overrides.yaml", "org: \"" + org + "\"\nkmsEncryptionKey: " + kKey + "\n");
    std::vector<std::string> args = {"template", "--org", "--mask-secrets"};
    args.insert(args.end(), flags.begin(), flags.end());
    std::vector<command_test::Call> calls;
    return runWithRules(args, nlohmann::json::array(), calls);
  }

  static int errorLines(const std::string& err) {
    int n = 0;
    for (std::size_t at = 0; (at = err.find("Error:", at)) != std::string::npos; ++at)
      if (at == 0 || err[at - 1] == '\n') ++n;
    return n;
  }
};

// Line breaks that libyaml counts and a cut at line feeds does not, in a value written before
// the data: each would have moved the rewrite below the key.
TEST_F(Mask, LineBreaksInAValueMoveNoRewrite) {
  const char* breaks[] = {"\\r", "\\N", "\\L", "\\P"};
  for (const char* br : breaks) {
    SCOPED_TRACE(br);
    std::string org = std::string("web") + br + "      x" + br + "      y";
    for (bool dir : {false, true}) {
      std::vector<std::string> flags;
      if (dir) flags = {"--output-dir", path("out")};
      fs::remove_all(path("out"));
      auto o = run(org, flags);
      ASSERT_EQ(o.status, 0) << o.err;
      std::string text = dir ? binary_test::ReadFile(path("out/01-zelvan-organization.yaml")) : o.out;
      EXPECT_EQ(text.find(kKey), std::string::npos) << text;
      EXPECT_NE(text.find("data:\n  kms: KioqKioq\n  kvm: KioqKioq\ntype: Opaque\n"), std::string::npos) << text;
    }
  }
}

// A stream that cannot be read is refused whole: one error line, and nothing written.
TEST_F(Mask, RefusesWhatItCannotRead) {
  for (bool dir : {false, true}) {
    SCOPED_TRACE(dir ? "--output-dir" : "standard output");
    std::vector<std::string> flags;
    if (dir) flags = {"--output-dir", path("out")};
    auto o = run("[", flags);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(errorLines(o.err), 1) << o.err;
    EXPECT_TRUE(o.err.ends_with("did not find expected ',' or ']'\n")) << o.err;
    EXPECT_FALSE(fs::exists(path("out")));
  }
}

}  // namespace
