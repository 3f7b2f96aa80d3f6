#include "tmpl/sha256.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace tmpl {
namespace {

std::string hex(const std::array<unsigned char, 32>& d) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : d) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string in;
    const char* want;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(Sha256(c.in)), c.want) << c.in.size() << " bytes";
}

// Every tail length around the padding boundaries (55, 56, 63, 64 bytes and their multiples),
// against libcrypto's digest of the same bytes.
TEST(Sha256, AgreesWithLibcryptoAcrossBlockBoundaries) {
  std::string text;
  for (int n = 0; n <= 200; ++n) {
    std::array<unsigned char, 32> want{};
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest(text.data(), text.size(), want.data(), &length, EVP_sha256(), nullptr), 1);
    ASSERT_EQ(length, 32u);
    EXPECT_EQ(hex(Sha256(text)), hex(want)) << n << " bytes";
    text += static_cast<char>(n * 37 + 11);
  }
}

}  // namespace
}  // namespace tmpl
