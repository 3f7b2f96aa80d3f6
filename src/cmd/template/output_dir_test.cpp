#include "cmd/template/output_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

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

// Missing directories are made as mkdir -p makes them; a plain file in the way is refused.
TEST_F(OutputDir, MissingParentsAndPlainFile) {
  mode_t old = ::umask(022);
  auto made = WriteRenderedDir(root_ + "/no/such/out", {{"a.yaml", "kind: A\n"}}, false);
  ::umask(old);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  EXPECT_EQ(read("no/such/out/01-a.yaml"), "kind: A\n");
  for (const char* dir : {"no", "no/such", "no/such/out"})
    EXPECT_EQ(fs::status(fs::path(root_) / dir).permissions(), fs::perms(0755)) << dir;
  EXPECT_EQ(fs::status(fs::path(root_) / "no/such/out/01-a.yaml").permissions(), fs::perms(0644));

  std::ofstream(fs::path(root_) / "file") << "x";
  auto file = WriteRenderedDir(root_ + "/file", {}, true);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message, "unable to write rendered files: readdirent " + root_ + "/file: not a directory");
  auto below = WriteRenderedDir(root_ + "/file/out", {}, true);
  ASSERT_FALSE(below.has_value());
  EXPECT_EQ(below.error().message, "unable to write rendered files: mkdir " + root_ + "/file/out: not a directory");
}

// Entries that stand in the directory are replaced, never written through: a symbolic link
// there (put by someone else, or left from an earlier tree) must not lead the render to a file
// outside. The directory itself may be a link the operator chose.
TEST_F(OutputDir, ForceReplacesLinksInsteadOfFollowingThem) {
  fs::create_directories(fs::path(root_) / "outside");
  fs::create_directories(fs::path(root_) / "real");
  fs::create_directory_symlink(fs::path(root_) / "real", fs::path(root_) / "out");
  std::ofstream(fs::path(root_) / "outside/precious") << "precious";
  std::ofstream(fs::path(root_) / "outside/kustomization") << "theirs";
  fs::create_symlink(fs::path(root_) / "outside/precious", fs::path(root_) / "real/01-a.yaml");
  fs::create_symlink(fs::path(root_) / "outside/new", fs::path(root_) / "real/02-b.yaml");  // dangling
  fs::create_symlink("../outside/kustomization", fs::path(root_) / "real/kustomization.yaml");

  ASSERT_TRUE(WriteRenderedDir(root_ + "/out", {{"a.yaml", "kind: A\n"}, {"b.yaml", "kind: B\n"}}, true).has_value());

  EXPECT_EQ(read("outside/precious"), "precious");
  EXPECT_EQ(read("outside/kustomization"), "theirs");
  EXPECT_FALSE(fs::exists(fs::path(root_) / "outside/new"));
  EXPECT_EQ(listing(root_ + "/outside"), "kustomization precious ");
  for (const char* name : {"01-a.yaml", "02-b.yaml", "kustomization.yaml"})
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(fs::path(root_) / "real" / name))) << name;
  EXPECT_EQ(read("real/01-a.yaml"), "kind: A\n");
  EXPECT_EQ(read("real/02-b.yaml"), "kind: B\n");
  EXPECT_TRUE(read("real/kustomization.yaml").ends_with("resources:\n- 01-a.yaml\n- 02-b.yaml\n"));
  // Nothing else is left behind, no temporary file included.
  EXPECT_EQ(listing(root_ + "/real"), "01-a.yaml 02-b.yaml kustomization.yaml ");
}

}  // namespace
}  // namespace cmd
