#include "process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Errorf("pipe: %s", ErrnoText(errno));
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

Status Command::Start() {
  if (pid_ > 0) return Fail("process already started");
  failedStep_ = StartStep::None;
  if (int sig = ReceivedSignal()) {
    failedStep_ = StartStep::Spawn;
    return Errorf("interrupted by signal: %s", SignalText(sig));
  }

  // Pipes are made in the order standard output, standard error, standard input.
  FileActions fa;
  Pipe in, out, err;
  switch (stdoutMode_) {
    case Output::Pipe:
    case Output::Stdout: {
      auto p = makePipe();
      if (!p) {
        failedStep_ = StartStep::StdoutPipe;
        return std::unexpected(p.error());
      }
      out = std::move(*p);
      posix_spawn_file_actions_adddup2(&fa.fa, out.write.get(), STDOUT_FILENO);
      break;
    }
    case Output::ParentStderr:
      posix_spawn_file_actions_adddup2(&fa.fa, STDERR_FILENO, STDOUT_FILENO);
      break;
    case Output::Discard:
      posix_spawn_file_actions_addopen(&fa.fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      break;
  }

  switch (stderrMode_) {
    case Output::Pipe: {
      auto p = makePipe();
      if (!p) {
        failedStep_ = StartStep::StderrPipe;
        return std::unexpected(p.error());
      }
      err = std::move(*p);
      posix_spawn_file_actions_adddup2(&fa.fa, err.write.get(), STDERR_FILENO);
      break;
    }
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
    auto p = makePipe();
    if (!p) {
      failedStep_ = StartStep::StdinPipe;
      return std::unexpected(p.error());
    }
    in = std::move(*p);
    posix_spawn_file_actions_adddup2(&fa.fa, in.read.get(), STDIN_FILENO);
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
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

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
    return Fail(startError(program_, rc));
  }
  pid_ = pid;
  waited_ = false;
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

Transfer Command::Communicate() {
  Transfer t;
  SigpipeGuard guard;
  std::size_t written = 0;
  std::string buffer(kReadChunk, '\0');

  auto finishInput = [&] {
    if (auto st = stdinFd_.reset(); !st) {
      t.writeError = st.error();
      t.closeFailed = true;
    }
  };
  if (stdinFd_.get() >= 0 && input_.empty()) finishInput();

  auto drain = [&](UniqueFd& fd, const Sink& sink, std::optional<Error>& error) {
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
      error = Error{ErrnoText(errno)};
      // Closing our end makes a child that keeps writing fail instead of blocking forever.
      (void)fd.reset();
      return;
    }
  };

  auto closeAll = [&] {
    (void)stdinFd_.reset();
    (void)stdoutFd_.reset();
    (void)stderrFd_.reset();
  };
  while (stdinFd_.get() >= 0 || stdoutFd_.get() >= 0 || stderrFd_.get() >= 0) {
    pollfd fds[4];
    nfds_t count = 0;
    int inIdx = -1, outIdx = -1, errIdx = -1, sigIdx = -1;
    if (stdinFd_.get() >= 0) {
      inIdx = static_cast<int>(count);
      fds[count++] = {stdinFd_.get(), POLLOUT, 0};
    }
    if (stdoutFd_.get() >= 0) {
      outIdx = static_cast<int>(count);
      fds[count++] = {stdoutFd_.get(), POLLIN, 0};
    }
    if (stderrFd_.get() >= 0) {
      errIdx = static_cast<int>(count);
      fds[count++] = {stderrFd_.get(), POLLIN, 0};
    }
    if (watch_.Fd() >= 0) {
      sigIdx = static_cast<int>(count);
      fds[count++] = {watch_.Fd(), POLLIN, 0};
    }
    int ready = ::poll(fds, count, pollTimeout());
    if (ready < 0) {
      if (errno == EINTR) continue;
      Error e{strfmt::Sprintf("poll: %s", ErrnoText(errno))};
      if (stdinFd_.get() >= 0 && !t.writeError) t.writeError = e;
      if (stdoutFd_.get() >= 0) t.stdoutError = e;
      if (stderrFd_.get() >= 0) t.stderrError = e;
      closeAll();
      break;
    }
    // A child stopped by force may have left descendants holding its pipes: stop reading.
    if (killIfGraceOver()) {
      closeAll();
      break;
    }
    if (sigIdx >= 0 && fds[sigIdx].revents != 0) forwardSignals();
    if (inIdx >= 0 && fds[inIdx].revents != 0) {
      while (written < input_.size()) {
        std::size_t len = std::min(kWriteChunk, input_.size() - written);
        ssize_t n = ::write(stdinFd_.get(), input_.data() + written, len);
        if (n > 0) {
          written += static_cast<std::size_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0 && errno == EPIPE) guard.Raised();
        t.writeError = Error{ErrnoText(n < 0 ? errno : EIO)};
        (void)stdinFd_.reset();
        break;
      }
      if (stdinFd_.get() >= 0 && written == input_.size()) finishInput();
    }
    if (outIdx >= 0 && fds[outIdx].revents != 0) drain(stdoutFd_, stdoutSink_, t.stdoutError);
    if (errIdx >= 0 && fds[errIdx].revents != 0) drain(stderrFd_, stderrSink_, t.stderrError);
  }
  return t;
}

void Command::forwardSignals() {
  while (int sig = watch_.Take()) {
    ::kill(pid_, sig);
    if (!stopDeadline_) stopDeadline_ = std::chrono::steady_clock::now() + stopGrace_;
  }
}

int Command::pollTimeout() const {
  if (!stopDeadline_) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*stopDeadline_ - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

bool Command::killIfGraceOver() {
  if (!stopDeadline_ || std::chrono::steady_clock::now() < *stopDeadline_) return false;
  ::kill(pid_, SIGKILL);
  return true;
}

Status Command::Wait() {
  if (pid_ <= 0) return Fail("process not started");
  if (waited_) return Fail("process already waited for");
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
  (void)pidFd_.reset();
  watch_.Release();
  if (r < 0) return Errorf("wait: %s", ErrnoText(waitErr));
  if (WIFEXITED(st)) {
    exitCode_ = WEXITSTATUS(st);
    if (exitCode_ == 0) return {};
    return Errorf("exit status %d", exitCode_);
  }
  exitCode_ = -1;
  if (WIFSIGNALED(st)) {
    std::string text = "signal: " + SignalText(WTERMSIG(st));
    if (WCOREDUMP(st)) text += " (core dumped)";
    return Fail(text);
  }
  return Fail("process ended in an unknown way");
}

Status Command::Run() {
  if (auto st = Start(); !st) return st;
  (void)Communicate();
  return Wait();
}

Status Command::RunCapturingStdout(std::string& output) {
  SetStdout(Output::Pipe, [&output](std::string_view chunk) { output.append(chunk); });
  return Run();
}

Status Command::RunCapturingCombined(std::string& output) {
  SetStdout(Output::Pipe, [&output](std::string_view chunk) { output.append(chunk); });
  SetStderr(Output::Stdout);
  return Run();
}

}  // namespace process
