#include "util/config/merge.h"

namespace util {

void MergeConfig(Config& dst, const Config& src) { merge_detail::mergeValue(dst, src); }

}  // namespace util
