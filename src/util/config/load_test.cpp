#include "util/config/load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "util/log/logging.h"

namespace util {
namespace {

namespace fs = std::filesystem;

std::vector<std::string>& progressLines() {
  static std::vector<std::string> lines;
  return lines;
}

// A fresh directory per test, the progress lines captured, kubectl replaced by a fixed
// current context.
class Load : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "zelvan-config-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    progressLines().clear();
    zlog::SetSink([](std::string_view line) { progressLines().emplace_back(line); });
  }
  void TearDown() override {
    zlog::SetSink(nullptr);
    fs::remove_all(dir_);
  }

  std::string write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    std::ofstream(path) << text;
    return path;
  }

  errors::Result<Config> load(const std::string& defaults, const std::string& overrides) {
    return LoadConfigData(write("values.yaml", defaults), write("overrides.yaml", overrides), context());
  }

  ContextProvider context() {
    return [this] {
      contextCalls_++;
      return context_;
    };
  }

  fs::path dir_;
  std::string context_ = "current-ctx";
  int contextCalls_ = 0;
};

TEST_F(Load, FixtureDefaultsWithEmptyOverrides) {
  auto c = LoadConfigData("testdata/values.yaml", write("overrides.yaml", ""), context());
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_EQ(c->Namespace, "prod");
  EXPECT_EQ(c->OrganizationDefaults.KMSEncryptionKey, "org-kms");
  // The empty overrides file names no cluster, so the current context wins over the
  // defaults' cluster.
  EXPECT_EQ(c->K8sCluster.Name, "current-ctx");
  EXPECT_EQ(contextCalls_, 1);
  EXPECT_EQ(c->Cassandra.ReplicaCount, 3);
  EXPECT_EQ(c->Cassandra.Component.Storage->Class, "fast");
  ASSERT_EQ(c->Environments.size(), 2u);
  EXPECT_EQ(progressLines(), (std::vector<std::string>{"Parsing file: testdata/values.yaml\n",
                                                         "Parsing file: " + (dir_ / "overrides.yaml").string() + "\n"}));
}

TEST_F(Load, ReadingRulesOnTheSchema) {
  auto c = load(
      "Namespace: wrong\n"
      "namespce: misspelt\n"
      "namespace: ns\n"
      "kmsEncryptionKey: top\n"
      "defaults: {org: {kmsEncryptionKey: nested}, env: {cacheEncryptionKey: cache}}\n"
      "runtime: {enabled: true}\n"
      "mart: {enabled: True}\n"
      "logger: {enabled: yes}\n"
      "cassandra:\n"
      "  restore: {enabled: 'on', image: {url: img}, schedule: daily, server: srv, snapshotTimestamp: '20240101'}\n"
      "  storage: {storageclass: slow}\n"
      "metrics:\n"
      "  enabled: 'true'\n"
      "  mirelleSidecar: {mirelleApiAddress: addr, containerPort: 0x10}\n"
      "  mirelleExporter: {replicaCountMax: 017}\n"
      "  prometheus: {args: {retention: 1d}}\n"
      "zo: {enabled: x, args: {enableWebhooks: false}, installer: {revision: r}}\n"
      "udca: {fluentd: {enabled: f}}\n"
      "virtualhosts: [{name: v, tlsMode: SIMPLE, connectTimeout: 0, additionalGateways: [g1, g2]}]\n"
      "imagePullSecrets: [{name: pull}]\n"
      "unknown: {deep: [1, {x: y}]}\n",
      "");
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_EQ(c->Namespace, "ns");
  EXPECT_EQ(c->OrganizationDefaults.KMSEncryptionKey, "top");
  EXPECT_EQ(c->Defaults.OrganizationDefaults.KMSEncryptionKey, "nested");
  EXPECT_EQ(c->Defaults.EnvironmentDefaults.CacheEncryptionKey, "cache");
  EXPECT_EQ(c->Runtime.Enabled, "true");
  EXPECT_EQ(c->MART.Enabled, "True");
  EXPECT_EQ(c->Logger.Enabled, "yes");
  const auto& restore = c->Cassandra.Restore;
  EXPECT_EQ(restore.CassandraBackup.Component.Enabled, "on");
  EXPECT_EQ(restore.CassandraBackup.Component.Image.URL, "img");
  EXPECT_EQ(restore.CassandraBackup.Schedule, "daily");
  EXPECT_EQ(restore.CassandraBackup.Server, "srv");
  EXPECT_EQ(restore.SnapshotTimestamp, "20240101");
  EXPECT_EQ(c->Cassandra.Component.Storage->Class, "slow");
  EXPECT_FALSE(c->Cassandra.Component.Storage->Capacity.has_value());
  EXPECT_EQ(c->Metrics.Component.Enabled, "true");
  EXPECT_EQ(c->Metrics.Mirelle.MirelleAPIAddress, "addr");
  EXPECT_EQ(c->Metrics.Mirelle.ContainerPort, 16);
  EXPECT_EQ(c->Metrics.MirelleExporter.ReplicaCountMax, 15);
  EXPECT_EQ(c->Metrics.Prometheus.Args.at("retention"), "1d");
  EXPECT_EQ(c->ZelvanOperator.Component.Enabled, "x");
  EXPECT_EQ(c->ZelvanOperator.Args.EnableWebhooks, false);
  EXPECT_EQ(c->ZelvanOperator.Installer.Revision, "r");
  EXPECT_EQ(c->UDCA.Fluentd.Enabled, "f");
  ASSERT_EQ(c->Virtualhosts.size(), 1u);
  EXPECT_EQ(c->Virtualhosts[0].TLSmode.value, "SIMPLE");
  EXPECT_EQ(c->Virtualhosts[0].ConnectTimeout, 0);
  EXPECT_EQ(c->Virtualhosts[0].AdditionalGateways, (std::vector<std::string>{"g1", "g2"}));
  EXPECT_EQ(c->ImagePullSecrets.at(0).Name, "pull");
  EXPECT_FALSE(c->HTTPProxy.has_value());
  EXPECT_FALSE(c->ValidateServiceAccounts.has_value());
}

