#include "fileio/fileio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fileio {
namespace {

namespace fs = std::filesystem;

class FileIO : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zelvan-fileio-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // A reader that waits on a pipe or device fails the test instead of hanging it.
    alarm(20);
  }
  void TearDown() override {
    alarm(0);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }

  // The names in the directory, each followed by a blank.
  std::string listing() const {
    auto entries = ReadDir(dir_);
    if (!entries) return entries.error().message;
    std::string names;
    for (const auto& e : *entries) names += e.name + " ";
    return names;
  }

  std::string dir_;
};

TEST_F(FileIO, ReadFileTakesRegularFilesUpToTheLimit) {
  const std::size_t limit = 16;
  write("text", "hello\n");
  write("empty", "");
  write("at-limit", std::string(limit, 'x'));
  write("over-limit", std::string(limit + 1, 'x'));
  fs::create_directory(path("dir"));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_symlink(path("text"), path("link-to-text"));
  fs::create_symlink(path("fifo"), path("link-to-fifo"));
  fs::create_symlink(path("nowhere"), path("dangling"));

  struct Case {
    std::string path;
    std::size_t limit;
    std::string want;     // content when ok
    std::string failure;  // the message otherwise
  };
  const Case cases[] = {
      {path("text"), limit, "hello\n", ""},
      {path("empty"), limit, "", ""},
      {path("at-limit"), limit, std::string(limit, 'x'), ""},
      {path("link-to-text"), limit, "hello\n", ""},
      {path("over-limit"), limit, "", "read " + path("over-limit") + ": file is larger than the limit of 16 bytes"},
      {path("missing"), limit, "", "open " + path("missing") + ": no such file or directory"},
      {path("dangling"), limit, "", "open " + path("dangling") + ": no such file or directory"},
      {path("text/below"), limit, "", "open " + path("text/below") + ": not a directory"},
      {"", limit, "", "open : no such file or directory"},
      {path("dir"), limit, "", "read " + path("dir") + ": is a directory"},
      {path("fifo"), limit, "", "read " + path("fifo") + ": not a regular file (named pipe)"},
      {path("link-to-fifo"), limit, "", "read " + path("link-to-fifo") + ": not a regular file (named pipe)"},
      {"/dev/zero", kMaxFileBytes, "", "read /dev/zero: not a regular file (character device)"},
      {"/dev/null", kMaxFileBytes, "", "read /dev/null: not a regular file (character device)"},
  };
  for (const auto& c : cases) {
    auto got = ReadFile(c.path, c.limit);
    if (c.failure.empty()) {
      ASSERT_TRUE(got.has_value()) << c.path << ": " << got.error().message;
      EXPECT_EQ(*got, c.want) << c.path;
    } else {
      ASSERT_FALSE(got.has_value()) << c.path;
      EXPECT_EQ(got.error().message, c.failure);
    }
  }
}

TEST_F(FileIO, ReadFileRefusesALargeFileByItsSize) {
  std::string big = write("big", "a: b\n");
  fs::resize_file(big, 100u << 20);  // sparse: costs no disk
  auto got = ReadFile(big);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "read " + big + ": file is larger than the limit of 8388608 bytes");
}

TEST_F(FileIO, ReadFileWithoutPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::string locked = write("locked", "secret");
  ::chmod(locked.c_str(), 0);
  auto got = ReadFile(locked);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "open " + locked + ": permission denied");
}

TEST_F(FileIO, ReadDirSortsAndTellsDirectories) {
  write("b", "");
  write("B", "");
  write("a", "");
  fs::create_directory(path("sub"));
  fs::create_directory_symlink(path("sub"), path("link"));
  auto got = ReadDir(dir_);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  std::string listing;
  for (const auto& e : *got) listing += e.name + (e.isDir ? "/ " : " ");
  EXPECT_EQ(listing, "B a b link sub/ ");
}

TEST_F(FileIO, ReadDirOfSomethingElse) {
  write("file", "");
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {path("missing"), "open " + path("missing") + ": no such file or directory"},
      {path("file"), "readdirent " + path("file") + ": not a directory"},
      {path("fifo"), "readdirent " + path("fifo") + ": not a directory"},
  };
  for (const auto& [p, want] : cases) {
    auto got = ReadDir(p);
    ASSERT_FALSE(got.has_value()) << p;
    EXPECT_EQ(got.error().message, want);
  }
}

// The entry is replaced whatever stands there; a link is never written through, and nothing
// but the entry is left in the directory.
TEST_F(FileIO, WriteFileAtomicReplacesTheEntry) {
  write("old", "old text");
  write("target", "target text");
  fs::create_symlink(path("target"), path("link"));
  fs::create_symlink(path("nowhere"), path("dangling"));
  int oldFd = ::open(path("old").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(oldFd, 0);
  mode_t umask = ::umask(0);
  for (const char* name : {"new", "old", "link", "dangling"}) {
    auto st = WriteFileAtomic(path(name), std::string("new text of ") + name);
    ASSERT_TRUE(st.has_value()) << name << ": " << st.error().message;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path(name)))) << name;
    EXPECT_EQ(ReadFile(path(name)).value_or("?"), std::string("new text of ") + name);
    EXPECT_EQ(fs::status(path(name)).permissions(), fs::perms(kFileMode)) << name;
  }
  ::umask(umask);
  EXPECT_EQ(ReadFile(path("target")).value_or("?"), "target text");
  EXPECT_FALSE(fs::exists(path("nowhere")));
  // A reader of the old file keeps reading it whole: the new text went to a new file.
  char buf[16] = {};
  EXPECT_EQ(::read(oldFd, buf, sizeof buf), 8);
  EXPECT_EQ(std::string(buf), "old text");
  ::close(oldFd);
  EXPECT_EQ(listing(), "dangling link new old target ");
}

TEST_F(FileIO, WriteFileAtomicFailureLeavesNothingBehind) {
  fs::create_directories(path("full/inside"));
  const std::pair<std::string, std::string> cases[] = {
      {path("missing/file"), "open " + path("missing/file") + ": no such file or directory"},
      {path("full"), "rename " + path("full") + ": is a directory"},
  };
  for (const auto& [p, want] : cases) {
    auto st = WriteFileAtomic(p, "text");
    ASSERT_FALSE(st.has_value()) << p;
    EXPECT_EQ(st.error().message, want);
  }
  EXPECT_EQ(listing(), "full ");
}

TEST_F(FileIO, WriteAllWritesEverythingOrSaysWhy) {
  // More than a pipe holds, so the writer waits for the reader between writes.
  std::string text(1 << 20, 'x');
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string got;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  });
  auto st = WriteAll(fds[1], text);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  ASSERT_TRUE(st.has_value()) << st.error().message;
  EXPECT_EQ(got.size(), text.size());

  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  auto failed = WriteAll(full, "text");
  ::close(full);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "no space left on device");
  EXPECT_EQ(WriteAll(-1, "text").error().message, "bad file descriptor");
  EXPECT_TRUE(WriteAll(-1, "").has_value());
}

}  // namespace
}  // namespace fileio
