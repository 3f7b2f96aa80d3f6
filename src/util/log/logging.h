// The progress logger and the debug log. Both write to standard error, one write per line,
// with no prefix, date or time; debug lines appear only once the verbose switch is on.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace zlog {

// Writes message and a line feed to standard error in one write call.
void Progress(std::string_view message);

// The verbose switch: false at start, set by handlers when --verbose is given.
void SetVerbose(bool on);
bool Verbose();

// "DEBUG <file>:<line>  - <message>" through the progress logger, when verbose.
void Debug(std::string_view message, std::source_location where = std::source_location::current());

std::string formatMessage(std::string_view level, std::string_view message, const std::source_location& where);

struct FileAndLine {
  std::string file;
  long line;
};
// The bare file name and line of the logging code; "???" and 0 when unknown.
FileAndLine getFileAndLine(const std::source_location& where);

// Where progress lines go; tests point it at a buffer. Defaults to standard error.
using Sink = void (*)(std::string_view line);
void SetSink(Sink sink);

}  // namespace zlog
