// The override merge: the overrides record laid over the defaults record, member by member,
// driven by the records' one description.
//
//   records            merged member by member, inline records included
//   text, integer,     the override's value wins only when it is non-empty, non-zero or
//   boolean            true, so an override can never set one back to empty, 0 or false
//   optional           a present override wins whatever it holds (false, 0 and "" too);
//                      an optional record is replaced whole, not merged
//   list               a non-empty override list replaces the whole list
//   map                merged key by key; the override's entries win, also empty ones
//
// Nothing is ever removed by an override.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/config/config.h"

namespace util {

// dst becomes the merge of src over dst. src is consumed: what wins is moved, not copied.
void MergeConfig(Config& dst, Config&& src);

namespace merge_detail {

inline void mergeValue(std::string& dst, std::string& src) {
  if (!src.empty()) dst = std::move(src);
}
inline void mergeValue(std::int64_t& dst, std::int64_t src) {
  if (src != 0) dst = src;
}
inline void mergeValue(bool& dst, bool src) {
  if (src) dst = true;
}
template <NamedText T>
void mergeValue(T& dst, T& src) {
  if (!src.value.empty()) dst = std::move(src);
}
template <class T>
void mergeValue(std::optional<T>& dst, std::optional<T>& src) {
  if (src) dst = std::move(src);
}
template <class T>
void mergeValue(std::vector<T>& dst, std::vector<T>& src) {
  if (!src.empty()) dst = std::move(src);
}
inline void mergeValue(StringMap& dst, StringMap& src) {
  for (auto& [key, value] : src) dst[key] = std::move(value);
}

// Both records are walked by the same description, so the n-th member seen in src is the
// n-th member seen in dst and has the same type.
struct Collect {
  std::vector<void*> members;
  template <class M>
  void field(std::string_view, std::string_view, M& m) {
    members.push_back(&m);
  }
  template <class M>
  void inline_record(std::string_view, M& m) {
    members.push_back(&m);
  }
};

template <Record T>
void mergeValue(T& dst, T& src);

struct Merge {
  const std::vector<void*>& src;
  std::size_t next = 0;
  template <class M>
  void field(std::string_view, std::string_view, M& m) {
    mergeValue(m, *static_cast<M*>(src[next++]));
  }
  template <class M>
  void inline_record(std::string_view, M& m) {
    mergeValue(m, *static_cast<M*>(src[next++]));
  }
};

template <Record T>
void mergeValue(T& dst, T& src) {
  Collect c;
  describe(c, src);
  Merge m{c.members};
  describe(m, dst);
}

}  // namespace merge_detail
}  // namespace util
