#include "util/log/logging.h"

#include <gtest/gtest.h>

namespace {

std::string captured;
void capture(std::string_view line) { captured.append(line); }

struct LoggingTest : ::testing::Test {
  void SetUp() override {
    captured.clear();
    zlog::SetSink(capture);
    zlog::SetVerbose(false);
  }
  void TearDown() override {
    zlog::SetSink(nullptr);
    zlog::SetVerbose(false);
  }
};

TEST_F(LoggingTest, ProgressLineHasNoPrefix) {
  zlog::Progress("Parsing file: config/values.yaml");
  EXPECT_EQ(captured, "Parsing file: config/values.yaml\n");
}

TEST_F(LoggingTest, DebugSilentUnlessVerbose) {
  zlog::Debug("Processing template file: templates/a.yaml");
  EXPECT_EQ(captured, "");
}

TEST_F(LoggingTest, DebugNamesTheLoggingLine) {
  zlog::SetVerbose(true);
  int line = __LINE__ + 1;
  zlog::Debug("Processing template file: templates/a.yaml");
  EXPECT_EQ(captured, "DEBUG logging_test.cpp:" + std::to_string(line) +
                          "  - Processing template file: templates/a.yaml\n");
}

}  // namespace
