// Runs the built zelvanctl as a child process and collects its standard output, standard
// error and exit status; shared by the whole-binary test directories.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace binary_test {

struct Outcome {
  std::string out, err;
  int status = -1;
};

// The binary under test: $ZELVAN_BUILD_DIR/zelvanctl, as ctest sets it, else the path
// fixed when the tests were configured.
inline std::string ZelvanctlPath() {
  const char* dir = std::getenv("ZELVAN_BUILD_DIR");
  std::string base = dir && *dir ? dir : ZELVAN_DEFAULT_BUILD_DIR;
  return base + "/zelvanctl";
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Options {
  std::string workdir;                        // empty: the test's own
  std::map<std::string, std::string> env;     // added to or replacing the inherited variables
  std::string input;                          // standard input
  std::string stdoutFile;                     // when set, standard output is this file (opened for writing), not collected
};

inline Outcome Run(const std::vector<std::string>& args, const Options& opt = {}) {
  Outcome o;
  int outPipe[2], errPipe[2], inPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC) || pipe2(inPipe, O_CLOEXEC)) return o;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  if (opt.stdoutFile.empty()) posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  else posix_spawn_file_actions_addopen(&fa, 1, opt.stdoutFile.c_str(), O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  if (!opt.workdir.empty()) posix_spawn_file_actions_addchdir_np(&fa, opt.workdir.c_str());

  std::string path = ZelvanctlPath();
  std::vector<std::string> argvText{path};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> envMap;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) envMap[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (auto& [k, v] : opt.env) envMap[k] = v;
  std::vector<std::string> envText;
  for (auto& [k, v] : envMap) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(outPipe[1]);
  close(errPipe[1]);
  close(inPipe[0]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    close(inPipe[1]);
    o.err = "spawn failed: " + path;
    return o;
  }
  // Feed the input and drain both outputs together so that no pipe fills up.
  std::size_t written = 0;
  int inFd = inPipe[1];
  if (opt.input.empty()) {
    close(inFd);
    inFd = -1;
  }
  int fds[2] = {outPipe[0], errPipe[0]};
  std::string* bufs[2] = {&o.out, &o.err};
  while (fds[0] >= 0 || fds[1] >= 0 || inFd >= 0) {
    pollfd p[3];
    int n = 0;
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) p[n++] = {fds[i], POLLIN, 0};
    if (inFd >= 0) p[n++] = {inFd, POLLOUT, 0};
    if (poll(p, static_cast<nfds_t>(n), -1) < 0) continue;
    for (int k = 0; k < n; ++k) {
      if (!p[k].revents) continue;
      if (p[k].fd == inFd) {
        ssize_t w = write(inFd, opt.input.data() + written, opt.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w <= 0 || written == opt.input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      for (int i = 0; i < 2; ++i) {
        if (p[k].fd != fds[i]) continue;
        char buf[65536];
        ssize_t r = read(fds[i], buf, sizeof buf);
        if (r > 0) {
          bufs[i]->append(buf, static_cast<std::size_t>(r));
        } else {
          close(fds[i]);
          fds[i] = -1;
        }
      }
    }
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  return o;
}

}  // namespace binary_test
