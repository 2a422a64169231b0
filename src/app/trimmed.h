#pragma once
// Text the player or an old file gave, without the white space around it.
#include <string>
#include <string_view>

namespace app {

inline std::string trimmed(std::string_view s) {
  const char* space = " \t\r\n\v\f";
  size_t a = s.find_first_not_of(space);
  if (a == std::string_view::npos) return "";
  return std::string(s.substr(a, s.find_last_not_of(space) - a + 1));
}

}  // namespace app
