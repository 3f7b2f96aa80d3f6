// Child processes: started by program name and argument list (search-path look-up), their
// standard streams connected to pipes, the program's standard error or nothing, and awaited.
//
// Communicate() writes the child's input while it drains both of its outputs with poll(), so a
// child that writes megabytes before reading its input, or fills one output while the other is
// still open, never blocks the parent or itself.
//
// From Start() until the child is reaped, SIGINT, SIGTERM and SIGHUP are passed on to the
// child instead of ending this program (see interrupt.h); Communicate() and Wait() both
// watch for them, so neither a child that holds pipes open nor one that has none can make
// the program wait past a signal without the child having received it. Several children may
// run at once: CommunicateAll() drains them in one poll loop, and a signal reaches every
// child that has started and is not reaped yet, whichever of them is being awaited.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/unique_fd.h"
#include "process/interrupt.h"
#include "strfmt/error.h"

namespace process {

// How long a child that received a forwarded signal may take to end before it is killed.
inline constexpr std::chrono::milliseconds kStopGrace{10000};

using fileio::UniqueFd;

// Where one of the child's outputs goes.
enum class Output {
  Discard,       // /dev/null
  ParentStderr,  // the program's own standard error, shared with the child
  Pipe,          // a pipe that Communicate() drains into the stream's sink
  Stdout,        // standard error only: the same pipe or file as standard output
};

namespace detail {
struct Child;  // everything a Command holds, defined in process.cpp
}  // namespace detail

// Receives the bytes read from an output pipe, in the order they arrive.
using Sink = std::function<void(std::string_view chunk)>;

// What Communicate() observed besides the output itself.
struct Transfer {
  // The first failure writing the input or closing the input pipe; the input is then
  // abandoned but the outputs are still drained.
  std::optional<errors::Error> writeError;
  bool closeFailed = false;  // writeError came from closing the input pipe
  // A read failure ends the reading of that stream only.
  std::optional<errors::Error> stdoutError;
  std::optional<errors::Error> stderrError;
};

class Command {
 public:
  Command(std::string program, std::vector<std::string> args);
  // A running child moves with its Command: forwarded signals still reach it. A Command
  // moved from has no child: Start() and Wait() fail, the other calls do nothing.
  Command(Command&&) noexcept;
  Command& operator=(Command&&) = delete;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  // Closes the pipes and reaps a child that was started but not awaited.
  ~Command();

  // The child's input: without a call the child reads /dev/null. The text must stay alive
  // until Communicate() returns. A call before Start() makes the pipe; a later one, before
  // Communicate(), may replace the text, so a child can start before its input is known.
  void SetStdin(std::string_view input);
  void SetStdout(Output where, Sink sink = {});
  void SetStderr(Output where, Sink sink = {});
  void SetStopGrace(std::chrono::milliseconds grace);

  // Creates the pipes and spawns the child. A program that cannot be found or executed
  // gives Go's texts: `exec: "kubectl": executable file not found in $PATH`. Once a
  // forwarded signal has arrived, no child starts: "interrupted by signal: terminated".
  errors::Status Start();
  // Writes the input and drains the piped outputs until both reach their end, or until the
  // stop grace has passed after a forwarded signal (the child is then killed).
  Transfer Communicate();
  // Waits for the child to end: success for exit status 0, otherwise "exit status N" or
  // "signal: killed" (with " (core dumped)" when the child dumped core).
  errors::Status Wait();

  // Start, Communicate and Wait; the first failure of Start or Wait is returned. Write and
  // read failures are dropped: use the three steps when they matter.
  errors::Status Run();
  // Runs with standard output collected in output; standard error as configured. The
  // output is kept also when the run fails, since callers read it either way.
  errors::Status RunCapturingStdout(std::string& output);

  // Which step of the last Start() failed, so callers can name the stream in their message.
  enum class StartStep { None, StdinPipe, StdoutPipe, StderrPipe, Spawn };
  StartStep FailedStep() const;

  // Ends a started child at once (SIGKILL) and closes its pipes, dropping whatever it still
  // writes; Wait() or the destructor reaps it. For a run whose answer is no longer needed.
  void Kill();

  // The exit status after Wait(): the code, or -1 when a signal ended the child.
  int ExitCode() const;

 private:
  friend std::vector<Transfer> CommunicateAll(std::span<Command* const> children);

  // Held apart so that it keeps its address when the Command moves; null once moved from.
  std::unique_ptr<detail::Child> child_;
};

// Communicate() for several started children at once, in one poll loop: every input is
// written and every output drained as soon as its pipe is ready, so no child waits on
// another. A child killed after its stop grace stops being read; the others go on. One
// Transfer per child, in the order given.
std::vector<Transfer> CommunicateAll(std::span<Command* const> children);

}  // namespace process
