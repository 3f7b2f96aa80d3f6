#include "util/config/merge.h"

namespace util {

void MergeConfig(Config& dst, Config&& src) { merge_detail::mergeValue(dst, src); }

}  // namespace util
