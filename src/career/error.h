#pragma once
#include <expected>
#include <string>

namespace career {

// An error value. Callers tell the kinds apart by kind, never by the words.
struct Error {
  enum Kind {
    other,
    notEnoughMoney,
    read,    // the file could not be read; missing tells a file that isn't there
    decode,  // the file was read but is not a career; cause is the decoder's own message
  };
  Kind kind = other;
  std::string msg;
  std::string cause;
  bool missing = false;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string msg) { return std::unexpected(Error{Error::other, std::move(msg), "", false}); }

// The one refusal of a spend the bank balance can't cover.
inline Error NotEnoughMoney() { return Error{Error::notEnoughMoney, "not enough money", "", false}; }

}  // namespace career
