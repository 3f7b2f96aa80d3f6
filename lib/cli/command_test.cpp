#include "cli/command.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <streambuf>

#include "strfmt/strfmt.h"

namespace {

// A small tree with the shapes that matter: persistent flags with and without shorthands,
// a local flag shadowing a persistent one with another type, a hidden flag, a failing handler.
struct Tree {
  std::unique_ptr<cli::Command> root;
  std::ostringstream out, err;
  std::string ran;  // which handler ran, its flags as read and its arguments
  int status = -1;

  Tree() {
    root = std::make_unique<cli::Command>("tool", "tool does things.");
    root->AddPersistentBoolFlag("verbose", "", false, "talk more");
    root->AddPersistentTextFlag("file", "f", "a.yaml", "file to read");
    root->AddPersistentTextFlag("name", "", "", "a name");
    root->AddPersistentTextFlag("settings", "s", "", "settings; only `mode` is known");
    auto record = [this](cli::Command& c, const std::vector<std::string>& args) -> errors::Status {
      ran = c.Name();
      if (auto f = c.GetString("file")) ran += " file=" + *f;
      if (auto v = c.GetBool("verbose"); v && *v) ran += " verbose";
      if (auto n = c.GetBool("name")) ran += std::string(" name=") + (*n ? "true" : "false");
      if (auto n = c.GetString("name")) ran += " name=" + *n;
      if (auto s = c.GetString("settings"); s && !s->empty()) ran += " settings=" + *s;
      if (auto d = c.GetString("dry"); d && !d->empty()) ran += " dry=" + *d;
      if (auto f = c.GetString("format"); f && !f->empty()) ran += " format=" + *f;
      for (auto& a : args) ran += " [" + a + "]";
      return {};
    };
    auto& run = root->AddCommand(std::make_unique<cli::Command>("run", "runs it", "Runs it.\n\n  ", record));
    run.AddBoolFlag("name", "", false, "use the name");
    run.AddTextFlag("dry", "", "", "dry mode");
    auto& show = root->AddCommand(std::make_unique<cli::Command>("show", "shows it", "", record));
    show.AddTextFlag("format", "", "", "output format");
    show.MarkHidden("format");
    root->AddCommand(std::make_unique<cli::Command>(
        "fail", "fails", "", [](cli::Command&, const std::vector<std::string>&) -> errors::Status {
          return errors::Fail("unable to do it: boom");
        }));
    root->SetOutput(&out, &err);
  }

