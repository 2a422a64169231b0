#pragma once
#include <string_view>

namespace app {

// Written into the session-log header, the crash file and the stall report.
inline constexpr std::string_view gameVersion = "0.25.2";

}  // namespace app
