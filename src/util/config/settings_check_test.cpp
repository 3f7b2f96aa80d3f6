#include "util/config/settings_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "util/log/logging.h"

namespace util {
namespace {

namespace fs = std::filesystem;

// base64 of 16 bytes, and of 5.
constexpr const char* kKey = "MDEyMzQ1Njc4OWFiY2RlZg==";
constexpr const char* kShortKey = "c2hvcnQ=";

const std::string kDnsRule =
    " is not a DNS label: lower-case letters, digits and '-', beginning and ending with a letter or digit, at most 63 "
    "characters";

// A scratch working directory: the files of one load, named as an operator names them.
class SettingsCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "zelvan-check-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    old_ = fs::current_path();
    fs::current_path(dir_);
    zlog::SetSink([](std::string_view) {});
  }
  void TearDown() override {
    zlog::SetSink(nullptr);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static void write(const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(name).parent_path().empty() ? "." : fs::path(name).parent_path());
    std::ofstream(name) << text;
  }

  // The refusals of one load, one "<origin>: <problem>" each; the load itself must succeed.
  static std::vector<std::string> refusals(const std::vector<std::string>& overrides,
                                           const std::vector<std::string>& settings = {}) {
    Loaded loaded = ReadConfigData({.defaults = "values.yaml", .overrides = overrides, .settings = settings});
    EXPECT_TRUE(loaded.config.has_value()) << loaded.config.error().message;
    if (!loaded.config) return {"load failed"};
    std::vector<std::string> out;
    for (const SettingError& e : FindSettingErrors(*loaded.config, loaded.files, loaded.settings))
      out.push_back(e.origin + ": " + e.problem);
    return out;
  }

  fs::path dir_, old_;
};

// Where each refusal says the value came from: the last --set, the overrides file and line
// whose value won the merge, a layered list that replaced the entries beneath it, or the
// defaults.
TEST_F(SettingsCheck, NamesTheOriginOfEachRefusedValue) {
  write("values.yaml",
        "namespace: zelvan\n"                     // 1
        "org: \"\"\n"                             // 2
        "defaults:\n"                             // 3
        "  env:\n"                                // 4
        "    kmsEncryptionKey: \"\"\n"            // 5
        "httpProxy: {scheme: http, host: h}\n");  // 6
  write("base.yaml",
        "org: acme\n"
        "envs:\n"
        "  - name: test\n"
        "    kmsEncryptionKey: " + std::string(kKey) + "\n");
  write("lab.yaml",
        "namespace: Lab\n"                        // 1
        "envs:\n"                                 // 2
        "  - name: test\n"                        // 3
        "    pollInterval: 30\n");                // 4
  write("proxy.yaml", "org: acme\nhttpProxy:\n  host: proxy\n");
  write("anchored.yaml",
        "org: acme\n"
        "x-env: &env\n"
        "  kmsEncryptionKey: " + std::string(kShortKey) + "\n"
        "envs:\n"
        "  - <<: *env\n"
        "    name: test\n");
  write("good.yaml", "org: acme\nenvs:\n  - name: test\n    kmsEncryptionKey: " + std::string(kKey) + "\n");

  struct Case {
    std::vector<std::string> overrides, settings;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"good.yaml"}, {}, {}},
      {{"good.yaml"}, {"namespace="}, {"--set namespace: namespace \"\"" + kDnsRule}},
      {{"good.yaml"}, {"namespace=a", "namespace=~"}, {"--set namespace: namespace \"\"" + kDnsRule}},
      // lab.yaml's envs: replaced base.yaml's whole, and its entry has no key.
      {{"base.yaml", "lab.yaml"},
       {},
       {"lab.yaml: line 1: namespace \"Lab\"" + kDnsRule,
        "lab.yaml: line 3: envs[0].kmsEncryptionKey is empty, and no envs[0].kmsEncryptionPath, "
        "envs[0].kmsEncryptionSecret or defaults.env.kmsEncryptionKey gives the kms key either"}},
      {{"good.yaml"},
       {"envs[name=test].kmsEncryptionKey=" + std::string(kShortKey)},
       {"--set envs[name=test].kmsEncryptionKey: envs[0].kmsEncryptionKey decodes to 5 bytes: the kms key must be 16, "
        "24 or 32 bytes"}},
      {{"good.yaml"},
       {"defaults.env.kmsEncryptionKey=" + std::string(kShortKey), "envs[0].kmsEncryptionKey="},
       {"--set defaults.env.kmsEncryptionKey: defaults.env.kmsEncryptionKey decodes to 5 bytes: the kms key must be "
        "16, 24 or 32 bytes"}},
      {{"good.yaml"}, {"org="}, {"--set org: org must not be empty"}},
      // The defaults file names org for the operator to fill in.
      {{"lab.yaml"},
       {"namespace=lab", "envs[0].kmsEncryptionSecret={name: s, key: k}"},
       {"default (values.yaml: line 2): org must not be empty"}},
      // An optional record is replaced whole: the defaults' scheme is gone.
      {{"proxy.yaml"},
       {},
       {"proxy.yaml: line 3: httpProxy.scheme \"\" is not one of http or https (in any letter case)"}},
      // A merge key's value is found where the anchor wrote it.
      {{"anchored.yaml"},
       {},
       {"anchored.yaml: line 3: envs[0].kmsEncryptionKey decodes to 5 bytes: the kms key must be 16, 24 or 32 bytes"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusals(c.overrides, c.settings), c.want)
        << testing::PrintToString(c.overrides) << " " << testing::PrintToString(c.settings);
  }
}