TEST_F(Load, OverrideMerge) {
  const std::string defaults =
      "namespace: prod\n"
      "validateServiceAccounts: true\n"
      "nodeSelector: {requiredForScheduling: true}\n"
      "httpProxy: {scheme: http, host: a, port: 8080}\n"
      "envs: [{name: e1}, {name: e2}]\n"
      "cassandra:\n"
      "  hostNetwork: true\n"
      "  replicaCount: 3\n"
      "  externalSeedHost: seed\n"
      "  envVars: {a: '0', b: '2'}\n"
      "  storage: {storageclass: fast, capacity: 1Gi}\n";
  struct Case {
    std::string name;
    std::string overrides;
    std::function<void(const Config&)> check;
  };
  const Case cases[] = {
      {"empty values never win",
       "namespace: ''\ncassandra: {replicaCount: 0, hostNetwork: false}\nnodeSelector: {requiredForScheduling: false}\n",
       [](const Config& c) {
         EXPECT_EQ(c.Namespace, "prod");
         EXPECT_EQ(c.Cassandra.ReplicaCount, 3);
         EXPECT_TRUE(c.Cassandra.HostNetwork);
         EXPECT_TRUE(c.NodeSelector.RequiredForScheduling);
       }},
      {"non-empty values win", "namespace: dev\ncassandra: {replicaCount: 5}\n",
       [](const Config& c) {
         EXPECT_EQ(c.Namespace, "dev");
         EXPECT_EQ(c.Cassandra.ReplicaCount, 5);
       }},
      {"present optionals win, false and empty too",
       "validateServiceAccounts: false\ncassandra: {externalSeedHost: ''}\n",
       [](const Config& c) {
         EXPECT_EQ(c.ValidateServiceAccounts, false);
         EXPECT_EQ(c.Cassandra.ExternalSeedHost, "");
       }},
      {"absent optionals keep the defaults", "validateServiceAccounts: ~\n",
       [](const Config& c) {
         EXPECT_EQ(c.ValidateServiceAccounts, true);
         EXPECT_EQ(c.Cassandra.ExternalSeedHost, "seed");
       }},
      {"an optional record is replaced whole", "httpProxy: {host: b}\ncassandra: {storage: {capacity: 2Gi}}\n",
       [](const Config& c) {
         ASSERT_TRUE(c.HTTPProxy.has_value());
         EXPECT_EQ(c.HTTPProxy->Host, "b");
         EXPECT_EQ(c.HTTPProxy->Scheme, "");
         EXPECT_EQ(c.HTTPProxy->Port, 0);
         EXPECT_FALSE(c.Cassandra.Component.Storage->Class.has_value());
         EXPECT_EQ(c.Cassandra.Component.Storage->Capacity, "2Gi");
       }},
      {"a non-empty list replaces the list", "envs: [{name: only}]\n",
       [](const Config& c) {
         ASSERT_EQ(c.Environments.size(), 1u);
         EXPECT_EQ(c.Environments[0].Name, "only");
       }},
      {"an empty list keeps the defaults", "envs: []\n",
       [](const Config& c) { EXPECT_EQ(c.Environments.size(), 2u); }},
      {"maps merge key by key, empty values included", "cassandra: {envVars: {a: '1', c: ''}}\nlogger: {envVars: {x: y}}\n",
       [](const Config& c) {
         EXPECT_EQ(c.Cassandra.Component.EnvVars, (StringMap{{"a", "1"}, {"b", "2"}, {"c", ""}}));
         EXPECT_EQ(c.Logger.EnvVars, (StringMap{{"x", "y"}}));
       }},
      {"fixed values cannot be overridden",
       "zelvanGroupID: '1000'\nzelvanUserID: '0'\nistioNamespace: i\ncertManagerNamespace: c\n"
       "zelvanControllerNamespace: z\nruntimeInstallDir: /tmp\n"
       "cassandra: {auth: {admin: {username: a, password: p}, ddl: {username: d}, dml: {username: m}}}\n",
       [](const Config& c) {
         EXPECT_EQ(c.ZelvanGroupID, "998");
         EXPECT_EQ(c.ZelvanUserID, "999");
         EXPECT_EQ(c.IstioNamespace, "istio-system");
         EXPECT_EQ(c.CertManagerNamespace, "cert-manager");
         EXPECT_EQ(c.ZelvanControllerNamespace, "zelvan-system");
         EXPECT_EQ(c.RuntimeInstallDir, "/opt/zelvan/zelvan-runtime");
         EXPECT_EQ(c.Cassandra.Auth.Admin.Username, "admin_user");
         EXPECT_EQ(c.Cassandra.Auth.Admin.Password, "p");
         EXPECT_EQ(c.Cassandra.Auth.DDL.Username, "ddl_user");
         EXPECT_EQ(c.Cassandra.Auth.DML.Username, "dml_user");
       }},
      {"a second document is ignored", "namespace: one\n---\nnamespace: two\n",
       [](const Config& c) { EXPECT_EQ(c.Namespace, "one"); }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto c = load(defaults, tc.overrides);
    ASSERT_TRUE(c.has_value()) << c.error().message;
    tc.check(*c);
  }
}

TEST_F(Load, ClusterName) {
  struct Case {
    std::string defaults, overrides, context, want;
    int calls;
  };
  const Case cases[] = {
      {"k8sCluster: {name: d}\n", "k8sCluster: {name: o}\n", "ctx", "o", 0},
      {"k8sCluster: {name: d}\n", "", "ctx", "ctx", 1},
      // The context is asked once, however many files leave the name to it.
      {"", "k8sCluster: {region: r}\n", "ctx", "ctx", 1},
      {"", "", "", "", 1},
      {"k8sCluster: {name: d}\n", "", "", "d", 1},
  };
  for (const auto& tc : cases) {
    context_ = tc.context;
    contextCalls_ = 0;
    auto c = load(tc.defaults, tc.overrides);
    ASSERT_TRUE(c.has_value()) << c.error().message;
    EXPECT_EQ(c->K8sCluster.Name, tc.want) << tc.defaults << "|" << tc.overrides;
    EXPECT_EQ(contextCalls_, tc.calls) << tc.defaults << "|" << tc.overrides;
  }
}

TEST_F(Load, BackupAndRestore) {
  struct Case {
    std::string defaults, overrides;
    bool ok;
  };
  const Case cases[] = {
      {"cassandra: {backup: {enabled: TRUE}, restore: {enabled: true}}\n", "", false},
      {"cassandra: {backup: {enabled: TRUE}}\n", "cassandra: {restore: {enabled: tRuE}}\n", false},
      {"cassandra: {backup: {enabled: yes}, restore: {enabled: true}}\n", "", true},
      {"cassandra: {backup: {enabled: true}}\n", "", true},
      {"cassandra: {backup: {enabled: 'true '}, restore: {enabled: true}}\n", "", true},
  };
  for (const auto& tc : cases) {
    auto c = load(tc.defaults, tc.overrides);
    EXPECT_EQ(c.has_value(), tc.ok) << tc.defaults << "|" << tc.overrides;
    if (!c) {
      EXPECT_EQ(c.error().message, "cassandra backup and restore cannot be enabled at the same time");
    }
  }
}

TEST_F(Load, Failures) {
  std::string missing = (dir_ / "nosuch.yaml").string();
  std::string other = (dir_ / "other.yaml").string();

  auto bothMissing = LoadConfigData(missing, other, context());
  ASSERT_FALSE(bothMissing.has_value());
  EXPECT_EQ(bothMissing.error().message,
            "unable to load default config values: unable to read file: open " + missing + ": no such file or directory");
  EXPECT_EQ(progressLines(), std::vector<std::string>{"Parsing file: " + missing + "\n"});

  progressLines().clear();
  std::string defaults = write("values.yaml", "namespace: a\n");
  auto overridesMissing = LoadConfigData(defaults, other, context());
  ASSERT_FALSE(overridesMissing.has_value());
  EXPECT_EQ(overridesMissing.error().message, "stat " + other + ": no such file or directory");
  EXPECT_EQ(progressLines(), std::vector<std::string>{"Parsing file: " + defaults + "\n"});

  fs::create_directory(dir_ / "adir");
  auto directory = LoadConfigData(defaults, (dir_ / "adir").string(), context());
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().message, "unable to read file: read " + (dir_ / "adir").string() + ": is a directory");

  // Every YAML message names the file it is about.
  const std::string d = (dir_ / "values.yaml").string() + ": ";
  const std::string o = (dir_ / "overrides.yaml").string() + ": ";
  struct Case {
    std::string defaults, overrides, want;
  };
  const Case cases[] = {
      {"a: b: c\n", "", "unable to load default config values: unable to parse yaml data: yaml: " + d + "line 1: mapping values are not allowed in this context"},
      {"", "cassandra:\n  replicaCount: three\n",
       "unable to parse yaml data: yaml: unmarshal errors:\n  " + o + "line 2: cannot unmarshal !!str `three` into int"},
      {"cassandra: {replicaCount: 2.5, hostNetwork: maybe}\nenvs: {}\n", "",
       "unable to load default config values: unable to parse yaml data: yaml: unmarshal errors:\n"
       "  " + d + "line 1: cannot unmarshal !!float `2.5` into int\n"
       "  " + d + "line 1: cannot unmarshal !!str `maybe` into bool\n"
       "  " + d + "line 2: cannot unmarshal !!map into []main.Environment"},
      {"", "[1, 2]\n", "unable to parse yaml data: yaml: unmarshal errors:\n  " + o + "line 1: cannot unmarshal !!seq into main.Config"},
      {"", std::string("\x7f" "ELF\x02\x01\x01\x00\x00", 9), "unable to parse yaml data: yaml: " + o + "control characters are not allowed"},
      // A value whose tag contradicts it is quoted only in part, as mismatches are: it may be a key.
      {"", "envs:\n  - name: test\n    kmsEncryptionKey: !!int c2VjcmV0LWttcy1rZXktMTIzNDU2\n",
       "unable to parse yaml data: yaml: " + o + "line 3: cannot decode !!str `c2VjcmV...` as a !!int"},
  };
  for (const auto& tc : cases) {
    auto c = load(tc.defaults, tc.overrides);
    ASSERT_FALSE(c.has_value()) << tc.want;
    EXPECT_EQ(c.error().message, tc.want);
  }
}

