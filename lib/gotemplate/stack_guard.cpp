#include "gotemplate/stack_guard.h"

#include <pthread.h>

namespace gotemplate {

namespace {
// Room left for the work between two checks: one level of recursion plus whatever a builtin
// or a registered function needs.
constexpr std::uintptr_t kMargin = 512 * 1024;
}  // namespace

StackGuard::StackGuard() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;  // no limit known: never exhausted
  void* addr = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0 && size > 2 * kMargin) {
    limit_ = reinterpret_cast<std::uintptr_t>(addr) + kMargin;
  }
  pthread_attr_destroy(&attr);
}

}  // namespace gotemplate
