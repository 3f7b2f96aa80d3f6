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

}  // namespace

namespace detail {

// Everything a Command owns, at one address from construction to destruction: the list of
// running children points here, so a Command that moves leaves its child where it is.
struct Child {
  Child(std::string name, std::vector<std::string> arguments) : program(std::move(name)), args(std::move(arguments)) {}

  // Sends sig to the child's process group while the child is not reaped.
  void signalGroup(int sig);
  // Passes every signal that has arrived on to every running child; the first starts their
  // stop grace.
  void forwardSignals();
  // Enters or leaves the list of running children that forwarded signals reach.
  void enroll();
  void leave();
  // Milliseconds to poll: until the grace ends once a signal was forwarded, else forever.
  int pollTimeout() const;
  // Kills a child that outlived its stop grace; true when it did.
  bool killIfGraceOver();
  void closePipes();
  bool anyPipeOpen() const { return stdinFd.get() >= 0 || stdoutFd.get() >= 0 || stderrFd.get() >= 0; }

  std::string program;
  std::vector<std::string> args;
  bool hasStdin = false;
  std::string_view input;
  Output stdoutMode = Output::Discard;
  Output stderrMode = Output::Discard;
  Sink stdoutSink;
  Sink stderrSink;

  Command::StartStep failedStep = Command::StartStep::None;
  pid_t pid = -1;
  bool waited = false;
  int exitCode = -1;
  UniqueFd stdinFd;
  UniqueFd stdoutFd;
  UniqueFd stderrFd;

  std::chrono::milliseconds stopGrace = kStopGrace;
  SignalWatch watch;
  UniqueFd pidFd;  // readable once the child has ended; -1 where the kernel has none
  std::optional<std::chrono::steady_clock::time_point> stopDeadline;
};

}  // namespace detail

using detail::Child;

namespace {

constexpr char kMovedFrom[] = "process moved to another Command";

// The children that started and are not reaped yet: every forwarded signal reaches them all.
std::vector<Child*>& runningChildren() {
  static std::vector<Child*> children;
  return children;
}

}  // namespace

void Child::signalGroup(int sig) {
  // Until the child is reaped its pid names its group, even when the child itself has ended.
  if (pid > 0 && !waited) ::kill(-pid, sig);
}

void Child::forwardSignals() {
  while (int sig = watch.Take()) {
    for (Child* c : runningChildren()) {
      c->signalGroup(sig);
      if (!c->stopDeadline) c->stopDeadline = std::chrono::steady_clock::now() + c->stopGrace;
    }
  }
}

void Child::enroll() { runningChildren().push_back(this); }

void Child::leave() { std::erase(runningChildren(), this); }

