// The command line as an operator meets it. Expected texts were taken from the reference
// command-line tool; help texts too long to inline are kept in testdata/.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "run_binary.h"

namespace {

using binary_test::ReadFile;
using binary_test::Options;

std::string golden(const std::string& name) { return ReadFile("testdata/" + name); }

struct Case {
  std::vector<std::string> args;
  std::string out;  // "@name" reads testdata/name
  std::string err;
  int status;
};

std::string expand(const std::string& s) { return s.starts_with("@") ? golden(s.substr(1)) : s; }

TEST(Binary, HelpUsageAndParserMessages) {
  const std::string rootUsage = golden("root_help.txt").substr(golden("root_help.txt").find("Usage:"));
  const Case cases[] = {
      {{}, "@root_help.txt", "", 0},
      {{"--verbose"}, "@root_help.txt", "", 0},
      {{"-f", "x", "--dry-run=client"}, "@root_help.txt", "", 0},
      {{"help"}, "@root_help.txt", "", 0},
      {{"--", "apply"}, "@root_help.txt", "", 0},
      {{"apply", "--help"}, "@apply_help.txt", "", 0},
      {{"-h", "apply"}, "@apply_help.txt", "", 0},
      {{"help", "apply", "extra"}, "@apply_help.txt", "", 0},
      {{"init", "-h"}, "@init_help.txt", "", 0},
      {{"delete", "--help"}, "@delete_help.txt", "", 0},
      {{"diff", "--help"}, "@diff_help.txt", "", 0},
      {{"version", "--help"}, "@version_help.txt", "", 0},
      {{"encode", "--help"}, "@encode_help.txt", "", 0},
      {{"schema", "--help"}, "@schema_help.txt", "", 0},
      {{"help", "help"}, "@help_help.txt", "", 0},
      // --format is hidden from the help of check-ready.
      {{"check-ready", "--help"}, "@check_ready_help.txt", "", 0},
      {{"check-ready", "--format", "junit", "--help"}, "@check_ready_help.txt", "", 0},
      {{"help", "nosuch"}, "", "@help_nosuch.stderr", 0},
      {{"help", ""}, "", "Unknown help topic [``]\n" + rootUsage, 0},
      {{"help", "a b", "x`y"}, "", "Unknown help topic [`a b` \"x`y\"]\n" + rootUsage, 0},
      {{"aply"},
       "",
       "Error: unknown command \"aply\" for \"zelvanctl\"\n\nDid you mean this?\n\tapply\n\n"
       "Run 'zelvanctl --help' for usage.\n",
       1},
      {{"chek-ready", "apply"},
       "",
       "Error: unknown command \"chek-ready\" for \"zelvanctl\"\n\nDid you mean this?\n\tcheck-ready\n\n"
       "Run 'zelvanctl --help' for usage.\n",
       1},
      {{"Init"},
       "",
       "Error: unknown command \"Init\" for \"zelvanctl\"\n\nDid you mean this?\n\tinit\n\n"
       "Run 'zelvanctl --help' for usage.\n",
       1},
      {{"hlp"}, "", "Error: unknown command \"hlp\" for \"zelvanctl\"\nRun 'zelvanctl --help' for usage.\n", 1},
      {{"completion"},
       "",
       "Error: unknown command \"completion\" for \"zelvanctl\"\nRun 'zelvanctl --help' for usage.\n",
       1},
      {{""},
       "",
       "Error: unknown command \"\" for \"zelvanctl\"\n\nDid you mean this?\n\tinit\n\tapply\n\tdiff\n\tdelete\n"
       "\tversion\n\tcheck-ready\n\tencode\n\ttemplate\n\tstatus\n\thistory\n\trollback\n\tschema\n\nRun 'zelvanctl --help' for usage.\n",
       1},
      {{"version", "--bogus"}, "", "Error: unknown flag: --bogus\n", 1},
      {{"--all", "delete"}, "", "Error: unknown flag: --all\n", 1},
      {{"-x"}, "", "Error: unknown shorthand flag: 'x' in -x\n", 1},
      {{"apply", "-\xff"}, "", "Error: unknown shorthand flag: '\xc3\xbf' in -\xff\n", 1},
      {{"apply", "--env"}, "", "Error: flag needs an argument: --env\n", 1},
      {{"-f"}, "", "Error: flag needs an argument: 'f' in -f\n", 1},
      {{"--verbose=maybe"},
       "",
       "Error: invalid argument \"maybe\" for \"--verbose\" flag: strconv.ParseBool: parsing \"maybe\": invalid "
       "syntax\n",
       1},
      {{"-h=maybe"},
       "",
       "Error: invalid argument \"maybe\" for \"-h, --help\" flag: strconv.ParseBool: parsing \"maybe\": invalid "
       "syntax\n",
       1},
      {{"apply", "--org=maybe"},
       "",
       "Error: invalid argument \"maybe\" for \"--org\" flag: strconv.ParseBool: parsing \"maybe\": invalid "
       "syntax\n",
       1},
      {{"---x"}, "", "Error: bad flag syntax: ---x\n", 1},
      {{"--=x"}, "", "Error: bad flag syntax: --=x\n", 1},
  };
  for (const auto& c : cases) {
    auto o = binary_test::Run(c.args);
    EXPECT_EQ(o.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(o.out, expand(c.out)) << testing::PrintToString(c.args);
    EXPECT_EQ(o.err, expand(c.err)) << testing::PrintToString(c.args);
  }
}

TEST(Binary, HandlersRunDespiteExtraWords) {
  // Whatever the handler then does (here, without kubectl or files, it fails), the parser
  // accepted the line: the failure is one closing "Error:" line that is not a parser message.
  const std::vector<std::string> lines[] = {
      {"apply", "x", "y"},
      {"apply", "--org", "word"},
      {"apply", "--org=false", "--datastore=false"},
      {"check-ready", "--format", "junit"},
      {"delete", "--all", "extra"},
  };
  char dir[] = "/tmp/zelvan-cli-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const auto& args : lines) {
    auto o = binary_test::Run(args, Options{.workdir = dir, .env = {{"PATH", dir}}, .input = ""});
    EXPECT_EQ(o.out, "") << testing::PrintToString(args);
    ASSERT_EQ(o.status, 1) << testing::PrintToString(args);
    auto last = o.err.rfind('\n', o.err.size() - 2);
    last = last == std::string::npos ? 0 : last + 1;
    EXPECT_EQ(o.err.find("Error: "), last) << o.err;
    EXPECT_TRUE(o.err.ends_with("\n")) << o.err;
    for (const char* parserWords : {"unknown command", "unknown flag", "flag needs", "invalid argument"})
      EXPECT_EQ(o.err.find(parserWords), std::string::npos) << o.err;
  }
  rmdir(dir);
}

// What the configuration files hold stays out of messages, and what is not a file is not
// read: the load fails with one line naming the file and the reason.
TEST(Binary, ConfigurationFilesThatCannotBeUsed) {
  char dir[] = "/tmp/zelvan-cli-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string root = dir;
  mkdir((root + "/config").c_str(), 0700);
  auto write = [&](const std::string& rel, const std::string& text) {
    FILE* f = fopen((root + "/" + rel).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
  };
  write("config/values.yaml", "namespace: zelvan\n");
  const std::string key = "c2VjcmV0LWttcy1rZXktMTIzNDU2";
  write("tagged.yaml", "envs:\n  - name: test\n    kmsEncryptionKey: !!int " + key + "\n");
  write("mismatch.yaml", "cassandra:\n  replicaCount: three\n");
  // YAML errors name the file they are about, beside the line.
  const std::pair<std::string, std::string> cases[] = {
      {"tagged.yaml", "unable to parse yaml data: yaml: tagged.yaml: line 3: cannot decode !!str `c2VjcmV...` as a !!int"},
      {"mismatch.yaml",
       "unable to parse yaml data: yaml: unmarshal errors:\n  mismatch.yaml: line 2: cannot unmarshal !!str `three` into "
       "int"},
      {"/dev/zero", "unable to read file: read /dev/zero: not a regular file (character device)"},
  };
  for (const auto& [overrides, message] : cases) {
    // No kubectl on the search path: the cluster name stays empty and nothing else runs.
    auto o = binary_test::Run({"check-ready", "-f", overrides}, Options{.workdir = root, .env = {{"PATH", root}}});
    EXPECT_EQ(o.status, 1) << overrides;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Parsing file: config/values.yaml\nParsing file: " + overrides +
                         "\nError: unable to load configuration: " + message + "\n");
    EXPECT_EQ(o.err.find(key), std::string::npos);
  }
  std::filesystem::remove_all(root);
}

// A key the schema does not know is a warning with file and line; the load goes on.
TEST(Binary, UnknownKeyInOverridesIsAWarning) {
  char dir[] = "/tmp/zelvan-cli-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string root = dir;
  std::filesystem::create_directory(root + "/config");
  std::ofstream(root + "/config/values.yaml") << "namespace: zelvan\nnamespce: shipped\n";
  std::ofstream(root + "/misspelt.yaml") << "namespace: zelvan\ncasandra:\n  replicaCount: 5\n";
  auto o = binary_test::Run({"check-ready", "-f", "misspelt.yaml"}, Options{.workdir = root, .env = {{"PATH", root}}});
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(o.err.starts_with("Parsing file: config/values.yaml\nParsing file: misspelt.yaml\n"
                                "warning: misspelt.yaml: line 2: unknown key \"casandra\" is ignored\n"))
      << o.err;
  EXPECT_EQ(o.err.find("unable to load configuration"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("namespce"), std::string::npos) << o.err;
  std::filesystem::remove_all(root);
}

TEST(Binary, Encode) {
  const Case cases[] = {
      {{"encode", "--org", "abc"},
       "",
       "List of ZelvanDeployments are:\n  zelvan-connect-agent-abc-ba7816b\n  zelvan-mart-abc-ba7816b\n"
       "  zelvan-watcher-abc-ba7816b\n",
       0},
      {{"encode", "--org=abc", "--env", "test"},
       "",
       "  zelvan-runtime-abc-test-a716f9e\n  zelvan-synchronizer-abc-test-a716f9e\n  zelvan-udca-abc-test-a716f9e\n",
       0},
      // Names keep 15 bytes; the digest covers the whole name.
      {{"encode", "--org", "abcdefghijklmnopqrst", "--verbose"},
       "",
       "List of ZelvanDeployments are:\n  zelvan-connect-agent-abcdefghijklmno-dd65eea\n"
       "  zelvan-mart-abcdefghijklmno-dd65eea\n  zelvan-watcher-abcdefghijklmno-dd65eea\n",
       0},
      {{"encode"}, "", "", 0},
      {{"encode", "--env", "test"}, "", "Error: please provide an org name using --org option\n", 1},
  };
  for (const auto& c : cases) {
    auto o = binary_test::Run(c.args);
    EXPECT_EQ(o.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(o.out, c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(o.err, c.err) << testing::PrintToString(c.args);
  }
}

TEST(Binary, VersionPrintsFiveBuildLines) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"version"}, {"version", "extra", "--verbose"}}) {
    auto o = binary_test::Run(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    std::regex lines(
        "Version: " ZELVAN_VERSION
        "\nCommit: ([0-9a-f]{7}|unknown)\nBuild ID: [A-Za-z0-9._-]+\n"
        "Build Time: [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\nCompiler: (g|clang)\\+\\+ [0-9.]+\n");
    EXPECT_TRUE(std::regex_match(o.out, lines)) << o.out;
  }
}

// The schema an editor reads is the one shipped beside the example, needs no configuration
// (it runs in a directory without one), and an output that cannot be written is an error.
TEST(Binary, SchemaPrintsTheShippedSchema) {
  auto o = binary_test::Run({"schema"}, Options{.workdir = "/"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, ReadFile("../../examples/overrides.schema.json"));

  auto full = binary_test::Run({"schema"}, Options{.stdoutFile = "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "Error: unable to write the schema to standard output\n");
}

}  // namespace
