// A stand-in for kubectl in tests: it records every invocation and answers from a table.
//
// Environment:
//   FAKE_KUBECTL_LOG     file to which each invocation appends one JSON line:
//                          {"args":["apply","-f","-"],"stdin":"...","rule":0}
//                        "args" excludes the program name; "stdin" is present only when the
//                        standard input was read (bytes that are not UTF-8 become U+FFFD);
//                        "rule" is the index of the answering rule, -1 for the plain answer.
//   FAKE_KUBECTL_SCRIPT  a JSON file holding an array of rules; the first rule that matches
//                        the arguments answers. Members of a rule, all optional:
//                          "args":   [..]  the arguments must equal this list
//                          "prefix": [..]  the arguments must start with this list
//                          "times":  N     the rule answers only its first N calls (needs the log)
//                          "stdinContains": ".." the standard input must hold this text (it is
//                                    then read before matching, whatever "stdin" says)
//                          "stdin":  "read" (default) read all input before answering,
//                                    "after" answer first and read the input afterwards,
//                                    "ignore" close the input unread
//                          "stdout", "stderr": texts to print
//                          "stdoutFile", "stderrFile": print these files' contents instead
//                          "stdoutRepeat", "stderrRepeat": print the text N times (default 1)
//                          "stderrFirst": true prints standard error before standard output
//                          "exit":   exit status (default 0)
//                          "signal": end by this signal after answering
//                          "pidFile": write the process id to this file before answering
//                          "sleep":  seconds to sleep before answering
//                          "sleepMs": milliseconds to sleep before answering
//                          "echoStdin": true prints the input read to standard output first
//                        Rules match the arguments after any leading "--kubeconfig=..." and
//                        "--context=..." (kubectl's connection flags); the log keeps them all.
//                        When no rule matches, it prints "fakekubectl: no canned answer for:
//                        <args>" to standard error and exits with status 97.
//   Without FAKE_KUBECTL_SCRIPT it reads all input and answers with FAKE_KUBECTL_STDOUT,
//   FAKE_KUBECTL_STDERR and FAKE_KUBECTL_EXIT (all optional).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "fakekubectl: cannot read " << path << "\n";
    std::exit(98);
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string readAll(int fd) {
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return out;
    }
  }
}

void writeAll(int fd, const std::string& text, long repeat) {
  for (long i = 0; i < repeat; ++i) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
}

