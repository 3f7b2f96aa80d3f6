#include "https/curl_api.h"

#include <gtest/gtest.h>

namespace https {
namespace {

TEST(CurlLoad, MissingLibraryIsAnError) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto curl = OpenCurl("libzelvan-absent.so.4");
    ASSERT_FALSE(curl);
    EXPECT_EQ(curl.error().message.rfind("HTTPS support unavailable: libzelvan-absent.so.4: ", 0), 0u)
        << curl.error().message;
  }
}

}  // namespace
}  // namespace https
