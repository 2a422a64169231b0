#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "vuveru/script.h"

namespace vuveru {

// A parameter name in words: max_rpm -> "Max RPM", hf_gain -> "HF gain".
std::string friendly(std::string_view name);
// The spoken name of a shared value (label).
std::string labelName(std::string_view name);
// The first number of a token range for speech, or the range's text in words.
std::string firstNumber(const Script& sc, int64_t start, int64_t end);

}  // namespace vuveru
