// zlib compression of the streams that records keep.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "strfmt/error.h"

namespace release {

// The largest text Decompress gives back: a stream as large as the templates may render, so
// that a crafted record cannot make a reader allocate without bound.
inline constexpr std::size_t kMaxInflated = std::size_t{256} << 20;

// data in the zlib format (RFC 1950), at the best compression.
errors::Result<std::string> Compress(std::string_view data);
// The text compressed in data. Fails ("zlib: ...") on data that is not whole zlib, that has
// bytes after its end, or that inflates past limit.
errors::Result<std::string> Decompress(std::string_view data, std::size_t limit = kMaxInflated);

}  // namespace release