// Several overrides files: merged in order, later ones winning by the merge rules, each
// read and reported like the single one.
TEST_F(Load, LayeredOverrides) {
  std::string defaults = write("values.yaml",
                               "namespace: prod\nk8sCluster: {name: d}\ncassandra: {replicaCount: 3, hostNetwork: true}\n"
                               "envs: [{name: e1}, {name: e2}]\n");
  std::string base = write("base.yaml", "namespace: base\nk8sCluster: {name: base-cluster}\ncassandra: {replicaCount: 5}\n");
  std::string team = write("team.yaml", "namespace: team\ncassandra: {hostNetwork: false}\nenvs: [{name: only}]\n");
  auto c = LoadConfigData(ConfigSources{.defaults = defaults, .overrides = {base, team}}, context());
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_EQ(c->Namespace, "team");
  EXPECT_EQ(c->Cassandra.ReplicaCount, 5);
  EXPECT_TRUE(c->Cassandra.HostNetwork);  // false never wins a merge
  ASSERT_EQ(c->Environments.size(), 1u);
  // A later file that names no cluster does not hide the one an earlier file names.
  EXPECT_EQ(c->K8sCluster.Name, "base-cluster");
  EXPECT_EQ(contextCalls_, 0);
  EXPECT_EQ(progressLines(), (std::vector<std::string>{"Parsing file: " + defaults + "\n", "Parsing file: " + base + "\n",
                                                         "Parsing file: " + team + "\n"}));

  // The last file wins over the first; no file names a cluster: the current context, once.
  contextCalls_ = 0;
  std::string plain = write("plain.yaml", "namespace: plain\n");
  c = LoadConfigData(ConfigSources{.defaults = defaults, .overrides = {team, plain}}, context());
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_EQ(c->Namespace, "plain");
  EXPECT_EQ(c->K8sCluster.Name, "current-ctx");
  EXPECT_EQ(contextCalls_, 1);

  // A missing file fails the load before it is parsed; only a hint given is added.
  std::string missing = (dir_ / "missing.yaml").string();
  for (std::string hint : {"", "hint: do this"}) {
    progressLines().clear();
    c = LoadConfigData(ConfigSources{.defaults = defaults, .overrides = {base, missing, team}, .missingOverridesHint = hint},
                       context());
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().message, "stat " + missing + ": no such file or directory" + (hint.empty() ? "" : "\n" + hint));
    EXPECT_EQ(progressLines().size(), 2u);
  }
  // The hint is about a missing file only.
  fs::create_directory(dir_ / "adir");
  c = LoadConfigData(ConfigSources{.defaults = defaults, .overrides = {(dir_ / "adir").string()}, .missingOverridesHint = "hint"},
                     context());
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message.find("hint"), std::string::npos);
}