int Child::pollTimeout() const {
  if (!stopDeadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*stopDeadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

bool Child::killIfGraceOver() {
  if (!stopDeadline || std::chrono::steady_clock::now() < *stopDeadline) return false;
  signalGroup(SIGKILL);
  return true;
}

void Child::closePipes() {
  (void)stdinFd.reset();
  (void)stdoutFd.reset();
  (void)stderrFd.reset();
}

Command::Command(std::string program, std::vector<std::string> args)
    : child_(std::make_unique<Child>(std::move(program), std::move(args))) {}

Command::Command(Command&&) noexcept = default;

Command::~Command() {
  if (!child_) return;
  child_->closePipes();
  if (child_->pid > 0 && !child_->waited) (void)Wait();
}

void Command::SetStdin(std::string_view input) {
  if (!child_) return;
  child_->hasStdin = true;
  child_->input = input;
}

void Command::SetStdout(Output where, Sink sink) {
  if (!child_) return;
  // Standard output has no standard output to join.
  child_->stdoutMode = where == Output::Stdout ? Output::Pipe : where;
  child_->stdoutSink = std::move(sink);
}

void Command::SetStderr(Output where, Sink sink) {
  if (!child_) return;
  child_->stderrMode = where;
  child_->stderrSink = std::move(sink);
}

void Command::SetStopGrace(std::chrono::milliseconds grace) {
  if (child_) child_->stopGrace = grace;
}

Command::StartStep Command::FailedStep() const { return child_ ? child_->failedStep : StartStep::None; }

int Command::ExitCode() const { return child_ ? child_->exitCode : -1; }

errors::Status Command::Start() {
  if (!child_) return errors::Fail(kMovedFrom);
  Child& c = *child_;
  if (c.pid > 0) return errors::Fail("process already started");
  c.failedStep = StartStep::None;
  if (int sig = ReceivedSignal()) {
    c.failedStep = StartStep::Spawn;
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
      c.failedStep = step;
      return std::unexpected(p.error());
    }
    into = std::move(*p);
    int childEnd = childFd == STDIN_FILENO ? into.read.get() : into.write.get();
    posix_spawn_file_actions_adddup2(&fa.fa, childEnd, childFd);
    return {};
  };
  switch (c.stdoutMode) {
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

  switch (c.stderrMode) {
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

  if (c.hasStdin) {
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
  argv.reserve(c.args.size() + 2);
  argv.push_back(c.program.data());
  for (auto& a : c.args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The watch begins before the spawn: a signal that arrives in between waits, blocked, for
  // the poll that passes it on.
  if (auto st = c.watch.Acquire(); !st) {
    c.failedStep = StartStep::Spawn;
    return st;
  }
  c.stopDeadline.reset();
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, c.program.c_str(), &fa.fa, &sa.attr, argv.data(), environ);
  if (rc != 0) {
    c.watch.Release();
    c.failedStep = StartStep::Spawn;
    return errors::Fail(startError(c.program, rc));
  }
  c.pid = pid;
  c.waited = false;
  c.enroll();
  // Through syscall(): this C library's header declares pidfd_open without C linkage.
  c.pidFd = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, c.pid, 0)));

  // The child holds its own copies; the parent keeps only its ends.
  if (c.hasStdin) {
    c.stdinFd = std::move(in.write);
    setNonBlocking(c.stdinFd.get());
  }
  if (out.read.get() >= 0) {
    c.stdoutFd = std::move(out.read);
    setNonBlocking(c.stdoutFd.get());
  }
  if (err.read.get() >= 0) {
    c.stderrFd = std::move(err.read);
    setNonBlocking(c.stderrFd.get());
  }
  return {};
}

namespace {

// One child's side of CommunicateAll: how much of its input is written, what went wrong.
struct Exchange {
  Child* child;
  Transfer t;
  std::size_t written = 0;
};

// The poll loop of CommunicateAll. Each round polls every pipe still open and the signalfd;
// each entry that is ready goes to the one method for its kind.
class ExchangeLoop {
 public:
  explicit ExchangeLoop(const std::vector<Child*>& children);
  std::vector<Transfer> Run();

 private:
  // Which child and which of its streams each entry of the poll set stands for.
  enum class Stream { In, Out, Err, Signal };
  struct Slot {
    Exchange* e;
    Stream stream;
  };

  // Fills the poll set with the open pipes of every child, and the signalfd when any pipe is
  // open; returns the timeout that ends the first stop grace.
  int buildPollSet();
  void onReady(const Slot& slot);
  void writeInput(Exchange& e);
  void finishInput(Exchange& e);
  void withhold(Exchange& e);
  void drain(UniqueFd& fd, const Sink& sink, std::optional<errors::Error>& error);
  void onSignal();
  // Kills and stops reading every child past its stop grace; true when there was one.
  bool killPastGrace();
  // A failed poll ends every stream that is still open with the failure err.
  void failAll(int err);

  SigpipeGuard guard_;
  std::string buffer_;
  std::vector<Exchange> ex_;
  std::vector<pollfd> fds_;
  std::vector<Slot> slots_;
};

ExchangeLoop::ExchangeLoop(const std::vector<Child*>& children) : buffer_(kReadChunk, '\0') {
  ex_.reserve(children.size());
  for (Child* c : children) ex_.push_back(Exchange{c, {}, 0});
  for (Exchange& e : ex_) {
    if (e.child->stdinFd.get() < 0) continue;
    if (e.child->input.empty() || ReceivedSignal() != 0) finishInput(e);
  }
}

std::vector<Transfer> ExchangeLoop::Run() {
  for (;;) {
    int timeout = buildPollSet();
    if (fds_.empty()) break;
    int ready = ::poll(fds_.data(), fds_.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      failAll(errno);
      break;
    }
    if (killPastGrace()) continue;
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      if (fds_[i].revents != 0) onReady(slots_[i]);
    }
  }
  std::vector<Transfer> transfers;
  transfers.reserve(ex_.size());
  for (Exchange& e : ex_) transfers.push_back(std::move(e.t));
  return transfers;
}

int ExchangeLoop::buildPollSet() {
  fds_.clear();
  slots_.clear();
  int timeout = -1;
  int signalFd = -1;
  for (Exchange& e : ex_) {
    Child& c = *e.child;
    if (!c.anyPipeOpen()) continue;
    if (c.stdinFd.get() >= 0) {
      fds_.push_back({c.stdinFd.get(), POLLOUT, 0});
      slots_.push_back({&e, Stream::In});
    }
    if (c.stdoutFd.get() >= 0) {
      fds_.push_back({c.stdoutFd.get(), POLLIN, 0});
      slots_.push_back({&e, Stream::Out});
    }
    if (c.stderrFd.get() >= 0) {
      fds_.push_back({c.stderrFd.get(), POLLIN, 0});
      slots_.push_back({&e, Stream::Err});
    }
    if (signalFd < 0 && c.watch.Fd() >= 0) signalFd = c.watch.Fd();
    int left = c.pollTimeout();
    if (left >= 0 && (timeout < 0 || left < timeout)) timeout = left;
  }
  if (!fds_.empty() && signalFd >= 0) {
    fds_.push_back({signalFd, POLLIN, 0});
    slots_.push_back({nullptr, Stream::Signal});
  }
  return timeout;
}

void ExchangeLoop::onReady(const Slot& slot) {
  Exchange* e = slot.e;
  switch (slot.stream) {
    case Stream::Signal:
      onSignal();
      break;
    case Stream::In:
      if (e->child->stdinFd.get() >= 0) writeInput(*e);
      break;
    case Stream::Out:
      if (e->child->stdoutFd.get() >= 0) drain(e->child->stdoutFd, e->child->stdoutSink, e->t.stdoutError);
      break;
    case Stream::Err:
      if (e->child->stderrFd.get() >= 0) drain(e->child->stderrFd, e->child->stderrSink, e->t.stderrError);
      break;
  }
}

void ExchangeLoop::writeInput(Exchange& e) {
  Child& c = *e.child;
  while (e.written < c.input.size()) {
    std::size_t len = std::min(kWriteChunk, c.input.size() - e.written);
    ssize_t n = ::write(c.stdinFd.get(), c.input.data() + e.written, len);
    if (n > 0) {
      e.written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EPIPE) guard_.Raised();
    e.t.writeError = errors::Error{ErrnoText(n < 0 ? errno : EIO)};
    (void)c.stdinFd.reset();
    break;
  }
  if (c.stdinFd.get() >= 0 && e.written == c.input.size()) finishInput(e);
}

void ExchangeLoop::finishInput(Exchange& e) {
  if (auto st = e.child->stdinFd.reset(); !st) {
    e.t.writeError = st.error();
    e.t.closeFailed = true;
  }
}

// After a signal no child is handed its input: a kubectl started ahead that survived the
// signal reads an empty stream and acts on nothing. An input already begun is finished, so
// that no child ever reads a cut one.
void ExchangeLoop::withhold(Exchange& e) {
  if (e.child->stdinFd.get() >= 0 && e.written == 0) finishInput(e);
}

void ExchangeLoop::drain(UniqueFd& fd, const Sink& sink, std::optional<errors::Error>& error) {
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer_.data(), buffer_.size());
    if (n > 0) {
      if (sink) sink(std::string_view(buffer_.data(), static_cast<std::size_t>(n)));
      // A short read means the pipe is empty for now; poll again rather than read EAGAIN.
      if (static_cast<std::size_t>(n) < buffer_.size()) return;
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
}

void ExchangeLoop::onSignal() {
  // Any child's watch reads the one signalfd.
  for (Exchange& any : ex_) {
    if (any.child->watch.Active()) {
      any.child->forwardSignals();
      break;
    }
  }
  if (ReceivedSignal() != 0) {
    for (Exchange& any : ex_) withhold(any);
  }
}

bool ExchangeLoop::killPastGrace() {
  // A child stopped by force may have left descendants holding its pipes: stop reading it.
  bool killed = false;
  for (Exchange& e : ex_) {
    if (e.child->anyPipeOpen() && e.child->killIfGraceOver()) {
      e.child->closePipes();
      killed = true;
    }
  }
  return killed;
}

void ExchangeLoop::failAll(int err) {
  errors::Error failure{strfmt::Sprintf("poll: %s", ErrnoText(err))};
  for (Exchange& e : ex_) {
    Child& c = *e.child;
    if (c.stdinFd.get() >= 0 && !e.t.writeError) e.t.writeError = failure;
    if (c.stdoutFd.get() >= 0) e.t.stdoutError = failure;
    if (c.stderrFd.get() >= 0) e.t.stderrError = failure;
    c.closePipes();
  }
}

}  // namespace

