// The one error type of the project: a message that each layer may prefix with its own words.
#pragma once

#include <expected>
#include <string>
#include <utility>

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

// Result<void> reads better as Status at call sites that return nothing on success.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}
