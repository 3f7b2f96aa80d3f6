// Echoes kubectl's output to standard error line by line, as it arrives.
#pragma once

#include <string>
#include <string_view>

namespace util {

// Writes text to the program's standard error, retrying short writes.
void writeStderr(std::string_view text);

// True for a line in which kubectl names a kind that the cluster does not know.
bool isUnknownKindLine(std::string_view line);

// What kubectl's standard error says about why a run failed: whether a line names a kind that
// the cluster does not know, and whether any other line reports an error (blank lines, the
// API server's "Warning: " lines and kubectl's own log notices report none).
struct ErrorLines {
  bool unknownKind = false;
  bool otherErrors = false;
};
ErrorLines classifyErrorLines(std::string_view text);

// Splits a stream into lines (a line feed ends a line; a carriage return right before it is
// dropped; a last line without a line feed still counts) and writes each line and a line feed
// to standard error. Lines of any length are echoed whole. When swallowExcusable is set, lines
// naming a kind the cluster does not know are dropped and mark the run as excused.
class LineEcho {
 public:
  explicit LineEcho(bool swallowExcusable) : swallow_(swallowExcusable) {}
  void Feed(std::string_view chunk);
  // Echoes a last line that has no line feed.
  void Finish();
  bool Excused() const { return excused_; }

 private:
  void line(std::string_view text, std::string& out);

  bool swallow_;
  bool excused_ = false;
  std::string partial_;
};

}  // namespace util
