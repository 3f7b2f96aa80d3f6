#include "release/revisions.h"

#include <algorithm>
#include <charconv>

#include "strfmt/strfmt.h"

namespace release {

std::int64_t NextRevision(std::span<const std::int64_t> revisions) {
  std::int64_t highest = 0;
  for (std::int64_t r : revisions) highest = std::max(highest, r);
  return highest + 1;
}

std::vector<std::int64_t> RevisionsToDelete(std::span<const std::int64_t> revisions, int keep) {
  if (keep <= 0) return {};
  std::vector<std::int64_t> sorted;
  for (std::int64_t r : revisions)
    if (r > 0) sorted.push_back(r);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  const auto kept = static_cast<std::size_t>(keep);
  if (sorted.size() <= kept) return {};
  sorted.resize(sorted.size() - kept);
  return sorted;
}

errors::Result<int> ParseHistoryMax(std::string_view text) {
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || n < 0 || n > kMaxHistoryMax)
    return errors::Errorf("invalid --history-max %q: want a whole number from 0 to %d", text, kMaxHistoryMax);
  return n;
}

bool IsAlreadyExists(std::string_view kubectlStderr) {
  return kubectlStderr.find("(AlreadyExists)") != std::string_view::npos;
}

}  // namespace release
