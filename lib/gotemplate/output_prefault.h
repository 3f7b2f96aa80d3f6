// A template's output grows at its end, into pages never touched before. Each first touch is a
// page fault, and on virtual machines a costly one: a stream of megabytes spent more time in
// faults than in rendering. Once the output has passed a first stretch, the pages just ahead
// of its end are made present a few hundred kilobytes at a time, with one call for each step.
// Only memory inside the string's own capacity is touched, and its contents are not changed;
// where the system cannot do this, pages fault in one by one as before.
#pragma once

#include <cstddef>
#include <string>

namespace gotemplate {

class OutputPrefault {
 public:
  // Called after each write to out.
  void After(const std::string& out) {
    if (out.size() >= next_) Advance(out);
  }

 private:
  static constexpr std::size_t kFirst = std::size_t{64} << 10;  // small outputs fault as usual
  static constexpr std::size_t kAhead = std::size_t{512} << 10;

  void Advance(const std::string& out);

  std::size_t next_ = kFirst;
  const char* base_ = nullptr;   // the buffer last seen; a reallocated one starts afresh
  std::size_t present_ = 0;      // bytes of base_ known to be present
};

}  // namespace gotemplate
