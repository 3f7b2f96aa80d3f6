// Command selection and the run of one command line.
#include <algorithm>
#include <cerrno>
#include <ostream>
#include <streambuf>

#include "cli/command.h"
#include "cli/suggest.h"
#include "strfmt/strfmt.h"

namespace cli {

// The command search. A word counts as a flag's value when it follows a flag that takes one
// and is written without "="; a flag this command does not know is assumed to take one.
struct Finder {
  // The index of the first word of args that stands as a command word and satisfies stop,
  // or args.size(); stop sees every command word up to that one.
  template <class Stop>
  static std::size_t scanCommandWords(const std::vector<std::string>& args, Command& c, Stop stop) {
    FlagSet& flags = c.Flags();
    for (std::size_t i = 0; i < args.size(); ++i) {
      std::string_view s = args[i];
      if (s == "--") break;
      if (takesValue(s, flags)) {
        ++i;
        continue;
      }
      if (!s.starts_with('-') && stop(s)) return i;
    }
    return args.size();
  }

  static std::vector<std::string> commandWords(const std::vector<std::string>& args, Command& c) {
    std::vector<std::string> words;
    scanCommandWords(args, c, [&](std::string_view s) {
      words.emplace_back(s);
      return false;
    });
    return words;
  }

  static bool takesValue(std::string_view s, const FlagSet& flags) {
    if (s.find('=') != std::string_view::npos) return false;
    if (s.starts_with("--")) return !flags.LongIsBool(s.substr(2));
    return s.size() == 2 && s[0] == '-' && !flags.ShortIsBool(s.substr(1));
  }

  // args without the first occurrence of word that stands as a command word.
  static std::vector<std::string> without(const std::vector<std::string>& args, Command& c, std::string_view word) {
    std::size_t i = scanCommandWords(args, c, [&](std::string_view s) { return s == word; });
    if (i == args.size()) return args;
    std::vector<std::string> out(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(i));
    out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    return out;
  }

  struct Found {
    Command* cmd;
    std::vector<std::string> args;
  };

  static Found find(Command& c, std::vector<std::string> args) {
    Command* cur = &c;
    for (;;) {
      auto words = commandWords(args, *cur);
      if (words.empty()) break;
      Command* next = cur->findNext(words.front());
      if (!next) break;
      args = without(args, *cur, words.front());
      cur = next;
    }
    return {cur, std::move(args)};
  }

  // Only the root refuses words that name no command; below it they are arguments.
  static errors::Status checkArgs(Command& cmd, const std::vector<std::string>& args) {
    if (cmd.commands_.empty() || cmd.parent_) return {};
    auto words = commandWords(args, cmd);
    if (words.empty()) return {};
    std::string suggestions;
    for (const std::string& s : cmd.SuggestionsFor(words.front())) suggestions += "\t" + s + "\n";
    if (!suggestions.empty()) suggestions = "\n\nDid you mean this?\n" + suggestions;
    return errors::Errorf("unknown command %q for %q%s", words.front(), cmd.CommandPath(), suggestions);
  }
};

namespace {

// Stands between an output stream and its buffer while a command runs, and remembers the
// reason of the first write or flush that failed: by the time the run ends, later calls have
// long changed errno. It holds nothing itself, so writes reach the buffer in the same order.
class WriteWatch : public std::streambuf {
 public:
  explicit WriteWatch(std::ostream& out) : out_(out), inner_(out.rdbuf()) { out_.rdbuf(this); }
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;
  ~WriteWatch() { restore(); }

