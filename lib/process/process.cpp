#include "process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "strfmt/strfmt.h"

extern char** environ;

namespace process {

using strfmt::ErrnoText;

namespace {

constexpr std::size_t kReadChunk = 256 * 1024;
constexpr std::size_t kWriteChunk = 256 * 1024;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

errors::Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errors::Errorf("pipe: %s", ErrnoText(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// RAII holders so that every early return of Start() releases the spawn structures.
struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};
struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

std::string startError(const std::string& program, int err) {
  if (err == ENOENT && program.find('/') == std::string::npos) {
    return strfmt::Sprintf("exec: %q: executable file not found in $PATH", program);
  }
  return strfmt::Sprintf("fork/exec %s: %s", program, ErrnoText(err));
}

// While the input is written, SIGPIPE is blocked in this thread so that a child that ends
// without reading its input shows up as EPIPE instead of ending the program. A SIGPIPE that
// the writes raised is consumed before the mask is restored; one that was already pending
// is left alone.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipeSet_);
    sigaddset(&pipeSet_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    if (::sigpending(&pending) == 0) wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipeSet_, &old_);
  }
  ~SigpipeGuard() {
    if (raised_ && !wasPending_) {
      timespec zero{0, 0};
      while (::sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void Raised() { raised_ = true; }

 private:
  sigset_t pipeSet_;
  sigset_t old_;
  bool wasPending_ = false;
  bool raised_ = false;
};

// The children that started and are not reaped yet: every forwarded signal reaches them all.
std::vector<Command*>& runningChildren() {
  static std::vector<Command*> children;
  return children;
}

}  // namespace

Command::Command(std::string program, std::vector<std::string> args)
    : program_(std::move(program)), args_(std::move(args)) {}

Command::Command(Command&& o) noexcept
    : program_(std::move(o.program_)),
      args_(std::move(o.args_)),
      hasStdin_(o.hasStdin_),
      input_(o.input_),
      stdoutMode_(o.stdoutMode_),
      stderrMode_(o.stderrMode_),
      stdoutSink_(std::move(o.stdoutSink_)),
      stderrSink_(std::move(o.stderrSink_)),
      failedStep_(o.failedStep_),
      pid_(o.pid_),
      waited_(o.waited_),
      exitCode_(o.exitCode_),
      stdinFd_(std::move(o.stdinFd_)),
      stdoutFd_(std::move(o.stdoutFd_)),
      stderrFd_(std::move(o.stderrFd_)),
      stopGrace_(o.stopGrace_),
      watch_(std::move(o.watch_)),
      pidFd_(std::move(o.pidFd_)),
      stopDeadline_(o.stopDeadline_) {
  // A running child is listed under its new owner.
  std::replace(runningChildren().begin(), runningChildren().end(), &o, this);
  o.pid_ = -1;
}

Command::~Command() {
  (void)stdinFd_.reset();
  (void)stdoutFd_.reset();
  (void)stderrFd_.reset();
  if (pid_ > 0 && !waited_) (void)Wait();
}

void Command::SetStdin(std::string_view input) {
  hasStdin_ = true;
  input_ = input;
}

void Command::SetStdout(Output where, Sink sink) {
  // Standard output has no standard output to join.
  stdoutMode_ = where == Output::Stdout ? Output::Pipe : where;
  stdoutSink_ = std::move(sink);
}

void Command::SetStderr(Output where, Sink sink) {
  stderrMode_ = where;
  stderrSink_ = std::move(sink);
}

errors::Status Command::Start() {
  if (pid_ > 0) return errors::Fail("process already started");
  failedStep_ = StartStep::None;
  if (int sig = ReceivedSignal()) {
    failedStep_ = StartStep::Spawn;
    return errors::Errorf("interrupted by signal: %s", SignalText(sig));
  }

  // Pipes are made in the order standard output, standard error, standard input.
  FileActions fa;
  Pipe in, out, err;
  // A new pipe whose child end becomes the child's descriptor childFd; a failure is
  // remembered as step.
  auto pipeFor = [&](Pipe& into, int childFd, StartStep step) -> errors::Status {
    auto p = makePipe();
    if (!p) {
      failedStep_ = step;
      return std::unexpected(p.error());
    }
    into = std::move(*p);
    int childEnd = childFd == STDIN_FILENO ? into.read.get() : into.write.get();
    posix_spawn_file_actions_adddup2(&fa.fa, childEnd, childFd);
    return {};
  };
  switch (stdoutMode_) {
    case Output::Pipe:
    case Output::Stdout:
      if (auto st = pipeFor(out, STDOUT_FILENO, StartStep::StdoutPipe); !st) return st;
      break;
    case Output::ParentStderr:
      posix_spawn_file_actions_adddup2(&fa.fa, STDERR_FILENO, STDOUT_FILENO);
      break;
    case Output::Discard:
      posix_spawn_file_actions_addopen(&fa.fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      break;
  }

  switch (stderrMode_) {
    case Output::Pipe:
      if (auto st = pipeFor(err, STDERR_FILENO, StartStep::StderrPipe); !st) return st;
      break;
    case Output::Stdout:
      posix_spawn_file_actions_adddup2(&fa.fa, STDOUT_FILENO, STDERR_FILENO);
      break;
    case Output::ParentStderr:
      break;  // inherited as is
    case Output::Discard:
      posix_spawn_file_actions_addopen(&fa.fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
      break;
  }

  if (hasStdin_) {
    if (auto st = pipeFor(in, STDIN_FILENO, StartStep::StdinPipe); !st) return st;
  } else {
    posix_spawn_file_actions_addopen(&fa.fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }

  // The child starts with no blocked signals and SIGPIPE at its default, whatever this
  // program does with them.
  SpawnAttr sa;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  posix_spawnattr_setsigdefault(&sa.attr, &defaults);
  // Its own process group, so that a forwarded signal also reaches what the child starts
  // (kubectl diff's external diff program) and nothing is left running behind it.
  posix_spawnattr_setpgroup(&sa.attr, 0);
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  argv.reserve(args_.size() + 2);
  argv.push_back(program_.data());
  for (auto& a : args_) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The watch begins before the spawn: a signal that arrives in between waits, blocked, for
  // the poll that passes it on.
  if (auto st = watch_.Acquire(); !st) {
    failedStep_ = StartStep::Spawn;
    return st;
  }
  stopDeadline_.reset();
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, program_.c_str(), &fa.fa, &sa.attr, argv.data(), environ);
  if (rc != 0) {
    watch_.Release();
    failedStep_ = StartStep::Spawn;
    return errors::Fail(startError(program_, rc));
  }
  pid_ = pid;
  waited_ = false;
  enroll();
  // Through syscall(): this C library's header declares pidfd_open without C linkage.
  pidFd_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));

  // The child holds its own copies; the parent keeps only its ends.
  if (hasStdin_) {
    stdinFd_ = std::move(in.write);
    setNonBlocking(stdinFd_.get());
  }
  if (out.read.get() >= 0) {
    stdoutFd_ = std::move(out.read);
    setNonBlocking(stdoutFd_.get());
  }
  if (err.read.get() >= 0) {
    stderrFd_ = std::move(err.read);
    setNonBlocking(stderrFd_.get());
  }
  return {};
}

namespace {

// One child's side of CommunicateAll: how much of its input is written, what went wrong.
struct Exchange {
  Command* cmd;
  Transfer t;
  std::size_t written = 0;
};

}  // namespace

void Command::enroll() { runningChildren().push_back(this); }

void Command::leave() { std::erase(runningChildren(), this); }

Transfer Command::Communicate() {
  Command* self = this;
  return std::move(CommunicateAll(std::span<Command* const>(&self, 1)).front());
}

std::vector<Transfer> CommunicateAll(std::span<Command* const> children) {
  SigpipeGuard guard;
  std::string buffer(kReadChunk, '\0');
  std::vector<Exchange> ex;
  ex.reserve(children.size());
  for (Command* c : children) ex.push_back(Exchange{c, {}, 0});

  auto finishInput = [](Exchange& e) {
    if (auto st = e.cmd->stdinFd_.reset(); !st) {
      e.t.writeError = st.error();
      e.t.closeFailed = true;
    }
  };
  // After a signal no child is handed its input: a kubectl started ahead that survived the
  // signal reads an empty stream and acts on nothing. An input already begun is finished, so
  // that no child ever reads a cut one.
  auto withhold = [&finishInput](Exchange& e) {
    if (e.cmd->stdinFd_.get() >= 0 && e.written == 0) finishInput(e);
  };
  for (Exchange& e : ex) {
    if (e.cmd->stdinFd_.get() < 0) continue;
    if (e.cmd->input_.empty() || ReceivedSignal() != 0) finishInput(e);
  }

  auto drain = [&buffer](UniqueFd& fd, const Sink& sink, std::optional<errors::Error>& error) {
    for (;;) {
      ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n > 0) {
        if (sink) sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        // A short read means the pipe is empty for now; poll again rather than read EAGAIN.
        if (static_cast<std::size_t>(n) < buffer.size()) return;
        continue;
      }
      if (n == 0) {
        (void)fd.reset();
        return;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      error = errors::Error{ErrnoText(errno)};
      // Closing our end makes a child that keeps writing fail instead of blocking forever.
      (void)fd.reset();
      return;
    }
  };
  auto writeInput = [&guard, &finishInput](Exchange& e) {
    Command& c = *e.cmd;
    while (e.written < c.input_.size()) {
      std::size_t len = std::min(kWriteChunk, c.input_.size() - e.written);
      ssize_t n = ::write(c.stdinFd_.get(), c.input_.data() + e.written, len);
      if (n > 0) {
        e.written += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n < 0 && errno == EPIPE) guard.Raised();
      e.t.writeError = errors::Error{ErrnoText(n < 0 ? errno : EIO)};
      (void)c.stdinFd_.reset();
      break;
    }
    if (c.stdinFd_.get() >= 0 && e.written == c.input_.size()) finishInput(e);
  };
  auto closeAll = [](Command& c) {
    (void)c.stdinFd_.reset();
    (void)c.stdoutFd_.reset();
    (void)c.stderrFd_.reset();
  };
  auto open = [](const Command& c) { return c.stdinFd_.get() >= 0 || c.stdoutFd_.get() >= 0 || c.stderrFd_.get() >= 0; };

  // Which child and which of its streams each entry of the poll set stands for.
  enum class Stream { In, Out, Err, Signal };
  struct Slot {
    Exchange* e;
    Stream stream;
  };
  std::vector<pollfd> fds;
  std::vector<Slot> slots;
  for (;;) {
    fds.clear();
    slots.clear();
    int timeout = -1;
    int signalFd = -1;
    for (Exchange& e : ex) {
      Command& c = *e.cmd;
      if (!open(c)) continue;
      if (c.stdinFd_.get() >= 0) {
        fds.push_back({c.stdinFd_.get(), POLLOUT, 0});
        slots.push_back({&e, Stream::In});
      }
      if (c.stdoutFd_.get() >= 0) {
        fds.push_back({c.stdoutFd_.get(), POLLIN, 0});
        slots.push_back({&e, Stream::Out});
      }
      if (c.stderrFd_.get() >= 0) {
        fds.push_back({c.stderrFd_.get(), POLLIN, 0});
        slots.push_back({&e, Stream::Err});
      }
      if (signalFd < 0 && c.watch_.Fd() >= 0) signalFd = c.watch_.Fd();
      int left = c.pollTimeout();
      if (left >= 0 && (timeout < 0 || left < timeout)) timeout = left;
    }
    if (fds.empty()) break;
    if (signalFd >= 0) {
      fds.push_back({signalFd, POLLIN, 0});
      slots.push_back({nullptr, Stream::Signal});
    }
    int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      errors::Error err{strfmt::Sprintf("poll: %s", ErrnoText(errno))};
      for (Exchange& e : ex) {
        Command& c = *e.cmd;
        if (c.stdinFd_.get() >= 0 && !e.t.writeError) e.t.writeError = err;
        if (c.stdoutFd_.get() >= 0) e.t.stdoutError = err;
        if (c.stderrFd_.get() >= 0) e.t.stderrError = err;
        closeAll(c);
      }
      break;
    }
    // A child stopped by force may have left descendants holding its pipes: stop reading it.
    bool killed = false;
    for (Exchange& e : ex) {
      if (open(*e.cmd) && e.cmd->killIfGraceOver()) {
        closeAll(*e.cmd);
        killed = true;
      }
    }
    if (killed) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Exchange* e = slots[i].e;
      switch (slots[i].stream) {
        case Stream::Signal:
          // Any child's watch reads the one signalfd.
          for (Exchange& any : ex)
            if (any.cmd->watch_.Active()) {
              any.cmd->forwardSignals();
              break;
            }
          if (ReceivedSignal() != 0)
            for (Exchange& any : ex) withhold(any);
          break;
        case Stream::In:
          if (e->cmd->stdinFd_.get() >= 0) writeInput(*e);
          break;
        case Stream::Out:
          if (e->cmd->stdoutFd_.get() >= 0) drain(e->cmd->stdoutFd_, e->cmd->stdoutSink_, e->t.stdoutError);
          break;
        case Stream::Err:
          if (e->cmd->stderrFd_.get() >= 0) drain(e->cmd->stderrFd_, e->cmd->stderrSink_, e->t.stderrError);
          break;
      }
    }
  }
  std::vector<Transfer> transfers;
  transfers.reserve(ex.size());
  for (Exchange& e : ex) transfers.push_back(std::move(e.t));
  return transfers;
}

void Command::signalGroup(int sig) {
  // Until the child is reaped its pid names its group, even when the child itself has ended.
  if (pid_ > 0 && !waited_) ::kill(-pid_, sig);
}

void Command::Kill() {
  if (pid_ <= 0 || waited_) return;
  signalGroup(SIGKILL);
  (void)stdinFd_.reset();
  (void)stdoutFd_.reset();
  (void)stderrFd_.reset();
}

void Command::forwardSignals() {
  while (int sig = watch_.Take()) {
    for (Command* c : runningChildren()) {
      c->signalGroup(sig);
      if (!c->stopDeadline_) c->stopDeadline_ = std::chrono::steady_clock::now() + c->stopGrace_;
    }
  }
}

int Command::pollTimeout() const {
  if (!stopDeadline_) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*stopDeadline_ - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

bool Command::killIfGraceOver() {
  if (!stopDeadline_ || std::chrono::steady_clock::now() < *stopDeadline_) return false;
  signalGroup(SIGKILL);
  return true;
}

errors::Status Command::Wait() {
  if (pid_ <= 0) return errors::Fail("process not started");
  if (waited_) return errors::Fail("process already waited for");
  // The end of the child and an arriving signal are watched together, so that a child
  // with no pipes to drain still receives the signals.
  while (pidFd_.get() >= 0 && watch_.Fd() >= 0) {
    pollfd fds[2] = {{pidFd_.get(), POLLIN, 0}, {watch_.Fd(), POLLIN, 0}};
    int ready = ::poll(fds, 2, pollTimeout());
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;
    if (killIfGraceOver()) break;
    if (fds[1].revents != 0) forwardSignals();
  }
  int st = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &st, 0)) < 0 && errno == EINTR) {
  }
  int waitErr = errno;
  waited_ = true;
  leave();
  (void)pidFd_.reset();
  watch_.Release();
  if (r < 0) return errors::Errorf("wait: %s", ErrnoText(waitErr));
  if (WIFEXITED(st)) {
    exitCode_ = WEXITSTATUS(st);
    if (exitCode_ == 0) return {};
    return errors::Errorf("exit status %d", exitCode_);
  }
  exitCode_ = -1;
  if (WIFSIGNALED(st)) {
    std::string text = "signal: " + SignalText(WTERMSIG(st));
    if (WCOREDUMP(st)) text += " (core dumped)";
    return errors::Fail(text);
  }
  return errors::Fail("process ended in an unknown way");
}

errors::Status Command::Run() {
  if (auto st = Start(); !st) return st;
  (void)Communicate();
  return Wait();
}

errors::Status Command::RunCapturingStdout(std::string& output) {
  SetStdout(Output::Pipe, [&output](std::string_view chunk) { output.append(chunk); });
  return Run();
}

}  // namespace process
