#include "release/compress.h"

#include <zlib.h>

#include <array>
#include <limits>

#include "strfmt/strfmt.h"

namespace release {
namespace {

std::unexpected<errors::Error> zlibError(const z_stream& z, int code) {
  const char* what = z.msg ? z.msg : zError(code);
  return errors::Errorf("zlib: %s", what ? what : "unknown error");
}

}  // namespace

errors::Result<std::string> Compress(std::string_view data) {
  if (data.size() > std::numeric_limits<uLong>::max()) return errors::Fail("zlib: input too large");
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  int code = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                       static_cast<uLong>(data.size()), Z_BEST_COMPRESSION);
  if (code != Z_OK) return errors::Errorf("zlib: %s", zError(code));
  out.resize(size);
  return out;
}

errors::Result<std::string> Decompress(std::string_view data, std::size_t limit) {
  z_stream z{};
  if (int code = inflateInit(&z); code != Z_OK) return zlibError(z, code);
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};

  constexpr std::size_t kChunk = 64 * 1024;
  std::array<unsigned char, kChunk> buffer;
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max()));
  std::size_t fed = z.avail_in;
  for (;;) {
    z.next_out = buffer.data();
    z.avail_out = kChunk;
    int code = inflate(&z, Z_NO_FLUSH);
    if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) return zlibError(z, code);
    std::size_t produced = kChunk - z.avail_out;
    if (out.size() + produced > limit) return errors::Errorf("zlib: inflated text larger than %d bytes", limit);
    out.append(reinterpret_cast<const char*>(buffer.data()), produced);
    if (code == Z_STREAM_END) break;
    if (z.avail_in == 0 && fed < data.size()) {
      std::size_t next = std::min<std::size_t>(data.size() - fed, std::numeric_limits<uInt>::max());
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
      z.avail_in = static_cast<uInt>(next);
      fed += next;
      continue;
    }
    if (code == Z_BUF_ERROR && produced == 0) return errors::Fail("zlib: unexpected end of compressed data");
  }
  if (z.avail_in != 0 || fed != data.size()) return errors::Fail("zlib: data after the end of the compressed text");
  return out;
}

}  // namespace release
