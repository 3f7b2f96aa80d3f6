// The one error type of the project: a message that each layer may prefix with its own words.
#pragma once

#include <expected>
#include <string>
#include <utility>

struct Error {
  std::string message;
  // The exit status a command chooses by ending with this error; 0 leaves the choice to the
  // front end. Such an error may carry no message, and then ends the command without a word.
  int exitStatus = 0;
};

template <class T>
using Result = std::expected<T, Error>;

// Result<void> reads better as Status at call sites that return nothing on success.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}
// Ends a command with its own exit status; a message, when given, is reported as any error's.
inline std::unexpected<Error> ExitWith(int status, std::string message = {}) {
  return std::unexpected<Error>(Error{std::move(message), status});
}
