#include "util/log/logging.h"

#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

#include "fileio/fileio.h"
#include "strfmt/strfmt.h"

namespace zlog {
namespace {

bool verbose = false;

// A standard error that cannot be written has nowhere to report that either.
void writeStderr(std::string_view line) { (void)fileio::WriteAll(STDERR_FILENO, line); }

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
