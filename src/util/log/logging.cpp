#include "util/log/logging.h"

#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

#include "strfmt/strfmt.h"

namespace zlog {
namespace {

bool verbose = false;

void writeStderr(std::string_view line) {
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

Sink sink = writeStderr;

}  // namespace

void SetSink(Sink s) { sink = s ? s : writeStderr; }

void Progress(std::string_view message) {
  std::string line;
  line.reserve(message.size() + 1);
  line.append(message);
  line += '\n';
  sink(line);
}

void SetVerbose(bool on) { verbose = on; }
bool Verbose() { return verbose; }

FileAndLine getFileAndLine(const std::source_location& where) {
  std::string_view path = where.file_name() ? where.file_name() : "";
  if (path.empty() || where.line() == 0) return {"???", 0};
  auto slash = path.rfind('/');
  if (slash != std::string_view::npos) path = path.substr(slash + 1);
  return {std::string(path), static_cast<long>(where.line())};
}

std::string formatMessage(std::string_view level, std::string_view message, const std::source_location& where) {
  auto [file, line] = getFileAndLine(where);
  return strfmt::Sprintf("%s %s:%s  - %s", level, file, std::to_string(line), message);
}

void Debug(std::string_view message, std::source_location where) {
  if (!verbose) return;
  Progress(formatMessage("DEBUG", message, where));
}

}  // namespace zlog