Transfer Command::Communicate() {
  Command* self = this;
  return std::move(CommunicateAll(std::span<Command* const>(&self, 1)).front());
}

std::vector<Transfer> CommunicateAll(std::span<Command* const> children) {
  // A Command moved from has no child: it stands in as one with nothing open.
  Child none("", {});
  std::vector<Child*> inner;
  inner.reserve(children.size());
  for (Command* c : children) inner.push_back(c->child_ ? c->child_.get() : &none);
  return ExchangeLoop(inner).Run();
}

void Command::Kill() {
  if (!child_) return;
  Child& c = *child_;
  if (c.pid <= 0 || c.waited) return;
  c.signalGroup(SIGKILL);
  c.closePipes();
}

errors::Status Command::Wait() {
  if (!child_) return errors::Fail(kMovedFrom);
  Child& c = *child_;
  if (c.pid <= 0) return errors::Fail("process not started");
  if (c.waited) return errors::Fail("process already waited for");
  // The end of the child and an arriving signal are watched together, so that a child
  // with no pipes to drain still receives the signals.
  while (c.pidFd.get() >= 0 && c.watch.Fd() >= 0) {
    pollfd fds[2] = {{c.pidFd.get(), POLLIN, 0}, {c.watch.Fd(), POLLIN, 0}};
    int ready = ::poll(fds, 2, c.pollTimeout());
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;
    if (c.killIfGraceOver()) break;
    if (fds[1].revents != 0) c.forwardSignals();
  }
  int st = 0;
  pid_t r;
  while ((r = ::waitpid(c.pid, &st, 0)) < 0 && errno == EINTR) {
  }
  int waitErr = errno;
  c.waited = true;
  c.leave();
  (void)c.pidFd.reset();
  c.watch.Release();
  if (r < 0) return errors::Errorf("wait: %s", ErrnoText(waitErr));
  if (WIFEXITED(st)) {
    c.exitCode = WEXITSTATUS(st);
    if (c.exitCode == 0) return {};
    return errors::Errorf("exit status %d", c.exitCode);
  }
  c.exitCode = -1;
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
