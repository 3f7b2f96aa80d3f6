#include "cli/suggest.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  std::string typed;
  std::string name;
  bool suggested;
};

TEST(Suggest, DistanceOrPrefixIgnoringCase) {
  const Case cases[] = {
      {"aply", "apply", true},       {"Init", "init", true},         {"ini", "init", true},
      {"chek-ready", "check-ready", true}, {"versions", "version", true}, {"c", "check-ready", true},
      {"", "encode", true},          {"APPLY", "apply", true},       {"xyz", "init", false},
      {"hep", "help", true},         {"applyyyy", "apply", false},    {"nit", "init", true},
      {"rnnx", "init", false},       {"check", "check-ready", true}, {"zapply", "apply", true},
      // Go lower-cases the Kelvin sign to k and I with a dot to i; a stray byte becomes
      // three bytes of U+FFFD, which is too far from any short name.
      {"\xe2\x84\xaanit", "knit", true}, {"\xc4\xb0nit", "init", true}, {"\xffinit", "init", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::IsSuggestion(c.typed, c.name), c.suggested) << c.typed << " " << c.name;
}

TEST(Suggest, EditDistance) {
  EXPECT_EQ(cli::EditDistance("", ""), 0u);
  EXPECT_EQ(cli::EditDistance("abc", ""), 3u);
  EXPECT_EQ(cli::EditDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(cli::EditDistance("apply", "aply"), 1u);
}

}  // namespace
