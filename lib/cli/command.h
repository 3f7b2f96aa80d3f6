// A command tree in the style of common Go command-line tools: commands with local and
// persistent flags, an added `help` command and `-h/--help` flag, generated help and usage
// texts, suggestions for mistyped command words, and one exit status per run.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flag.h"
#include "strfmt/error.h"

namespace cli {

class Command;
using Handler = std::function<errors::Status(Command& cmd, const std::vector<std::string>& args)>;

class Command {
 public:
  Command(std::string use, std::string shortText, std::string longText = "", Handler run = nullptr);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Adds a subcommand; the returned reference stays valid for the tree's lifetime.
  Command& AddCommand(std::unique_ptr<Command> sub);

  // Flag declarations. Each flag holds its own value; handlers read it by name (GetString,
  // GetBool, GetStrings), so that a subcommand's own definition wins over an inherited one.
  Flag& AddTextFlag(std::string name, std::string shorthand, std::string def, std::string usage);
  Flag& AddBoolFlag(std::string name, std::string shorthand, bool def, std::string usage);
  Flag& AddPersistentTextFlag(std::string name, std::string shorthand, std::string def, std::string usage);
  Flag& AddPersistentBoolFlag(std::string name, std::string shorthand, bool def, std::string usage);
  // Hides a declared flag from help texts; it is still accepted. False when no such flag.
  bool MarkHidden(std::string_view name);

  // Look-up by long name and type in this command's complete flag set.
  errors::Result<std::string> GetString(std::string_view name);
  errors::Result<bool> GetBool(std::string_view name);
  // A repeatable text flag's values in the order given; the default alone when it was not
  // given (nothing when the default is empty).
  errors::Result<std::vector<std::string>> GetStrings(std::string_view name);
  // The complete flag set: own flags, the help flag, then unshadowed inherited persistent flags.
  FlagSet& Flags();

  std::string Name() const;
  std::string CommandPath() const;
  const std::string& Use() const { return use_; }
  const std::string& Short() const { return short_; }
  const std::string& Long() const { return long_; }
  bool Runnable() const { return static_cast<bool>(run_); }
  void SetHandler(Handler run) { run_ = std::move(run); }
  Command* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<Command>>& Commands() const { return commands_; }

  // The exit status of this command's failures that choose none themselves, a failure to
  // write its output included; 1 unless set.
  void SetFailureStatus(int status) { failureStatus_ = status; }
  int FailureStatus() const { return failureStatus_; }

  // Where help, usage and messages go; inherited from the root when unset.
  void SetOutput(std::ostream* out, std::ostream* err);
  std::ostream& Out();
  std::ostream& Err();

  std::string HelpText();
  std::string UsageText();
  // The commands whose names are close to a typed word, in the order they were added.
  std::vector<std::string> SuggestionsFor(std::string_view typed) const;

 private:
  friend int Execute(Command& root, const std::vector<std::string>& args);
  friend struct Finder;

  Flag& declare(bool persistent, FlagType type, std::string name, std::string shorthand, std::string def,
                std::string usage);
  FlagSet localFlagsForHelp();
  FlagSet inheritedFlagsForHelp();
  Command* findNext(std::string_view word) const;
  bool isAvailable() const;
  std::size_t namePadding() const;
  void addHelpCommand();

  std::string use_, short_, long_;
  Handler run_;
  Command* parent_ = nullptr;
  Command* helpCommand_ = nullptr;
  std::vector<std::unique_ptr<Command>> commands_;
  std::vector<std::unique_ptr<Flag>> ownFlags_;
  std::vector<Flag*> local_, persistent_;
  std::unique_ptr<Flag> helpFlag_;
  std::unique_ptr<FlagSet> flags_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  int failureStatus_ = 1;
};

// Runs the tree for the words after the program name: selects one command, parses its flags
// and calls its handler, or prints help. Returns the exit status: 0 on success and for help,
// 1 after a failure, whose message has been written to the error stream, or the status that
// the handler's error chooses (its message written only when it has one); a handler's error
// that chooses none ends with the command's FailureStatus.
//
// The command's output stream is flushed after its handler or help text. Output that could
// not be written is a failure of its own ("Error: unable to write standard output: <reason>",
// the command's FailureStatus), unless the handler failed with a message, which then stands.
int Execute(Command& root, const std::vector<std::string>& args);

}  // namespace cli
