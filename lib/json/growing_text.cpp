#include "json/growing_text.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace json {

GrowingText::~GrowingText() {
  if (data_) ::munmap(data_, capacity_);
}

// The text lives in its own mapping: growing it remaps pages instead of copying them, so a
// listing read from a pipe never needs room for two copies, and huge pages spare the tens of
// thousands of page faults that a listing of 100 MB would cost.
void GrowingText::reserve(std::size_t needed) {
  if (needed <= capacity_) return;
  constexpr std::size_t kHugePage = 2 * 1024 * 1024;
  std::size_t grown = capacity_ == 0 ? kHugePage : capacity_ * 2;
  while (grown < needed) grown *= 2;
  void* p = data_ ? ::mremap(data_, capacity_, grown, MREMAP_MAYMOVE)
                  : ::mmap(nullptr, grown, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  ::madvise(p, grown, MADV_HUGEPAGE);
  data_ = static_cast<char*>(p);
  capacity_ = grown;
}

void GrowingText::Append(std::string_view chunk) {
  reserve(size_ + chunk.size());
  if (!chunk.empty()) std::memcpy(data_ + size_, chunk.data(), chunk.size());
  size_ += chunk.size();
}

}  // namespace json
