#include "gotemplate/output_prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace gotemplate {

void OutputPrefault::Advance(const std::string& out) {
  const char* data = out.data();
  if (data != base_) {
    base_ = data;
    present_ = 0;
  }
  next_ = out.size() + kAhead / 2;
#ifdef MADV_POPULATE_WRITE
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  std::size_t from = std::max(out.size(), present_);
  std::size_t to = std::min(out.size() + kAhead, out.capacity());
  if (to <= from) return;
  // Whole pages only, all of them inside [data + from, data + to).
  auto start = (reinterpret_cast<std::uintptr_t>(data) + from + page - 1) & ~(page - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + to) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
  present_ = to;
#endif
}

}  // namespace gotemplate
