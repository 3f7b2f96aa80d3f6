#include "util/kubectl/echo.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "fileio/fileio.h"

namespace util {
namespace {

constexpr std::string_view kUnknownKind = "no matches for kind";
// The line kubectl writes after each unknown kind, as part of the same complaint.
constexpr std::string_view kCrdHint = "ensure CRDs are installed first";
// How the API server's warnings reach kubectl's standard error.
constexpr std::string_view kServerWarning = "Warning: ";
// klog's header of an informational or warning line: a level letter, then MMDD and a blank
// ("W1217 08:53:12.020466 ..."), as kubectl writes its deprecation notices.
constexpr std::size_t kLogHeaderDigits = 4;

bool isLogNotice(std::string_view line) {
  if (line.size() <= kLogHeaderDigits + 1 || (line[0] != 'I' && line[0] != 'W')) return false;
  for (std::size_t i = 1; i <= kLogHeaderDigits; ++i)
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
  return line[kLogHeaderDigits + 1] == ' ';
}

bool isBlank(std::string_view line) {
  for (char c : line)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

// kubectl's own words pass through as they are; a standard error that cannot be written has
// nowhere to report that either.
void writeStderr(std::string_view text) { (void)fileio::WriteAll(STDERR_FILENO, text); }

bool isUnknownKindLine(std::string_view line) { return line.find(kUnknownKind) != std::string_view::npos; }

ErrorLines classifyErrorLines(std::string_view text) {
  ErrorLines found;
  bool afterUnknownKind = false;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool hint = afterUnknownKind && line == kCrdHint;
    afterUnknownKind = isUnknownKindLine(line);
    if (afterUnknownKind) {
      found.unknownKind = true;
    } else if (!hint && !isBlank(line) && !line.starts_with(kServerWarning) && !isLogNotice(line)) {
      found.otherErrors = true;
    }
  }
  return found;
}

void LineEcho::line(std::string_view text, std::string& out) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (swallow_ && isUnknownKindLine(text)) {
    excused_ = true;
    return;
  }
  out.append(text);
  out += '\n';
}

void LineEcho::Feed(std::string_view chunk) {
  // One write per chunk keeps a chatty kubectl from costing one system call per line.
  std::string out;
  std::size_t nl;
  while ((nl = chunk.find('\n')) != std::string_view::npos) {
    if (partial_.empty()) {
      line(chunk.substr(0, nl), out);
    } else {
      partial_.append(chunk.substr(0, nl));
      line(partial_, out);
      partial_.clear();
    }
    chunk.remove_prefix(nl + 1);
  }
  partial_.append(chunk);
  writeStderr(out);
}

void LineEcho::Finish() {
  if (partial_.empty()) return;
  std::string out;
  line(partial_, out);
  partial_.clear();
  writeStderr(out);
}

}  // namespace util