// A misspelt key in an overrides file is a warning naming file and line, never an error;
// keys of maps are data, and the defaults file is not the operator's to mend.
TEST_F(Load, UnknownKeysAreWarnedAbout) {
  std::string defaults = write("values.yaml", "namespce: x\n");
  std::string overrides = write("overrides.yaml",
                                "casandra:\n"
                                "  replicaCount: 5\n"
                                "cassandra:\n"
                                "  replicaCont: 3\n"
                                "  envVars: {anything: goes}\n"
                                "base: &b {polInterval: 1, name: e}\n"
                                "envs:\n"
                                "  - <<: *b\n"
                                "  - <<: *b\n"
                                "    pollInterval: 2\n");
  auto c = LoadConfigData(ConfigSources{.defaults = defaults, .overrides = {overrides}}, context());
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_EQ(c->Cassandra.Component.EnvVars.at("anything"), "goes");
  auto warning = [&](int line, const std::string& key) {
    return "warning: " + overrides + ": line " + std::to_string(line) + ": unknown key \"" + key + "\" is ignored\n";
  };
  EXPECT_EQ(progressLines(),
            (std::vector<std::string>{"Parsing file: " + defaults + "\n", "Parsing file: " + overrides + "\n",
                                      warning(1, "casandra"), warning(4, "replicaCont"), warning(6, "base"),
                                      warning(6, "polInterval")}));
}

