#include "cmd/template/output_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <vector>

namespace cmd {
namespace {

namespace fs = std::filesystem;

class OutputDir : public testing::Test {
 protected:
  OutputDir() {
    std::string pattern = (fs::temp_directory_path() / "zelvan-render-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  ~OutputDir() override { fs::remove_all(root_); }

  std::string read(const std::string& name) const {
    std::ifstream in(fs::path(root_) / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string listing(const std::string& dir) const {
    std::string names;
    std::vector<std::string> sorted;
    for (const auto& e : fs::directory_iterator(dir)) sorted.push_back(e.path().filename().string());
    std::sort(sorted.begin(), sorted.end());
    for (const auto& n : sorted) names += n + " ";
    return names;
  }

  std::string root_;
};

TEST_F(OutputDir, NumberedInOrderWithoutEmptyRenders) {
  std::string dir = root_ + "/out";
  std::vector<RenderedFile> files = {{"b.yaml", "kind: A\n---\nkind: B\n"},
                                     {"empty.yaml", "\n---\n# only a comment\n--- \n"},
                                     {"a.yaml", "kind: C"}};
  ASSERT_TRUE(WriteRenderedDir(dir, files, false).has_value());
  EXPECT_EQ(listing(dir), "01-b.yaml 02-a.yaml kustomization.yaml ");
  EXPECT_EQ(read("out/01-b.yaml"), files[0].text);
  EXPECT_EQ(read("out/02-a.yaml"), files[2].text);
  EXPECT_EQ(read("out/kustomization.yaml"),
            "apiVersion: kustomize.config.k8s.io/v1beta1\nkind: Kustomization\nsortOptions:\n  order: fifo\n"
            "resources:\n- 01-b.yaml\n- 02-a.yaml\n");
}

TEST(NumberedName, WidthFollowsTheCount) {
  EXPECT_EQ(NumberedName(3, 9, "x.yaml"), "03-x.yaml");
  EXPECT_EQ(NumberedName(12, 12, "x.yaml"), "12-x.yaml");
  EXPECT_EQ(NumberedName(7, 100, "x.yaml"), "007-x.yaml");
}

TEST_F(OutputDir, NonEmptyDirectoryNeedsForce) {
  std::ofstream(fs::path(root_) / "keep.txt") << "mine";
  std::ofstream(fs::path(root_) / "01-a.yaml") << "old";
  auto refused = WriteRenderedDir(root_, {{"a.yaml", "kind: A\n"}}, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "unable to write rendered files: output directory " + root_ +
                " is not empty (pass --force to write into it)");
  EXPECT_EQ(read("01-a.yaml"), "old");

  ASSERT_TRUE(WriteRenderedDir(root_, {{"a.yaml", "kind: A\n"}}, true).has_value());
  EXPECT_EQ(read("01-a.yaml"), "kind: A\n");
  EXPECT_EQ(read("keep.txt"), "mine");
}

TEST_F(OutputDir, MissingParentAndPlainFile) {
  auto missing = WriteRenderedDir(root_ + "/no/out", {}, false);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message,
            "unable to write rendered files: mkdir " + root_ + "/no/out: no such file or directory");
  std::ofstream(fs::path(root_) / "file") << "x";
  auto file = WriteRenderedDir(root_ + "/file", {}, true);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message, "unable to write rendered files: readdirent " + root_ + "/file: not a directory");
}

}  // namespace
}  // namespace cmd
