#include "util/kubectl/echo.h"

#include <unistd.h>

#include <cerrno>

namespace util {

void writeStderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void LineEcho::line(std::string_view text, std::string& out) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (swallow_ && text.find("no matches for kind") != std::string_view::npos) {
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
