#include "release/compress.h"

#include <gtest/gtest.h>

namespace release {
namespace {

TEST(Compress, RoundTrips) {
  for (std::string text : {std::string(), std::string("kind: ConfigMap\n"), std::string(300000, 'x'),
                           std::string("\0\xff\x01", 3)}) {
    auto packed = Compress(text);
    ASSERT_TRUE(packed.has_value());
    auto back = Decompress(*packed);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, text);
  }
}

TEST(Decompress, RefusesWhatIsNotWholeZlib) {
  auto packed = Compress(std::string(100000, 'y') + "end");
  ASSERT_TRUE(packed.has_value());
  struct Case {
    std::string name, data;
  };
  const Case cases[] = {
      {"not zlib", "plain text, not compressed"},
      {"empty", ""},
      {"cut short", packed->substr(0, packed->size() / 2)},
      {"one byte short (the checksum)", packed->substr(0, packed->size() - 1)},
      {"bytes after the end", *packed + "x"},
      {"a flipped byte", [&] {
         std::string d = *packed;
         d[d.size() / 2] = static_cast<char>(d[d.size() / 2] ^ 0x55);
         return d;
       }()},
  };
  for (const Case& c : cases) {
    auto back = Decompress(c.data);
    ASSERT_FALSE(back.has_value()) << c.name;
    EXPECT_TRUE(back.error().message.starts_with("zlib: ")) << c.name << ": " << back.error().message;
  }
}

TEST(Decompress, StopsAtTheLimit) {
  auto packed = Compress(std::string(1 << 20, 'z'));
  ASSERT_TRUE(packed.has_value());
  EXPECT_TRUE(Decompress(*packed, 1 << 20).has_value());
  auto over = Decompress(*packed, (1 << 20) - 1);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "zlib: inflated text larger than 1048575 bytes");
}

}  // namespace
}  // namespace release
