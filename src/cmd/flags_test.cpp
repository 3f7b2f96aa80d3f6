// Loading the configuration from whole command lines: the repeated -f and --set flags as
// the parser hands them over, and the failures as the front end prints them.
#include "cmd/flags.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "replaced_handlers.h"
#include "util/log/logging.h"

namespace {

namespace fs = std::filesystem;

std::string& progress() {
  static std::string lines;
  return lines;
}

// A scratch working directory with a defaults file; every file names its cluster, so that
// no kubectl is asked for the current context.
class LoadConfiguration : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/zelvan-flags-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    old_ = fs::current_path();
    fs::current_path(dir_);
    write("config/values.yaml", "namespace: prod\nk8sCluster: {name: d}\ncassandra: {replicaCount: 3}\n");
    progress().clear();
    zlog::SetSink([](std::string_view line) { progress() += line; });
  }
  void TearDown() override {
    zlog::SetSink(nullptr);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  void write(const std::string& rel, const std::string& text) {
    fs::create_directories((fs::path(dir_) / rel).parent_path());
    std::ofstream(fs::path(dir_) / rel) << text;
  }

  struct Outcome {
    int status;
    std::string loaded, err;
  };
  // check-ready with a handler that only loads and shows what it loaded.
  Outcome run(std::vector<std::string> args) {
    std::string loaded;
    args.insert(args.begin(), "check-ready");
    auto r = cmd::RunWithHandler(args, [&](cli::Command& self, const std::vector<std::string>&) -> errors::Status {
      auto config = cmd::LoadConfiguration(self, cmd::FindHome(self));
      if (!config) return std::unexpected(config.error());
      loaded = config->Namespace + " " + std::to_string(config->Cassandra.ReplicaCount) + " " + config->K8sCluster.Name;
      return {};
    });
    return {r.status, loaded, r.err};
  }

  std::string dir_;
  fs::path old_;
};

TEST_F(LoadConfiguration, LayeredFilesThenSettings) {
  write("overrides.yaml", "namespace: plain\nk8sCluster: {name: o}\n");
  write("a.yaml", "namespace: a\nk8sCluster: {name: a}\ncassandra: {replicaCount: 5}\n");
  write("b.yaml", "namespace: b\n");

  auto o = run({});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.loaded, "plain 3 o");
  EXPECT_EQ(progress(), "Parsing file: config/values.yaml\nParsing file: overrides.yaml\n");

  progress().clear();
  o = run({"-f", "a.yaml", "--file-override-config=b.yaml", "--set", "cassandra.replicaCount=7"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.loaded, "b 7 a");
  EXPECT_EQ(progress(), "Parsing file: config/values.yaml\nParsing file: a.yaml\nParsing file: b.yaml\n");

  o = run({"-f", "b.yaml", "-f", "a.yaml", "--set=namespace=x", "--set", "namespace=y"});
  EXPECT_EQ(o.loaded, "y 5 a");
}

TEST_F(LoadConfiguration, FailuresAsPrinted) {
  write("a.yaml", "k8sCluster: {name: a}\n");
  const std::string hint =
      "hint: copy examples/overrides.yaml to overrides.yaml and change its values, or name your overrides file with "
      "-f FILE\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      // The hint only when no -f named the missing file, on the line after the error.
      {{}, "Error: unable to load configuration: stat overrides.yaml: no such file or directory\n" + hint},
      {{"--verbose"}, "Error: unable to load configuration: stat overrides.yaml: no such file or directory\n" + hint},
      {{"-f", "overrides.yaml"}, "Error: unable to load configuration: stat overrides.yaml: no such file or directory\n"},
      {{"-f", "a.yaml", "-f", "b.yaml"}, "Error: unable to load configuration: stat b.yaml: no such file or directory\n"},
      {{"-f", "a.yaml", "--set", "casandra.replicaCount=5"},
       "Error: unable to load configuration: --set casandra.replicaCount: unknown key \"casandra\"\n"},
      {{"-f", "a.yaml", "--set", "cassandra.replicaCount=five"},
       "Error: unable to load configuration: unable to parse yaml data: yaml: unmarshal errors:\n"
       "  --set cassandra.replicaCount: cannot unmarshal !!str `five` into int\n"},
  };
  for (const auto& c : cases) {
    auto o = run(c.args);
    EXPECT_EQ(o.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(o.err, c.err) << testing::PrintToString(c.args);
  }
}

// A namespace that Kubernetes would not take is refused on loading, before any kubectl run
// could fall back to the kubeconfig's default namespace: a script's "--set namespace=$NS"
// with NS unset must not install into default.
TEST_F(LoadConfiguration, NamespaceMustBeADnsLabel) {
  write("a.yaml", "k8sCluster: {name: a}\n");
  const std::string rule =
      " is not a DNS label: lower-case letters, digits and '-', beginning and ending with a letter or digit, at "
      "most 63 characters\n";
  struct Case {
    std::string set;
    std::string shown;  // the namespace as the error quotes it; empty when it is accepted
  };
  const Case cases[] = {
      {"namespace=", "\"\""},          {"namespace=' '", "\" \""},     {"namespace=~", "\"\""},
      {"namespace=null", "\"\""},      {"namespace=\"\"", "\"\""},     {"namespace=Zelvan", "\"Zelvan\""},
      {"namespace=-a", "\"-a\""},      {"namespace=a_b", "\"a_b\""},   {"namespace=a.b", "\"a.b\""},
      {"namespace=" + std::string(64, 'a'), "\"" + std::string(64, 'a') + "\""},
      {"namespace=zelvan", ""},       {"namespace=0-a", ""},          {"namespace=" + std::string(63, 'a'), ""},
  };
  for (const auto& c : cases) {
    auto o = run({"-f", "a.yaml", "--set", c.set});
    if (c.shown.empty()) {
      EXPECT_EQ(o.status, 0) << c.set << o.err;
    } else {
      EXPECT_EQ(o.status, 1) << c.set;
      EXPECT_EQ(o.err, "Error: unable to load configuration: invalid configuration:\n  --set namespace: namespace " +
                           c.shown + rule)
          << c.set;
    }
  }
}

}  // namespace
