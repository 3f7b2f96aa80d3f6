// The flags each handler reads, on whole command lines, with the handlers replaced by
// recorders that print what they read in the order of reading.
#include "cmd/root.h"

#include <gtest/gtest.h>

#include "cmd/apply/apply.h"
#include "cmd/init/init.h"
#include "cmd/checkready/checkready.h"
#include "cmd/encode/encode.h"
#include "cmd/flags.h"
#include "replaced_handlers.h"
#include "cmd/template/template.h"
#include "util/log/logging.h"

namespace {

std::string b(bool v) { return v ? "true" : "false"; }

template <class T, class Show>
std::string either(const errors::Result<T>& r, Show show) {
  return r ? show(*r) : "error: " + r.error().message;
}

std::string showInit(const cmd::InitFlags& f) {
  return "init file=" + f.overrides + " dry-run=" + f.dryRun.text + " print-yaml=" + b(f.printYaml) +
         " verbose=" + b(f.verbose);
}
std::string showComponents(const cmd::ComponentFlags& f) {
  const cmd::Selection& s = f.selection;
  return "file=" + f.overrides + " verbose=" + b(f.verbose) + " org=" + b(s.org) + " env=" + s.env +
         " datastore=" + b(s.datastore) + " telemetry=" + b(s.telemetry) + " all-envs=" + b(s.allEnvs);
}
std::string showApply(const cmd::ComponentFlags& f) {
  return "apply " + showComponents(f) + " dry-run=" + f.dryRun.text + " print-yaml=" + b(f.printYaml) +
         " settings=" + f.selection.settings;
}
std::string showDelete(const cmd::ComponentFlags& f, bool all) {
  return "delete " + showComponents(f) + " print-yaml=" + b(f.printYaml) + " settings=" + f.selection.settings +
         " all=" + b(all) + " dry-run=" + f.dryRun.text;
}
std::string showEncode(const cmd::EncodeFlags& f) {
  return "encode verbose=" + b(f.verbose) + " org=" + f.org + " env=" + f.env;
}

struct Run {
  int status;
  std::string read, err;
};

// What the handler of the command word read, then its positional words.
std::string readFlags(cli::Command& self, const std::vector<std::string>& args) {
  const std::string name = self.Name();
  std::string read;
  if (name == "init") read = either(cmd::ReadInitFlags(self), showInit);
  if (name == "apply") read = either(cmd::ReadComponentFlags(self, cmd::DryRunCheck::kOnRead), showApply);
  if (name == "delete") {
    read = either(cmd::ReadComponentFlags(self, cmd::DryRunCheck::kByKubectl),
                  [&](const cmd::ComponentFlags& f) { return showDelete(f, cmd::OptionalBool(self, "all")); });
  }
  if (name == "template") {
    read = either(cmd::ReadTemplateFlags(self), [](const cmd::TemplateFlags& f) {
      return "template " + showComponents(f.components) + " dry-run=" + f.components.dryRun.text;
    });
  }
  if (name == "encode") read = either(cmd::ReadEncodeFlags(self), showEncode);
  if (name == "check-ready") {
    auto f = cmd::ReadCheckReadyFlags(self);
    read = "check-ready file=" + f.overrides + " verbose=" + b(f.verbose) +
           " format=" + self.GetString("format").value_or("?");
  }
  for (auto& w : args) read += " [" + w + "]";
  return read;
}

Run run(const std::vector<std::string>& args) {
  std::string read;
  auto r = cmd::RunWithHandler(args, [&](cli::Command& self, const std::vector<std::string>& a) -> errors::Status {
    read = readFlags(self, a);
    return {};
  });
  return {r.status, read, r.err};
}

struct Case {
  std::vector<std::string> args;
  std::string read;
};

// Each command line runs its handler, which reads what the case says.
void expectReads(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(r.read, c.read) << testing::PrintToString(c.args);
  }
}

