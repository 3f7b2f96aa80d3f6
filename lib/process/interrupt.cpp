#include "process/interrupt.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "process/process.h"
#include "strfmt/strfmt.h"

namespace process {
namespace {

constexpr int kForwarded[] = {SIGINT, SIGTERM, SIGHUP};

// One thread of control runs children, so plain variables serve; the signals themselves are
// never handled asynchronously.
struct WatchState {
  int holders = 0;
  int fd = -1;
  sigset_t savedMask;
  int received = 0;
};
WatchState& state() {
  static WatchState s;
  return s;
}

// The forwarded signals that this program does not ignore. One ignored when the program
// started (nohup ignores SIGHUP, a script's background job SIGINT) stays ignored: caught here
// it would end the run, while the children, which inherit the ignoring, would go on.
sigset_t forwardedSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kForwarded) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
  }
  return set;
}

}  // namespace

int ReceivedSignal() { return state().received; }

void ClearReceivedSignal() { state().received = 0; }

std::string SignalText(int sig) {
  const char* name = ::strsignal(sig);
  std::string text = name ? name : ("signal " + std::to_string(sig));
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

errors::Status SignalWatch::Acquire() {
  if (active_) return {};
  WatchState& s = state();
  if (s.holders == 0) {
    sigset_t set = forwardedSet();
    if (::pthread_sigmask(SIG_BLOCK, &set, &s.savedMask) != 0) return errors::Fail("sigprocmask failed");
    int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      ::pthread_sigmask(SIG_SETMASK, &s.savedMask, nullptr);
      return errors::Errorf("signalfd: %s", strfmt::ErrnoText(err));
    }
    s.fd = fd;
  }
  ++s.holders;
  active_ = true;
  return {};
}

void SignalWatch::Release() {
  if (!active_) return;
  active_ = false;
  WatchState& s = state();
  if (--s.holders > 0) return;
  while (Take() != 0) {
  }
  ::close(s.fd);
  s.fd = -1;
  ::pthread_sigmask(SIG_SETMASK, &s.savedMask, nullptr);
}

int SignalWatch::Fd() const { return active_ ? state().fd : -1; }

int SignalWatch::Take() {
  if (!active_) return 0;
  WatchState& s = state();
  signalfd_siginfo info;
  for (;;) {
    ssize_t n = ::read(s.fd, &info, sizeof info);
    if (n == static_cast<ssize_t>(sizeof info)) break;
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
  int sig = static_cast<int>(info.ssi_signo);
  if (s.received == 0) s.received = sig;
  return sig;
}

}  // namespace process
