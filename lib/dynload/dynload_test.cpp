#include "dynload/dynload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

// Declared for the table below and defined nowhere, so no library has it.
extern "C" int dynload_test_absent(void);

namespace dynload {
namespace {

#define LIBC_FUNCTIONS(X) X(strlen) X(getpid)
struct Libc {
  DYNLOAD_TABLE(LIBC_FUNCTIONS)
};

#define ABSENT_FUNCTIONS(X) X(strlen) X(dynload_test_absent)
struct Absent {
  DYNLOAD_TABLE(ABSENT_FUNCTIONS)
};

TEST(Dynload, LoadFillsTheTableFromTheLibrary) {
  auto libc = Load<Libc>("libc.so.6");
  ASSERT_TRUE(libc) << libc.error().message;
  EXPECT_EQ(libc->strlen("abc"), 3u);
  EXPECT_EQ(libc->getpid(), ::getpid());
}

// Each failure is an error value naming the library; the process goes on.
TEST(Dynload, LoadFailuresAreErrors) {
  namespace fs = std::filesystem;
  fs::path notELF = fs::temp_directory_path() / ("dynload-" + std::to_string(::getpid()) + ".so");
  std::ofstream(notELF) << "not a shared object";
  struct Case {
    std::string soname;
    std::string want;  // at the start of the message
  };
  const Case cases[] = {
      {"libzelvan-absent.so.1", "libzelvan-absent.so.1: cannot open shared object file"},
      {notELF.string(), notELF.string() + ": "},
  };
  for (const Case& c : cases) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto lib = Load<Libc>(c.soname);
      ASSERT_FALSE(lib) << c.soname;
      EXPECT_EQ(lib.error().message.rfind(c.want, 0), 0u) << lib.error().message;
    }
  }
  fs::remove(notELF);

  auto absent = Load<Absent>("libc.so.6");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message, "libc.so.6 lacks dynload_test_absent");
}

int opens = 0;
errors::Result<Libc> countedOpen(const std::string& soname) {
  ++opens;
  return Load<Libc>(soname);
}
constexpr char kLibc[] = "libc.so.6";
constexpr char kAbsent[] = "libzelvan-absent.so.1";

// The library is opened on the first call only; later calls give the same table or error.
TEST(Dynload, OnceOpensOnTheFirstCallOnly) {
  auto first = Once<&countedOpen, kLibc>();
  auto second = Once<&countedOpen, kLibc>();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ((*first)->strlen("abc"), 3u);
  EXPECT_EQ(opens, 1);

  auto failed = Once<&countedOpen, kAbsent>();
  auto again = Once<&countedOpen, kAbsent>();
  ASSERT_FALSE(failed || again);
  EXPECT_EQ(again.error().message, failed.error().message);
  EXPECT_EQ(opens, 2);
}

TEST(Dynload, OwnedReleasesThroughItsTable) {
  struct Table {
    void (*release)(int*);
  };
  static int* released = nullptr;
  Table table{[](int* p) { released = p; }};
  int object = 0;
  {
    Owned<int, &Table::release> owned(&object, {&table});
    Owned<int, &Table::release> empty(nullptr, {&table});
  }
  EXPECT_EQ(released, &object);
}

}  // namespace
}  // namespace dynload
