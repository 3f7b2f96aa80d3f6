// Tells when the calling thread's stack is close to its end, so that a deep recursion over
// untrusted input stops with an error rather than a crash, whatever the thread's stack size and
// whatever the compiler's frame sizes (sanitizer builds use several times more per call).
#pragma once

#include <cstdint>

namespace gotemplate {

class StackGuard {
 public:
  StackGuard();
  // True once less than a safety margin of the stack remains below the caller's frame.
  bool Exhausted() const { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < limit_; }

 private:
  std::uintptr_t limit_ = 0;
};

}  // namespace gotemplate
