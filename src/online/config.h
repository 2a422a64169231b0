#pragma once
// The player's online settings ("online.json"), the restore code and its text file.
#include <optional>
#include <string>
#include <string_view>

#include "career/time_stamp.h"

namespace online {

using Time = career::Time;

// The restore code's alphabet: digits and capitals without I, L, O and U.
inline constexpr std::string_view codeAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr size_t idLength = 8, keyLength = 24;

struct Error {
  std::string msg;
  bool operator==(const Error&) const = default;
};

struct Config {
  std::string Server;  // empty: the default server endpoint
  std::string ID;
  std::string Key;
  Time Since;
  Time Last;  // the last backup that succeeded; the zero time until then
  std::string Name;

  // The file's content: JSON indented one space per level, no final line break.
  std::string Bytes() const;
  // The written restore code of ID and key.
  std::string Code() const;
};

// Reads the file into an empty Config; on failure the error comes with whatever was decoded.
struct loaded {
  Config cfg;
  std::optional<Error> err;
};
loaded LoadConfig(const std::string& path);
// The same from the file's bytes.
loaded DecodeConfig(std::string_view bytes);

// "A B C D, E F G H, ...": the written code's groups, each character apart.
std::string Spoken(std::string_view written);

struct parsedCode {
  std::string ID, Key;
};
// A typed code: case, blanks and dashes don't matter; I and L read as 1, O as 0.
std::optional<parsedCode> ParseCode(std::string_view typed);

// The text of "restore code.txt" for a written code.
std::string RestoreCodeText(std::string_view written);

// The ID and key have their lengths and only the code's characters.
bool ValidID(std::string_view id);
bool ValidKey(std::string_view key);

}  // namespace online