TEST(Handlers, ReadTheDefinitionInForce) {
  expectReads({
      {{"init"}, "init file=overrides.yaml dry-run= print-yaml=false verbose=false"},
      {{"init", "--dry-run=client", "-f", "o.yaml", "--print-yaml"},
       "init file=o.yaml dry-run=client print-yaml=true verbose=false"},
      {{"apply", "x", "y"},
       "apply file=overrides.yaml verbose=false org=false env= datastore=false telemetry=false all-envs=false "
       "dry-run= print-yaml=false settings= [x] [y]"},
      // --org is a switch on apply and delete: the next word stays positional.
      {{"apply", "--org", "word", "--env", "test", "-s", "virtualhosts"},
       "apply file=overrides.yaml verbose=false org=true env=test datastore=false telemetry=false "
       "all-envs=false dry-run= print-yaml=false settings=virtualhosts [word]"},
      {{"apply", "--org=false", "--datastore=false", "--telemetry", "--all-envs"},
       "apply file=overrides.yaml verbose=false org=false env= datastore=false telemetry=true all-envs=true "
       "dry-run= print-yaml=false settings="},
      // Before the command word the root's text --org takes the word; apply's switch then
      // sets true and the word is positional.
      {{"--org", "x", "apply"},
       "apply file=overrides.yaml verbose=false org=true env= datastore=false telemetry=false all-envs=false "
       "dry-run= print-yaml=false settings= [x]"},
      {{"-fx", "apply"},
       "apply file=x verbose=false org=false env= datastore=false telemetry=false all-envs=false dry-run= "
       "print-yaml=false settings="},
      {{"-f=x", "delete", "--all", "--dry-run", "server"},
       "delete file=x verbose=false org=false env= datastore=false telemetry=false all-envs=false "
       "print-yaml=false settings= all=true dry-run=server"},
      {{"--file-override-config=x", "delete", "--org", "--env=e"},
       "delete file=x verbose=false org=true env=e datastore=false telemetry=false all-envs=false "
       "print-yaml=false settings= all=false dry-run="},
      // --org is a text on encode.
      {{"encode", "--org", "word"}, "encode verbose=false org=word env="},
      {{"encode", "--org=abc", "--env", "test"}, "encode verbose=false org=abc env=test"},
      {{"check-ready", "--format", "junit"}, "check-ready file=overrides.yaml verbose=false format=junit"},
      {{"check-ready", "-f", "o.yaml"}, "check-ready file=o.yaml verbose=false format="},
  });
}

// apply refuses a wrong dry-run mode before it looks at --concurrency, and template refuses it
// too; delete leaves the mode to kubectl.
TEST(Handlers, DryRunModeCheckedWhereItIsRead) {
  const std::string mode = "error: Invalid dry-run value (bogus). Must be \"none\", \"server\", or \"client\".";
  const std::string concurrency =
      "error: invalid argument \"0\" for \"--concurrency\" flag: must be a whole number from 1 to 1000";
  expectReads({
      {{"apply", "--dry-run=bogus", "--concurrency=0"}, mode},
      {{"template", "--dry-run=bogus"}, mode},
      {{"delete", "--dry-run=bogus", "--concurrency=0"}, concurrency},
      {{"delete", "--dry-run=bogus"},
       "delete file=overrides.yaml verbose=false org=false env= datastore=false telemetry=false all-envs=false "
       "print-yaml=false settings= all=false dry-run=bogus"},
      {{"apply", "--concurrency=0"}, concurrency},
  });
}

TEST(Handlers, VerboseTurnsOnTheDebugLog) {
  zlog::SetVerbose(false);
  auto r = run({"encode", "--verbose"});
  EXPECT_EQ(r.read, "encode verbose=true org= env=");
  EXPECT_TRUE(zlog::Verbose());
  zlog::SetVerbose(false);
}

TEST(Handlers, FlagErrorsStopBeforeAnyHandler) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"apply", "--org=maybe"},
       "Error: invalid argument \"maybe\" for \"--org\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax\n"},
      {{"check-ready", "--all"}, "Error: unknown flag: --all\n"},
      {{"encode", "--org"}, "Error: flag needs an argument: --org\n"},
      {{"version", "--bogus"}, "Error: unknown flag: --bogus\n"},
  };
  for (const auto& [args, err] : cases) {
    auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.read, "");
  }
}

}  // namespace