std::string getenvOr(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

// How often rule has answered already, from the log.
long previousCalls(const std::string& logPath, long rule) {
  if (logPath.empty()) return 0;
  std::ifstream in(logPath);
  long count = 0;
  std::string line;
  while (std::getline(in, line)) {
    json entry = json::parse(line, nullptr, false);
    if (entry.is_object() && entry.value("rule", -2L) == rule) ++count;
  }
  return count;
}

// The standard input, read once when a rule first needs it.
std::optional<std::string>& readInput() {
  static std::optional<std::string> input;
  return input;
}
const std::string& inputText() {
  if (!readInput()) readInput() = readAll(STDIN_FILENO);
  return *readInput();
}

bool matches(const json& rule, const std::vector<std::string>& args, const std::string& logPath, long index) {
  if (rule.contains("stdinContains") &&
      inputText().find(rule["stdinContains"].get<std::string>()) == std::string::npos)
    return false;
  if (rule.contains("args") && rule["args"].get<std::vector<std::string>>() != args) return false;
  if (rule.contains("prefix")) {
    auto prefix = rule["prefix"].get<std::vector<std::string>>();
    if (prefix.size() > args.size() || !std::equal(prefix.begin(), prefix.end(), args.begin())) return false;
  }
  if (rule.contains("times") && previousCalls(logPath, index) >= rule["times"].get<long>()) return false;
  return true;
}

void record(const std::string& logPath, const std::vector<std::string>& args, const std::string* input, long rule) {
  if (logPath.empty()) return;
  json entry = {{"args", args}, {"rule", rule}};
  if (input) entry["stdin"] = *input;
  std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  int fd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  writeAll(fd, line, 1);
  ::close(fd);
}

// Written whole under another name first, so that a reader never sees a part of it.
void writePid(const std::string& path) {
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  writeAll(fd, std::to_string(::getpid()), 1);
  ::close(fd);
  ::rename(tmp.c_str(), path.c_str());
}

// The arguments after kubectl's leading connection flags, which no rule has to repeat.
std::vector<std::string> withoutConnectionFlags(const std::vector<std::string>& args) {
  auto first = args.begin();
  while (first != args.end() && (first->starts_with("--kubeconfig=") || first->starts_with("--context="))) ++first;
  return {first, args.end()};
}

std::string text(const json& rule, const char* inline_, const char* file) {
  if (rule.contains(file)) return readFile(rule[file].get<std::string>());
  return rule.value(inline_, std::string());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string logPath = getenvOr("FAKE_KUBECTL_LOG");
  const std::string scriptPath = getenvOr("FAKE_KUBECTL_SCRIPT");

  if (scriptPath.empty()) {
    std::string input = readAll(STDIN_FILENO);
    record(logPath, args, &input, -1);
    writeAll(STDOUT_FILENO, getenvOr("FAKE_KUBECTL_STDOUT"), 1);
    writeAll(STDERR_FILENO, getenvOr("FAKE_KUBECTL_STDERR"), 1);
    return std::atoi(getenvOr("FAKE_KUBECTL_EXIT", "0").c_str());
  }

  json rules = json::parse(readFile(scriptPath), nullptr, false);
  if (!rules.is_array()) {
    std::cerr << "fakekubectl: " << scriptPath << " holds no array of rules\n";
    return 98;
  }
  const std::vector<std::string> matched = withoutConnectionFlags(args);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const json& rule = rules[i];
    const long index = static_cast<long>(i);
    if (!matches(rule, matched, logPath, index)) continue;

    const std::string mode = rule.value("stdin", std::string("read"));
    std::string input;
    if (readInput()) {
      input = *readInput();
    } else if (mode == "read") {
      input = readAll(STDIN_FILENO);
    } else if (mode == "ignore") {
      ::close(STDIN_FILENO);
    }
    const bool read = mode == "read" || readInput();
    if (mode != "after" || readInput()) record(logPath, args, read ? &input : nullptr, index);
    if (rule.contains("pidFile")) writePid(rule["pidFile"].get<std::string>());
    if (rule.contains("sleep")) ::sleep(rule["sleep"].get<unsigned>());
    if (rule.contains("sleepMs")) ::usleep(rule["sleepMs"].get<unsigned>() * 1000);
    if (rule.value("echoStdin", false)) writeAll(STDOUT_FILENO, input, 1);

    const std::string out = text(rule, "stdout", "stdoutFile");
    const std::string err = text(rule, "stderr", "stderrFile");
    const long outRepeat = rule.value("stdoutRepeat", 1L);
    const long errRepeat = rule.value("stderrRepeat", 1L);
    if (rule.value("stderrFirst", false)) {
      writeAll(STDERR_FILENO, err, errRepeat);
      writeAll(STDOUT_FILENO, out, outRepeat);
    } else {
      writeAll(STDOUT_FILENO, out, outRepeat);
      writeAll(STDERR_FILENO, err, errRepeat);
    }
    if (mode == "after" && !readInput()) {
      input = readAll(STDIN_FILENO);
      record(logPath, args, &input, index);
    }
    if (rule.contains("signal")) {
      int sig = rule["signal"].get<int>();
      ::signal(sig, SIG_DFL);
      ::raise(sig);
    }
    return rule.value("exit", 0);
  }

  std::string joined;
  for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
  std::cerr << "fakekubectl: no canned answer for: " << joined << "\n";
  record(logPath, args, nullptr, -1);
  return 97;
}
