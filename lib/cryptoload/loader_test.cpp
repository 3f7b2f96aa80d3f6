#include "cryptoload/loader.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string hex(const unsigned char* p, unsigned n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// Calls go through the forwarders to the real library.
TEST(CryptoLoad, ForwardersReachLibcrypto) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  ASSERT_EQ(EVP_Digest("abc", 3, md, &n, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(hex(md, n), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Run only as the child of the next test, with a library path that finds a broken libcrypto:
// Load reports the reason, and a forwarded call without that check ends the process.
TEST(CryptoLoad, ChildLoadsBrokenLibrary) {
  if (!std::getenv("CRYPTOLOAD_CHILD")) GTEST_SKIP() << "runs as a child process only";
  auto st = cryptoload::Load();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message.rfind("unable to load libcrypto.so.3 (OpenSSL 3): ", 0), 0u) << st.error().message;
  cryptoload::Symbol("EVP_sha256");
  ADD_FAILURE() << "a broken library was accepted";
}

TEST(CryptoLoad, UnloadableLibraryEndsTheProcessWithTheReason) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("cryptoload-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "libcrypto.so.3") << "not a shared object";

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both outputs: a failed check in the child prints to standard output.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=CryptoLoad.ChildLoadsBrokenLibrary";
  std::vector<std::string> env = {"CRYPTOLOAD_CHILD=1", "LD_LIBRARY_PATH=" + dir.string()};
  std::vector<char*> argv = {self.data(), filter.data(), nullptr};
  std::vector<char*> envp = {env[0].data(), env[1].data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string err;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  fs::remove_all(dir);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(err.find("unable to load libcrypto.so.3 (OpenSSL 3): "), std::string::npos) << err;
  EXPECT_EQ(err.find("Failure"), std::string::npos) << err;
}

}  // namespace
