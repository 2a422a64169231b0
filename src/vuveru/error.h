#pragma once
#include <expected>
#include <string>
#include <utility>

namespace vuveru {

// An error value: the short lower-case message the screens wrap in a spoken sentence.
struct Error {
  std::string msg;
  Error() = default;
  explicit Error(std::string m) : msg(std::move(m)) {}
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string msg) { return std::unexpected(Error(std::move(msg))); }

// Go-style quoting for messages: double quotes, backslash escapes for quotes,
// backslashes and control characters.
std::string quote(std::string_view s);

}  // namespace vuveru
