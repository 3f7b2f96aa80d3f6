// The one error type of the project: a message that each layer may prefix with its own words.
//
// Result<T> holds a value or an Error, Status nothing or an Error. Both must be looked at:
// a call whose result is dropped does not compile (with warnings as errors), and a result
// that is deliberately ignored says so with a cast to void.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace errors {

struct Error {
  std::string message;
  // The exit status a command chooses by ending with this error; 0 leaves the choice to the
  // front end. Such an error may carry no message, and then ends the command without a word.
  int exitStatus = 0;
};

template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result() = default;
  Result(std::expected<T, Error> e) : std::expected<T, Error>(std::move(e)) {}  // NOLINT: implicit on purpose
};

// Result<void> reads better as Status at call sites that return nothing on success.
using Status = Result<void>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}
// Ends a command with its own exit status; a message, when given, is reported as any error's.
inline std::unexpected<Error> ExitWith(int status, std::string message = {}) {
  return std::unexpected<Error>(Error{std::move(message), status});
}

}  // namespace errors