  void Run(std::vector<std::string> args) { status = cli::Execute(*root, args); }
};

// All that a command line leaves behind on a fresh tree, compared at once.
struct Outcome {
  int status;
  std::string ran, out, err;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "status " << o.status << ", ran " << testing::PrintToString(o.ran) << ", out "
      << testing::PrintToString(o.out) << ", err " << testing::PrintToString(o.err);
}

Outcome outcome(const std::vector<std::string>& args) {
  Tree t;
  t.Run(args);
  return {t.status, t.ran, t.out.str(), t.err.str()};
}

// A command line and the one text it must leave behind.
struct LineCase {
  std::vector<std::string> args;
  std::string want;
};

TEST(Execute, SelectsCommandAndParsesFlags) {
  const LineCase cases[] = {
      {{"run"}, "run file=a.yaml name=false"},
      {{"run", "x", "y"}, "run file=a.yaml name=false [x] [y]"},
      // The value forms of a text flag with a shorthand.
      {{"run", "-f", "x"}, "run file=x name=false"},
      {{"run", "-fx"}, "run file=x name=false"},
      {{"run", "-f=x"}, "run file=x name=false"},
      {{"run", "--file=x"}, "run file=x name=false"},
      {{"run", "--file", "x"}, "run file=x name=false"},
      {{"run", "-f="}, "run file== name=false"},
      {{"run", "--file="}, "run file= name=false"},
      // A boolean never takes the next word; only "=" sets it false.
      {{"run", "--name", "word"}, "run file=a.yaml name=true [word]"},
      {{"run", "--name=false", "--verbose=0"}, "run file=a.yaml name=false"},
      {{"run", "--verbose=T"}, "run file=a.yaml verbose name=false"},
      // On show the persistent text --name is in force, so it takes the next word.
      {{"show", "--name", "word"}, "show file=a.yaml name=word"},
      // Persistent flags may stand before the command word; the value of a text flag is
      // not a command word, even when it names one.
      {{"-f", "x", "run"}, "run file=x name=false"},
      {{"--verbose", "run"}, "run file=a.yaml verbose name=false"},
      {{"--name", "show", "run"}, "run file=a.yaml name=true [show]"},
      {{"--file", "run", "show"}, "show file=run name="},
      // Unknown to the root, --dry is assumed to take a value; run then knows it.
      {{"--dry", "x", "run"}, "run file=a.yaml name=false dry=x"},
      // "--" ends flags; what follows is positional.
      {{"run", "--", "--bogus", "-f"}, "run file=a.yaml name=false [--bogus] [-f]"},
      {{"run", "-", ""}, "run file=a.yaml name=false [-] []"},
      // Grouped shorthands, the last one taking the rest of the word.
      {{"run", "-sfx"}, "run file=a.yaml name=false settings=fx"},
      {{"run", "--dry", "client", "-s", "mode"}, "run file=a.yaml name=false settings=mode dry=client"},
      // Hidden flags are accepted.
      {{"show", "--format", "junit"}, "show file=a.yaml name= format=junit"},
      {{"run", "--help=false"}, "run file=a.yaml name=false"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.args), (Outcome{0, c.want, "", ""})) << testing::PrintToString(c.args);
}

TEST(Execute, FailuresPrintOneMessageAndReturnOne) {
  const LineCase cases[] = {
      {{"fail"}, "Error: unable to do it: boom\n"},
      {{"run", "--bogus"}, "Error: unknown flag: --bogus\n"},
      {{"run", "--bogus=1"}, "Error: unknown flag: --bogus\n"},
      {{"run", "-x"}, "Error: unknown shorthand flag: 'x' in -x\n"},
      {{"run", "-fx", "-vx"}, "Error: unknown shorthand flag: 'v' in -vx\n"},
      {{"run", "-\x01"}, "Error: unknown shorthand flag: '\\x01' in -\x01\n"},
      {{"run", "-\xff"}, "Error: unknown shorthand flag: '\xc3\xbf' in -\xff\n"},
      {{"run", "-\xad"}, "Error: unknown shorthand flag: '\\u00ad' in -\xad\n"},
      {{"run", "--dry"}, "Error: flag needs an argument: --dry\n"},
      {{"run", "-f"}, "Error: flag needs an argument: 'f' in -f\n"},
      {{"run", "--name", "-f"}, "Error: flag needs an argument: 'f' in -f\n"},
      {{"run", "--name=maybe"},
       "Error: invalid argument \"maybe\" for \"--name\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax\n"},
      {{"run", "-h=maybe"},
       "Error: invalid argument \"maybe\" for \"-h, --help\" flag: strconv.ParseBool: parsing \"maybe\": invalid "
       "syntax\n"},
      {{"run", "--verbose="},
       "Error: invalid argument \"\" for \"--verbose\" flag: strconv.ParseBool: parsing \"\": invalid syntax\n"},
      {{"run", "---x"}, "Error: bad flag syntax: ---x\n"},
      {{"run", "--=x"}, "Error: bad flag syntax: --=x\n"},
      // A flag local to one command is unknown before the command word: it is taken to
      // have a value, so the command word is lost.
      {{"--dry", "run"}, "Error: unknown flag: --dry\n"},
      {{"version", "--bogus"}, "Error: unknown command \"version\" for \"tool\"\nRun 'tool --help' for usage.\n"},
      {{"rn"}, "Error: unknown command \"rn\" for \"tool\"\n\nDid you mean this?\n\trun\n\nRun 'tool --help' for usage.\n"},
      // Suggestions keep the order in which commands were added; help is never suggested.
      {{""},
       "Error: unknown command \"\" for \"tool\"\n\nDid you mean this?\n\trun\n\tshow\n\tfail\n\nRun 'tool --help' for "
       "usage.\n"},
      {{"SH"}, "Error: unknown command \"SH\" for \"tool\"\n\nDid you mean this?\n\tshow\n\nRun 'tool --help' for usage.\n"},
      {{"hlp"}, "Error: unknown command \"hlp\" for \"tool\"\nRun 'tool --help' for usage.\n"},
      {{"xyzzy", "run"}, "Error: unknown command \"xyzzy\" for \"tool\"\nRun 'tool --help' for usage.\n"},
      {{"\xff"}, "Error: unknown command \"\\xff\" for \"tool\"\nRun 'tool --help' for usage.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.args), (Outcome{1, "", "", c.want})) << testing::PrintToString(c.args);
}

// A handler's error may choose the exit status; one without a message ends the run silently.
TEST(Execute, HandlersMayChooseTheExitStatus) {
  struct Case {
    errors::Status result;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {errors::ExitWith(2, "unable to diff: exit status 3"), 2, "Error: unable to diff: exit status 3\n"},
      {errors::ExitWith(1), 1, ""},
      {errors::Fail(""), 1, "Error: \n"},
      {errors::Errorf("wrapped: %v", errors::ExitWith(2, "inner").error()), 1, "Error: wrapped: inner\n"},
  };
  for (const auto& c : cases) {
    cli::Command root("tool", "tool does things.", "", [&c](cli::Command&, const std::vector<std::string>&) {
      return c.result;
    });
    std::ostringstream out, err;
    root.SetOutput(&out, &err);
    EXPECT_EQ(cli::Execute(root, {}), c.status) << c.err;
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(out.str(), "");
  }
}

// An output that takes nothing: each write fails as a full disk makes it fail. With room, it
// holds that many characters and fails only when they are flushed, as a buffered file does.
class FullOutput : public std::streambuf {
 public:
  explicit FullOutput(std::size_t room = 0) : room_(room, '\0') { setp(room_.data(), room_.data() + room_.size()); }

 protected:
  int_type overflow(int_type) override { return fail(traits_type::eof()); }
  int sync() override { return pptr() == pbase() ? 0 : fail(-1); }

 private:
  template <class T>
  T fail(T result) {
    errno = ENOSPC;
    return result;
  }
  std::string room_;
};

// Output that cannot be written is an error of its own, told once with its reason, unless the
// handler has failed with a message already; it ends with the command's failure status.
TEST(Execute, OutputThatCannotBeWrittenFailsTheRun) {
  using Handler = cli::Handler;
  auto writes = [](errors::Status result) -> Handler {
    return [result](cli::Command& c, const std::vector<std::string>&) {
      c.Out() << "some output\n";
      // Later calls change errno; the reason stays the write's.
      errno = ENOENT;
      return result;
    };
  };
  const Handler silent = [](cli::Command&, const std::vector<std::string>&) { return errors::Status{}; };
  const std::string full = "Error: unable to write standard output: no space left on device\n";
  struct Case {
    std::string name;
    Handler run;
    std::vector<std::string> args;
    std::size_t room;     // what the output holds before a flush
    int failureStatus;    // the command's
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"written at once", writes({}), {}, 0, 1, 1, full},
      {"only the flush fails", writes({}), {}, 64, 1, 1, full},
      {"the command's own status", writes({}), {}, 64, 2, 2, full},
      {"help text", writes({}), {"--help"}, 0, 1, 1, full},
      {"a silent failure gets the message", writes(errors::ExitWith(1)), {}, 64, 2, 2, full},
      {"a message stands", writes(errors::Fail("unable to do it")), {}, 64, 1, 1, "Error: unable to do it\n"},
      {"with the failure status", writes(errors::Fail("unable to do it")), {}, 64, 2, 2, "Error: unable to do it\n"},
      {"and its own status", writes(errors::ExitWith(3, "boom")), {}, 0, 2, 3, "Error: boom\n"},
      {"nothing written, nothing lost", silent, {}, 0, 2, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::Command root("tool", "tool does things.", "", c.run);
    root.SetFailureStatus(c.failureStatus);
    FullOutput buffer(c.room);
    std::ostream out(&buffer);
    std::ostringstream err;
    root.SetOutput(&out, &err);
    EXPECT_EQ(cli::Execute(root, c.args), c.status);
    EXPECT_EQ(err.str(), c.err);
  }
}

TEST(Execute, OutputIsFlushedAndKeptInOrder) {
  cli::Command root("tool", "tool does things.", "", [](cli::Command& c, const std::vector<std::string>&) {
    c.Out() << "a";
    c.Out().write("bc", 2);
    c.Out().put('d');
    return errors::Status{};
  });
  std::stringbuf inner;
  std::ostream out(&inner);
  std::ostringstream err;
  root.SetOutput(&out, &err);
  EXPECT_EQ(cli::Execute(root, {}), 0);
  EXPECT_EQ(inner.str(), "abcd");
  EXPECT_EQ(out.rdbuf(), &inner);
}

const char* const kRootUsage =
    "Usage:\n"
    "  tool [command]\n"
    "\n"
    "Available Commands:\n"
    "  fail        fails\n"
    "  help        Help about any command\n"
    "  run         runs it\n"
    "  show        shows it\n"
    "\n"
    "Flags:\n"
    "  -f, --file string     file to read (default \"a.yaml\")\n"
    "  -h, --help            help for tool\n"
    "      --name string     a name\n"
    "  -s, --settings mode   settings; only mode is known\n"
    "      --verbose         talk more\n"
    "\n"
    "Use \"tool [command] --help\" for more information about a command.\n";

const char* const kRunHelp =
    "Runs it.\n"
    "\n"
    "Usage:\n"
    "  tool run [flags]\n"
    "\n"
    "Flags:\n"
    "      --dry string   dry mode\n"
    "  -h, --help         help for run\n"
    "      --name         use the name\n"
    "\n"
    "Global Flags:\n"
    "  -f, --file string     file to read (default \"a.yaml\")\n"
    "  -s, --settings mode   settings; only mode is known\n"
    "      --verbose         talk more\n";

const char* const kShowHelp =
    "shows it\n"
    "\n"
    "Usage:\n"
    "  tool show [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for show\n"
    "\n"
    "Global Flags:\n"
    "  -f, --file string     file to read (default \"a.yaml\")\n"
    "      --name string     a name\n"
    "  -s, --settings mode   settings; only mode is known\n"
    "      --verbose         talk more\n";

const char* const kHelpHelp =
    "Help provides help for any command in the application.\n"
    "Simply type tool help [path to command] for full details.\n"
    "\n"
    "Usage:\n"
    "  tool help [command] [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for help\n"
    "\n"
    "Global Flags:\n"
    "  -f, --file string     file to read (default \"a.yaml\")\n"
    "      --name string     a name\n"
    "  -s, --settings mode   settings; only mode is known\n"
    "      --verbose         talk more\n";

struct HelpCase {
  std::vector<std::string> args;
  std::string out;
  std::string err;
};

TEST(Execute, HelpAndUsage) {
  const std::string rootHelp = std::string("tool does things.\n\n") + kRootUsage;
  const HelpCase cases[] = {
      {{}, rootHelp, ""},
      {{"--verbose", "-f", "x"}, rootHelp, ""},
      {{"--help"}, rootHelp, ""},
      {{"help"}, rootHelp, ""},
      {{"--", "run"}, rootHelp, ""},
      {{"run", "--help"}, kRunHelp, ""},
      {{"run", "-h", "--bogus=1"}, "", "Error: unknown flag: --bogus\n"},
      {{"-h", "run"}, kRunHelp, ""},
      {{"run", "-vh"}, "", "Error: unknown shorthand flag: 'v' in -vh\n"},
      {{"help", "run"}, kRunHelp, ""},
      {{"help", "run", "extra"}, kRunHelp, ""},
      {{"show", "-h"}, kShowHelp, ""},
      {{"help", "help"}, kHelpHelp, ""},
      {{"help", "--help"}, kHelpHelp, ""},
      {{"help", "nosuch"}, "", std::string("Unknown help topic [`nosuch`]\n") + kRootUsage},
      {{"help", "a`b", "c d"}, "", std::string("Unknown help topic [\"a`b\" `c d`]\n") + kRootUsage},
      {{"help", ""}, "", std::string("Unknown help topic [``]\n") + kRootUsage},
  };
  for (const auto& c : cases) {
    int status = c.err.starts_with("Error:") ? 1 : 0;
    EXPECT_EQ(outcome(c.args), (Outcome{status, "", c.out, c.err})) << testing::PrintToString(c.args);
  }
}

TEST(Command, LookUpByNameAndType) {
  Tree t;
  cli::Command& run = *t.root->Commands()[0];
  EXPECT_EQ(run.GetBool("name"), false);
  EXPECT_EQ(run.GetString("file"), "a.yaml");
  EXPECT_EQ(run.GetString("name").error().message, "trying to get string value of flag of type bool");
  EXPECT_EQ(run.GetBool("file").error().message, "trying to get bool value of flag of type string");
  EXPECT_EQ(run.GetString("format").error().message, "flag accessed but not defined: format");
  EXPECT_EQ(run.CommandPath(), "tool run");
}

TEST(Command, SubcommandReadsInheritedFlagValues) {
  cli::Command root("app", "app");
  root.AddPersistentTextFlag("file", "f", "d.yaml", "file");
  root.AddPersistentBoolFlag("verbose", "", false, "verbose");
  std::vector<std::string> seen;
  root.AddCommand(std::make_unique<cli::Command>("go", "go", "", [&](cli::Command& cmd, const std::vector<std::string>&) {
    seen = {cmd.GetString("file").value_or("?"), cmd.GetBool("verbose").value_or(false) ? "on" : "off"};
    return errors::Status{};
  }));
  std::ostringstream out, err;
  root.SetOutput(&out, &err);
  EXPECT_EQ(cli::Execute(root, {"go", "-fz", "--verbose"}), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"z", "on"}));
}

// Every value of a repeatable flag, in order and whatever syntax gave it; the default only
// when none was given.
TEST(Command, RepeatableTextFlag) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> want;
    std::string last;
  };
  const Case cases[] = {
      {{"go"}, {"d.yaml"}, "d.yaml"},
      {{"go", "-f", "a"}, {"a"}, "a"},
      {{"go", "-f", "a", "--file=b", "-fc", "-f=d", "--file", "e"}, {"a", "b", "c", "d", "e"}, "e"},
      {{"-f", "a", "go", "-f", "a"}, {"a", "a"}, "a"},
  };
  for (const auto& c : cases) {
    cli::Command root("app", "app");
    root.AddPersistentTextFlag("file", "f", "d.yaml", "file").repeatable = true;
    root.AddPersistentTextFlag("set", "", "", "set");
    errors::Result<std::vector<std::string>> got, notRepeatable;
    std::string last;
    root.AddCommand(std::make_unique<cli::Command>("go", "go", "", [&](cli::Command& cmd, const std::vector<std::string>&) {
      got = cmd.GetStrings("file");
      last = cmd.GetString("file").value_or("?");
      notRepeatable = cmd.GetStrings("set");
      return errors::Status{};
    }));
    std::ostringstream out, err;
    root.SetOutput(&out, &err);
    ASSERT_EQ(cli::Execute(root, c.args), 0) << err.str();
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, c.want) << testing::PrintToString(c.args);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(notRepeatable.error().message, "trying to get stringArray value of flag of type string");
  }
}

TEST(Execute, SurvivesHostileWords) {
  std::vector<std::string> args(5000, "--verbose");
  args.push_back(std::string(1 << 20, 'r'));
  args.push_back("run");
  Tree t;
  t.Run(args);
  EXPECT_EQ(t.status, 1);
  EXPECT_TRUE(t.err.str().starts_with("Error: unknown command \"rrr")) << t.err.str().substr(0, 40);
}

}  // namespace
