#include "tmpl/encoded_names.h"

#include <gtest/gtest.h>

namespace {

struct OrgCase {
  std::string org;
  std::string want;
};

TEST(EncodedNames, OrgScope) {
  const OrgCase cases[] = {
      {"abc", "abc-ba7816b"},
      {"abcdefghijklmnopqrst", "abcdefghijklmno-dd65eea"},
      // 15 bytes stay whole; a 16th byte is cut from the name but still feeds the digest.
      {"abcdefghijklmno", "abcdefghijklmno-41c7760"},
      {"abcdefghijklmnop", "abcdefghijklmno-f39dac6"},
      {"", "-e3b0c44"},
      // Names are used unchanged: no lower-casing.
      {"ABC", "ABC-b5d4045"},
  };
  for (const auto& c : cases) EXPECT_EQ(tmpl::OrgScopeEncodedName(c.org), c.want) << c.org;
}

struct EnvCase {
  std::string org, env;
  std::string want;
};

TEST(EncodedNames, EnvScope) {
  const EnvCase cases[] = {
      {"abc", "test", "abc-test-a716f9e"},
      // The digest covers "org:env" whole, so the two cuts below still give distinct names.
      {"abcdefghijklmnopq", "environment-number-1", "abcdefghijklmno-environment-num-9dfa3c2"},
      {"abcdefghijklmnopq", "environment-number-2", "abcdefghijklmno-environment-num-766ed3a"},
      {"a", "", "a--bfc622d"},
  };
  for (const auto& c : cases) EXPECT_EQ(tmpl::EnvScopeEncodedName(c.org, c.env), c.want) << c.org << " " << c.env;
}

TEST(EncodedNames, LengthBounds) {
  std::string longName(100, 'x');
  EXPECT_EQ(tmpl::OrgScopeEncodedName(longName).size(), 23u);
  EXPECT_EQ(tmpl::EnvScopeEncodedName(longName, longName).size(), 39u);
}

}  // namespace
