// Test helper: runs tests/https/server.py on loopback and talks to it through files.
//
//   auto server = FixtureServer::Start("../../tests/https");
//   server->SetScript({{"/v1/x", {{{"status", 403}, {"body", "denied"}}}}});
//   ... requests to https://127.0.0.1:<port> ...
//   auto requests = server->Requests();   // one JSON object per request, in arrival order
//
// The server's certificate is issued by <dir>/ca.pem; point CURL_CA_BUNDLE at it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

// Declared here so that posix_spawnp can hand the server this process's own environment.
extern char** environ;

// Owns one server child process and one temporary directory; destroying the object kills the child
// and deletes the directory, so every early return from Start cleans up through the destructor.
class FixtureServer {
 public:
  // Starts the server and waits for its port; nullptr (with why) when it does not come up.
  static std::unique_ptr<FixtureServer> Start(const std::string& dir, std::string* why) {
    namespace fs = std::filesystem;
    // The constructor is private, so Start is the only way to build one. If mkdtemp fails, tmp_ is
    // still empty and pid_ is still -1, so the destructor touches nothing.
    std::unique_ptr<FixtureServer> s(new FixtureServer);
    // mkdtemp replaces the trailing XXXXXX in place, which is why the buffer must be writable.
    std::string tmpl = (fs::temp_directory_path() / "zelvan-https-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return failed(why, "mkdtemp failed");
    s->tmp_ = tmpl;
    s->dir_ = fs::absolute(dir).string();
    // Writes the script file and an empty log before the server is started, so both paths given to
    // it already exist; generation_ becomes 1.
    s->SetScript(nlohmann::json::object());

    int out[2];
    if (pipe(out) != 0) return failed(why, "pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe; the child closes its copy of the read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Server errors go to server.err, which is read back when the port never arrives.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (s->tmp_ + "/server.err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {"python3",        s->dir_ + "/server.py",    "--cert",
                                     s->dir_ + "/server.pem", "--key",         s->dir_ + "/server-key.pem",
                                     "--pubkey",       s->dir_ + "/sa-pub.pem",   "--script",
                                     s->scriptPath(),  "--log",                   s->logPath()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawnp finds python3 through PATH.
    int rc = posix_spawnp(&s->pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read would never see end of file once the child
    // exits.
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      // pid_ may hold junk after a failed spawn; -1 keeps the destructor from killing it.
      s->pid_ = -1;
      return failed(why, "cannot start python3");
    }
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    // Stops at the first newline, at end of file or a read error, or when 20 s pass with no data;
    // each chunk of data restarts that wait.
    while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
      char buf[64];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // atoi reads the leading digits, so "8443\n" gives 8443; empty or non-numeric output gives 0,
    // which is treated as failure.
    s->port_ = std::atoi(line.c_str());
    if (s->port_ <= 0) return failed(why, "the server did not report its port: " + s->ReadFile("server.err"));
    return s;
  }

  ~FixtureServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (!tmp_.empty()) std::filesystem::remove_all(tmp_);
  }

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return "https://" + address() + path; }
  std::string caFile() const { return dir_ + "/ca.pem"; }
  // Reads from the fixture directory, unlike ReadFile, which reads the temporary one.
  std::string fixture(const std::string& name) const { return ReadFileAt(dir_ + "/" + name); }

  // Replaces the script (the server notices the new file) and empties the request log.
  void SetScript(nlohmann::json script) {
    // The server reloads when the text changes; the generation makes every script new.
    script["_generation"] = ++generation_;
    std::string next = tmp_ + "/script.next";
    // The unnamed ofstream is flushed and closed at the end of this statement, before the rename.
    std::ofstream(next) << script.dump();
    // Renaming within one directory replaces the file in one step, so the server never reads a
    // half-written script.
    std::filesystem::rename(next, scriptPath());
    std::ofstream(logPath(), std::ios::trunc).close();
  }

  std::vector<nlohmann::json> Requests() const {
    std::vector<nlohmann::json> out;
    std::istringstream in(ReadFileAt(logPath()));
    for (std::string line; std::getline(in, line);) {
      // Blank lines are skipped; a malformed line makes parse throw.
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }

  std::string ReadFile(const std::string& name) const { return ReadFileAt(tmp_ + "/" + name); }

 private:
  FixtureServer() = default;
  static std::unique_ptr<FixtureServer> failed(std::string* why, const std::string& text) {
    if (why) *why = text;
    return nullptr;
  }
  static std::string ReadFileAt(const std::string& path) {
    // A missing file gives an empty string, so Requests then returns no entries.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string scriptPath() const { return tmp_ + "/script.json"; }
  std::string logPath() const { return tmp_ + "/requests.jsonl"; }

  // -1 means there is no child to kill.
  pid_t pid_ = -1;
  // Stays 0 until the server's first stdout line parses as a positive number.
  int port_ = 0;
  // Counts SetScript calls; it is written into each script.
  int generation_ = 0;
  std::string tmp_;
  std::string dir_;
};
