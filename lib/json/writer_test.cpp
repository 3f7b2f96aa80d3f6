#include "json/writer.h"

#include <gtest/gtest.h>

namespace json {
namespace {

TEST(Quote, EscapesAsGoEncoder) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string_view("\x01\x1f\x08\x0c\0", 5), R"("\u0001\u001f\u0008\u000c\u0000")"},
      {"<a&b>", R"("\u003ca\u0026b\u003e")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", R"("bad\ufffd")"},
      {"cut\xe2\x80", R"("cut\ufffd\ufffd")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace json