TEST_F(Load, Settings) {
  const std::string defaults =
      "namespace: prod\n"
      "validateServiceAccounts: true\n"
      "envs: [{name: test}, {name: prod, pollInterval: 5}]\n"
      "virtualhosts: [{name: v, additionalGateways: [g]}]\n"
      "cassandra: {replicaCount: 3, hostNetwork: true, envVars: {a: '0'}}\n";
  struct Case {
    std::vector<std::string> settings;
    std::function<void(const Config&)> check;
  };
  const Case cases[] = {
      {{"cassandra.replicaCount=5", "namespace=dev", "namespace=qa"},
       [](const Config& c) {
         EXPECT_EQ(c.Cassandra.ReplicaCount, 5);
         EXPECT_EQ(c.Namespace, "qa");  // in order: the last wins
       }},
      // Set, not merged: false, 0 and empty take effect.
      {{"cassandra.hostNetwork=false", "validateServiceAccounts=no", "cassandra.replicaCount=0", "namespace="},
       [](const Config& c) {
         EXPECT_FALSE(c.Cassandra.HostNetwork);
         EXPECT_EQ(c.ValidateServiceAccounts, false);
         EXPECT_EQ(c.Cassandra.ReplicaCount, 0);
         EXPECT_EQ(c.Namespace, "");
       }},
      {{"envs[0].pollInterval=30", "envs[name=prod].pollInterval=0x10", "envs[name=prod].httpProxy.port=8080"},
       [](const Config& c) {
         EXPECT_EQ(c.Environments.at(0).PollInterval, 30);
         EXPECT_EQ(c.Environments.at(1).PollInterval, 16);
         ASSERT_TRUE(c.Environments.at(1).HTTPProxy.has_value());  // an absent record is made
         EXPECT_EQ(c.Environments.at(1).HTTPProxy->Port, 8080);
       }},
      // Inline records' keys, map entries (the rest of the path is the key), text read as YAML.
      {{"cassandra.enabled=true", "cassandra.envVars.JAVA_OPTS=-Xmx1g", "metrics.prometheus.args.storage.tsdb=1d",
        "virtualhosts[0].additionalGateways[0]='quoted'", "virtualhosts[name=v].tlsMode=SIMPLE"},
       [](const Config& c) {
         EXPECT_EQ(c.Cassandra.Component.Enabled, "true");
         EXPECT_EQ(c.Cassandra.Component.EnvVars, (StringMap{{"a", "0"}, {"JAVA_OPTS", "-Xmx1g"}}));
         EXPECT_EQ(c.Metrics.Prometheus.Args.at("storage.tsdb"), "1d");
         EXPECT_EQ(c.Virtualhosts.at(0).AdditionalGateways, std::vector<std::string>{"quoted"});
         EXPECT_EQ(c.Virtualhosts.at(0).TLSmode.value, "SIMPLE");
       }},
      // The fixed values are set after the settings.
      {{"zelvanGroupID=5", "k8sCluster.name=set"},
       [](const Config& c) {
         EXPECT_EQ(c.ZelvanGroupID, "998");
         EXPECT_EQ(c.K8sCluster.Name, "set");
       }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(testing::PrintToString(tc.settings));
    auto c = LoadConfigData(ConfigSources{.defaults = write("values.yaml", defaults),
                                          .overrides = {write("overrides.yaml", "")},
                                          .settings = tc.settings},
                            context());
    ASSERT_TRUE(c.has_value()) << c.error().message;
    tc.check(*c);
  }
}

TEST_F(Load, SettingsThatCannotBeApplied) {
  Config config;
  config.Environments = {Environment{.Name = "test"}, Environment{.Name = "prod"}};
  const std::pair<std::string, std::string> cases[] = {
      {"casandra.replicaCount=5", "--set casandra.replicaCount: unknown key \"casandra\""},
      {"cassandra.replicaCont=5", "--set cassandra.replicaCont: unknown key \"cassandra.replicaCont\""},
      {"cassandra.replicaCount=five",
       "unable to parse yaml data: yaml: unmarshal errors:\n  --set cassandra.replicaCount: cannot unmarshal !!str "
       "`five` into int"},
      {"envs=x", "unable to parse yaml data: yaml: unmarshal errors:\n  --set envs: cannot unmarshal !!str `x` into "
                 "[]main.Environment"},
      {"namespace=a: b: c",
       "unable to parse yaml data: yaml: --set namespace: line 1: mapping values are not allowed in this context"},
      {"envs[2].pollInterval=30",
       "--set envs[2].pollInterval: \"envs[2]\": index out of range, \"envs\" has 2 entries"},
      {"envs[name=nosuch].pollInterval=30",
       "--set envs[name=nosuch].pollInterval: \"envs[name=nosuch]\": no such entry, \"envs\" has test, prod"},
      {"envs[region=x].pollInterval=30",
       "--set envs[region=x].pollInterval: \"envs[region=x]\": the entries of \"envs\" have no text key \"region\""},
      {"virtualhosts[0].name=x", "--set virtualhosts[0].name: \"virtualhosts[0]\": index out of range, \"virtualhosts\" "
                                 "has 0 entries"},
      {"envs[-1].name=x", "--set envs[-1].name: \"envs[-1]\": want an index or KEY=VALUE between [ and ]"},
      {"envs[0.name=x", "--set envs[0.name: missing ] after \"envs\""},
      {"namespace.x=1", "--set namespace.x: \"namespace\" has no keys"},
      {"cassandra[0]=1", "--set cassandra[0]: \"cassandra\" has no entries"},
      {"cassandra..x=1", "--set cassandra..x: missing key after \"cassandra.\""},
      {"cassandra.envVars.=1", "--set cassandra.envVars.: missing key after \"cassandra.envVars\""},
      {"namespace", "--set namespace: want PATH=VALUE"},
      // A ':' typed for the '=' leaves the value out as well.
      {"cassandra.auth.admin.password:s3cret-value", "--set cassandra.auth.admin.password: want PATH=VALUE"},
      {"password:s3cret:more", "--set password: want PATH=VALUE"},
      {":s3cret-value", "--set: want PATH=VALUE"},
      {"=5", "--set: want PATH=VALUE, the path is empty"},
      // The value never appears in a message about the path: it may be a password.
      {"cassandra.auth.admin.passwrd=s3cret-value", "--set cassandra.auth.admin.passwrd: unknown key "
                                                    "\"cassandra.auth.admin.passwrd\""},
  };
  for (const auto& [setting, want] : cases) {
    Config copy = config;
    auto st = ApplySetting(copy, setting);
    ASSERT_FALSE(st.has_value()) << setting;
    EXPECT_EQ(st.error().message, want);
  }
}

TEST_F(Load, UnreadableOverrides) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::string defaults = write("values.yaml", "");
  std::string locked = write("locked.yaml", "namespace: a\n");
  ::chmod(locked.c_str(), 0);
  auto c = LoadConfigData(defaults, locked, context());
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message, "unable to read file: open " + locked + ": permission denied");
}

