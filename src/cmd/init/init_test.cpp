#include "cmd/init/init.h"

#include <gtest/gtest.h>

namespace cmd {
namespace {

using namespace std::chrono_literals;

// The whole wait is cut into kubectl waits of at most five minutes; the default of 25 minutes
// keeps the five attempts of 300 s that init has always made.
TEST(CertManagerWait, AttemptsAndTheirTimeouts) {
  const std::pair<std::chrono::nanoseconds, int> attempts[] = {
      {0ns, 1}, {1ns, 1}, {90s, 1}, {300s, 1}, {300s + 1ns, 2}, {7min + 30s, 2}, {25min, 5}, {1h, 12},
  };
  for (const auto& [timeout, n] : attempts) EXPECT_EQ(CertManagerWaitAttempts(timeout), n) << timeout.count();

  const std::pair<std::chrono::nanoseconds, std::chrono::seconds> timeouts[] = {
      {-5s, 0s}, {0ns, 0s}, {1ns, 1s}, {1500ms, 2s}, {90s, 90s}, {299s + 1ms, 300s}, {300s, 300s}, {25min, 300s},
  };
  for (const auto& [left, seconds] : timeouts)
    EXPECT_EQ(CertManagerAttemptTimeout(left), seconds) << left.count();
}

}  // namespace
}  // namespace cmd
