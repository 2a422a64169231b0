#pragma once
// Numbers read back from the game's small text files.
#include <optional>
#include <string_view>

namespace racing {

// The whole text as a finite number; none for anything else, "nan", "inf" and an overflowing
// "1e999" included, so a damaged file never brings a NaN into a time or a volume.
std::optional<double> finiteNumber(std::string_view s);

}  // namespace racing
