#include "cryptoload/crypto.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cryptoload {
namespace {

TEST(CryptoLoad, LoadFillsEveryEntryOnce) {
  auto crypto = Load();
  ASSERT_TRUE(crypto) << crypto.error().message;
  Crypto table = **crypto;
  std::vector<std::string> missing;
  table.forEach([&](const char* name, auto* fn) {
    if (!fn) missing.push_back(name);
  });
  EXPECT_TRUE(missing.empty()) << missing.front();
  unsigned char bytes[16];
  EXPECT_EQ((*crypto)->RAND_bytes(bytes, sizeof bytes), 1);

  auto again = Load();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *crypto);
}

// A library that cannot be opened is reported with the text operators see, on every try.
TEST(CryptoLoad, UnloadableLibraryIsAnError) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("cryptoload-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string broken = (dir / "libcrypto.so.3").string();
  std::ofstream(broken) << "not a shared object";
  for (const std::string& soname : {broken, std::string("libzelvan-absent.so.3")}) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto crypto = Open(soname);
      ASSERT_FALSE(crypto) << soname;
      EXPECT_EQ(crypto.error().message.rfind("unable to load " + soname + " (OpenSSL 3): " + soname + ": ", 0), 0u)
          << crypto.error().message;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cryptoload
