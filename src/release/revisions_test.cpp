#include "release/revisions.h"

#include <gtest/gtest.h>

namespace release {
namespace {

TEST(NextRevision, OneMoreThanTheHighest) {
  struct Case {
    std::vector<std::int64_t> listed;
    std::int64_t want;
  };
  const Case cases[] = {{{}, 1}, {{1}, 2}, {{3, 1, 2}, 4}, {{1, 7}, 8}, {{0, 0}, 1}, {{5, 5}, 6}};
  for (const Case& c : cases) EXPECT_EQ(NextRevision(c.listed), c.want);
}

TEST(RevisionsToDelete, KeepsTheNewest) {
  struct Case {
    std::vector<std::int64_t> listed;
    int keep;
    std::vector<std::int64_t> want;
  };
  const Case cases[] = {
      {{}, 10, {}},
      {{1, 2, 3}, 10, {}},
      {{1, 2, 3}, 3, {}},
      {{3, 1, 2}, 2, {1}},
      {{1, 2, 3}, 1, {1, 2}},
      {{5}, 1, {}},
      {{1, 2, 3}, 0, {}},            // records off: nothing written, nothing trimmed
      {{4, 9, 2, 7}, 2, {2, 4}},     // gaps left by earlier trims or failed writes
      {{0, 1, 2, 3}, 1, {1, 2}},     // an unreadable label is never chosen
      {{2, 2, 1}, 1, {1}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 10, {1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(RevisionsToDelete(c.listed, c.keep), c.want) << "keep " << c.keep;
}

TEST(ParseHistoryMax, WholeNumbersInRange) {
  EXPECT_EQ(ParseHistoryMax("0"), 0);
  EXPECT_EQ(ParseHistoryMax("10"), 10);
  EXPECT_EQ(ParseHistoryMax("1000"), 1000);
  for (std::string bad : {"", "-1", "1001", "1.5", "ten", " 3", "3 ", "0x10", "99999999999999999999"}) {
    auto n = ParseHistoryMax(bad);
    ASSERT_FALSE(n.has_value()) << bad;
    EXPECT_NE(n.error().message.find("--history-max"), std::string::npos);
  }
}

TEST(IsAlreadyExists, ReadsKubectlsReason) {
  EXPECT_TRUE(IsAlreadyExists(
      "Error from server (AlreadyExists): error when creating \"STDIN\": secrets \"zelvanctl.org.v3\" already exists\n"));
  EXPECT_FALSE(IsAlreadyExists("Error from server (Forbidden): secrets is forbidden: User \"x\" cannot create\n"));
  EXPECT_FALSE(IsAlreadyExists("Error from server (NotFound): namespaces \"zelvan-system\" not found\n"));
  EXPECT_FALSE(IsAlreadyExists(""));
}

}  // namespace
}  // namespace release