  // Flushes the stream and gives it back its buffer; the errno of the first failure, or 0.
  int Finish() {
    out_.flush();
    bool bad = out_.bad();
    restore();
    // A failure the buffer did not report (the stream's own bad state) still is one.
    if (bad && !failed_) return EIO;
    return failed_ ? (failedErrno_ != 0 ? failedErrno_ : EIO) : 0;
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return sync() == 0 ? traits_type::not_eof(c) : c;
    if (!inner_ || traits_type::eq_int_type(inner_->sputc(traits_type::to_char_type(c)), traits_type::eof()))
      return failed(traits_type::eof());
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize put = inner_ ? inner_->sputn(s, n) : 0;
    if (put < n) (void)failed(0);
    return put;
  }
  int sync() override { return !inner_ || inner_->pubsync() != 0 ? failed(-1) : 0; }

 private:
  template <class T>
  T failed(T result) {
    if (!failed_) failedErrno_ = errno;
    failed_ = true;
    return result;
  }
  void restore() {
    if (!inner_) return;
    // rdbuf() clears the stream's state; what the run left in it is kept for the caller.
    std::ios_base::iostate state = out_.rdstate();
    out_.rdbuf(inner_);
    out_.setstate(state);
    inner_ = nullptr;
  }

  std::ostream& out_;
  std::streambuf* inner_;
  bool failed_ = false;
  int failedErrno_ = 0;
};

}  // namespace

std::vector<std::string> Command::SuggestionsFor(std::string_view typed) const {
  std::vector<std::string> out;
  for (auto& c : commands_)
    if (c->isAvailable() && IsSuggestion(typed, c->Name())) out.push_back(c->Name());
  return out;
}

void Command::addHelpCommand() {
  if (helpCommand_ || commands_.empty()) return;
  if (Command* existing = findNext("help")) {
    helpCommand_ = existing;
    return;
  }
  Command* root = this;
  auto help = std::make_unique<Command>(
      "help [command]", "Help about any command",
      "Help provides help for any command in the application.\nSimply type " + Name() +
          " help [path to command] for full details.",
      [root](Command& self, const std::vector<std::string>& args) -> errors::Status {
        auto found = Finder::find(*root, args);
        if (!Finder::checkArgs(*found.cmd, found.args)) {
          std::string topics = "[";
          for (std::size_t i = 0; i < args.size(); ++i) {
            if (i) topics += ' ';
            topics += strfmt::BackquoteOrQuote(args[i]);
          }
          topics += "]";
          self.Err() << "Unknown help topic " << topics << "\n" << root->UsageText();
          return {};
        }
        found.cmd->Out() << found.cmd->HelpText();
        return {};
      });
  helpCommand_ = &AddCommand(std::move(help));
}

int Execute(Command& root, const std::vector<std::string>& args) {
  root.addHelpCommand();
  auto found = Finder::find(root, args);
  Command& cmd = *found.cmd;
  if (auto st = Finder::checkArgs(cmd, found.args); !st) {
    cmd.Err() << "Error: " << st.error().message << "\n"
              << "Run '" << cmd.CommandPath() << " --help' for usage.\n";
    return 1;
  }
  auto positional = cmd.Flags().Parse(found.args);
  if (!positional) {
    root.Err() << "Error: " << positional.error().message << "\n";
    return 1;
  }
  WriteWatch watch(cmd.Out());
  errors::Status st;
  if (cmd.GetBool("help").value_or(false) || !cmd.Runnable()) cmd.Out() << cmd.HelpText();
  else st = cmd.run_(cmd, *positional);
  int writeErrno = watch.Finish();
  if (!st) {
    const errors::Error& e = st.error();
    // A message says what went wrong first; a failed write after it adds nothing.
    if (e.exitStatus == 0 || !e.message.empty()) {
      root.Err() << "Error: " << e.message << "\n";
      return e.exitStatus == 0 ? cmd.FailureStatus() : e.exitStatus;
    }
    if (writeErrno == 0) return e.exitStatus;
  }
  if (writeErrno != 0) {
    root.Err() << "Error: unable to write standard output: " << strfmt::ErrnoText(writeErrno) << "\n";
    return cmd.FailureStatus();
  }
  return 0;
}

}  // namespace cli