TEST_F(Load, HugeFileIsRefusedBeforeReading) {
  std::string big = (dir_ / "big.yaml").string();
  {
    std::ofstream out(big);
    out << "namespace: a\n";
  }
  fs::resize_file(big, 100u << 20);  // sparse: costs no disk
  auto c = LoadConfigData(big, big, context());
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message, "unable to load default config values: unable to read file: read " + big +
                                   ": file is larger than the limit of 8388608 bytes");
}

// A named pipe would block the load until someone writes to it, a device would feed it
// without end: both are refused before anything is read.
TEST_F(Load, OnlyRegularFilesAreRead) {
  alarm(20);  // a load that waits fails the test instead of hanging it
  std::string defaults = write("values.yaml", "namespace: a\n");
  std::string fifo = (dir_ / "fifo.yaml").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string link = (dir_ / "link.yaml").string();
  fs::create_symlink(defaults, link);

  auto c = LoadConfigData(defaults, fifo, context());
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message, "unable to read file: read " + fifo + ": not a regular file (named pipe)");

  c = LoadConfigData("/dev/zero", defaults, context());
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message,
            "unable to load default config values: unable to read file: read /dev/zero: not a regular file "
            "(character device)");

  c = LoadConfigData(defaults, link, context());
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_EQ(c->Namespace, "a");
  alarm(0);
}

}  // namespace
}  // namespace util
