// Termination signals while children run.
//
// SIGINT, SIGTERM and SIGHUP that arrive while a child runs are not left to end this program
// with the child still running: they are blocked and read from a signalfd by the same poll()
// that drains the child, passed on to the child, and remembered. Once one has arrived no
// further child starts, and the program can end with 128+signal after the child is gone.
// Outside a child's run the signals keep whatever disposition the program gave them, and a
// signal that the program ignores is left ignored: it is neither caught nor forwarded.
#pragma once

#include <string>

#include "strfmt/error.h"

namespace process {

// The first forwarded signal that arrived while a child ran, or 0 when none did.
int ReceivedSignal();
// Forgets the received signal, so that children may start again.
void ClearReceivedSignal();
// Go's text of a signal: "interrupt", "terminated", "hangup", "killed".
std::string SignalText(int sig);

// Holds the signals blocked and readable from one signalfd for as long as any holder lives;
// Command keeps one from Start() until the child is reaped.
class SignalWatch {
 public:
  SignalWatch() = default;
  SignalWatch(SignalWatch&& o) noexcept : active_(o.active_) { o.active_ = false; }
  SignalWatch& operator=(SignalWatch&&) = delete;
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  ~SignalWatch() { Release(); }

  errors::Status Acquire();
  // On the last release, signals still pending are read and remembered before the mask is
  // restored, so that none of them ends the program behind the caller's back.
  void Release();
  bool Active() const { return active_; }
  // The signalfd to poll for POLLIN; -1 when not active.
  int Fd() const;
  // Reads one arrived signal (remembering the first of the run); 0 when none is pending.
  int Take();

 private:
  bool active_ = false;
};

}  // namespace process