// Each rule refuses what the templates would refuse, and passes what they take; a setting
// needed only by a feature that is off is not checked.
TEST_F(SettingsCheck, Rules) {
  write("values.yaml", "namespace: zelvan\nenvs:\n  - name: test\nkmsEncryptionKey: " + std::string(kKey) +
                          "\ncontractEncryptionKey: \"\"\n");
  write("key.txt", kKey);
  fs::create_directory("dir");
  write("o.yaml", "");
  struct Case {
    std::vector<std::string> settings;
    std::string want;  // the one refusal; empty when accepted
  };
  const Case cases[] = {
      {{"envs[0].name=Test"}, "--set envs[0].name: envs[0].name \"Test\"" + kDnsRule},
      {{"envs[0].name="}, "--set envs[0].name: envs[0].name must not be empty"},
      {{"envs[0].name=" + std::string(64, 'a')},
       "--set envs[0].name: envs[0].name \"" + std::string(64, 'a') + "\"" + kDnsRule},
      {{"envs[0].name=" + std::string(63, 'a')}, ""},
      {{"instanceID=" + std::string(64, 'i')}, "--set instanceID: instanceID is 64 bytes long, more than 63"},
      {{"instanceID=" + std::string(63, 'i')}, ""},
      {{"revision=v1.2"},
       "--set revision: revision \"v1.2\" is not a revision: lower-case letters, digits and '-', beginning and "
       "ending with a letter or digit"},
      {{"runtime.revision=-a"},
       "--set runtime.revision: runtime.revision \"-a\" is not a revision: lower-case letters, digits and '-', "
       "beginning and ending with a letter or digit"},
      {{"revision=a--b"}, ""},
      // Keys: base64 of 16, 24 or 32 bytes once white space is trimmed off, as the templates
      // check them; the key itself is never shown.
      {{"kmsEncryptionKey=not*base64"},
       "--set kmsEncryptionKey: kmsEncryptionKey is not base64: the kms key must be the base64 of 16, 24 or 32 "
       "bytes"},
      {{"kmsEncryptionKey=MDEyMzQ1Njc4OWFiY2RlZgo="}, ""},  // 16 bytes and a line feed
      {{"kmsEncryptionKey=MDEyMzQ1Njc4OWFiY2RlIA=="},      // 15 bytes and a space
       "--set kmsEncryptionKey: kmsEncryptionKey decodes to 15 bytes: the kms key must be 16, 24 or 32 bytes"},
      {{"kmsEncryptionKey=MDEyMzQ1Njc4OWFiY2RlIA==", "kmsEncryptionSecret={name: s, key: k}"}, ""},
      {{"kmsEncryptionPath=key.txt"}, ""},
      {{"kmsEncryptionPath=nokey.txt"},
       "--set kmsEncryptionPath: kmsEncryptionPath names nokey.txt: no such file or directory (relative paths are "
       "read from the working directory)"},
      {{"kmsEncryptionPath=dir"}, "--set kmsEncryptionPath: kmsEncryptionPath names dir, which is not a regular file"},
      {{"contractEncryptionKey=" + std::string(kShortKey)},
       "--set contractEncryptionKey: contractEncryptionKey decodes to 5 bytes: the contract key must be 16, 24 or 32 "
       "bytes"},
      // Files that the templates read only without a secret, or with a feature on.
      {{"virtualhosts=[{name: v, sslSecret: s, sslCertPath: none.crt}]"}, ""},
      {{"virtualhosts=[{name: v, sslCertPath: none.crt}]"},
       "--set virtualhosts: virtualhosts[0].sslCertPath names none.crt: no such file or directory (relative paths "
       "are read from the working directory)"},
      {{"virtualhosts=[{sslSecret: s}]"}, "--set virtualhosts: virtualhosts[0].name must not be empty"},
      {{"cassandra.backup.keyFile=none.json"}, ""},
      {{"cassandra.backup.keyFile=none.json", "cassandra.backup.enabled=True"},
       "--set cassandra.backup.keyFile: cassandra.backup.keyFile names none.json: no such file or directory "
       "(relative paths are read from the working directory)"},
      {{"envs[0].serviceAccountPaths.udca=none.json"},
       "--set envs[0].serviceAccountPaths.udca: envs[0].serviceAccountPaths.udca names none.json: no such file or "
       "directory (relative paths are read from the working directory)"},
      {{"envs[0].serviceAccountPaths.udca=none.json", "envs[0].serviceAccountSecretRefs.udca=s"}, ""},
      {{"envs[0].serviceAccountPaths.udca=none.json", "plenx.workloadIdentityEnabled=TRUE"}, ""},
      {{"virtualhosts=[{name: v, sslSecret: s, minTLSProtocolVersion: auto, maxTLSProtocolVersion: '1.3'}]"}, ""},
      {{"virtualhosts=[{name: v, sslSecret: s, maxTLSProtocolVersion: '1.4'}]"},
       "--set virtualhosts: virtualhosts[0].maxTLSProtocolVersion \"1.4\" is not one of AUTO, 1.0, 1.1, 1.2 or 1.3 "
       "(in any letter case)"},
      {{"httpProxy={scheme: ' HTTPS ', host: h}"}, ""},
      {{"httpProxy={scheme: http}"}, "--set httpProxy: httpProxy.host must not be empty"},
      {{"mart.image.pullPolicy=always"},
       "--set mart.image.pullPolicy: mart.image.pullPolicy \"always\" is not one of Always, IfNotPresent or Never"},
      {{"mart.image.pullPolicy=Never"}, ""},
      // Not listed by the defaults file, so not used: its own templates decide.
      {{"kvmEncryptionKey=" + std::string(kShortKey)}, ""},
      {{"org="}, ""},
      {{"envs[0].pollInterval=-1"},
       "--set envs[0].pollInterval: envs[0].pollInterval is -1: a number of seconds is never negative"},
      {{"cassandra.readinessProbe.periodSeconds=-5"},
       "--set cassandra.readinessProbe.periodSeconds: cassandra.readinessProbe.periodSeconds is -5: a number of "
       "seconds is never negative"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> want;
    if (!c.want.empty()) want.push_back(c.want);
    EXPECT_EQ(refusals({"o.yaml"}, c.settings), want) << testing::PrintToString(c.settings);
  }
}

// All refusals come in one error, one indented line each, in the order of the description.
TEST_F(SettingsCheck, SeveralRefusalsInOneError) {
  write("values.yaml", "namespace: zelvan\norg: acme\n");
  write("o.yaml", "namespace: Zelvan\nenvs:\n  - name: a_b\n    pollInterval: -3\n");
  Loaded loaded = ReadConfigData({.defaults = "values.yaml", .overrides = {"o.yaml"}, .settings = {"org="}});
  ASSERT_TRUE(loaded.config.has_value());
  auto st = CheckSettings(*loaded.config, loaded.files, loaded.settings);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message,
            "invalid configuration:\n"
            "  o.yaml: line 1: namespace \"Zelvan\"" + kDnsRule + "\n"
            "  --set org: org must not be empty\n"
            "  o.yaml: line 3: envs[0].name \"a_b\"" + kDnsRule + "\n"
            "  o.yaml: line 4: envs[0].pollInterval is -3: a number of seconds is never negative");
}

// The shipped defaults with the example overrides pass, run from the directory the example's
// paths are relative to; the shipped defaults alone ask for what the example fills in.
TEST(ShippedConfiguration, ExampleOverridesPass) {
  fs::path old = fs::current_path();
  fs::current_path(old / "../../..");
  Loaded example = ReadConfigData({.defaults = "config/values.yaml", .overrides = {"examples/overrides.yaml"}});
  Loaded bare = ReadConfigData({.defaults = "config/values.yaml", .overrides = {"config/values.yaml"}});
  ASSERT_TRUE(example.config.has_value());
  ASSERT_TRUE(bare.config.has_value());
  std::vector<SettingError> exampleErrors = FindSettingErrors(*example.config, example.files, example.settings);
  std::vector<std::string> bareErrors;
  for (const SettingError& e : FindSettingErrors(*bare.config, bare.files, bare.settings)) bareErrors.push_back(e.path);
  fs::current_path(old);
  for (const SettingError& e : exampleErrors) ADD_FAILURE() << e.origin << ": " << e.problem;
  EXPECT_EQ(bareErrors, (std::vector<std::string>{"kmsEncryptionKey", "kvmEncryptionKey", "plenx.projectID",
                                                  "instanceID", "org"}));
}

}  // namespace
}  // namespace util
