// The drivetrain's named parameters: what the editor says about each, its range
// and default, and how the drivetrain call writes it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vuveru/meta.h"
#include "vuveru/setting.h"
#include "vuveru/setting_levels.h"

namespace vuveru {


struct dtParam {
    std::string key;      // section "/" name
    Meta meta;
    double def = 0;       // answered by Value when no layer holds the key
    std::string unit;     // script unit written after the number, or empty
    double scale = 0;     // factor applied before writing; 0 means none
    int level = levelBasic;
    bool isBool = false;
    std::vector<Choice> choices;
    std::string autoDef;  // spoken when no layer gives a value and it is worked out elsewhere

    // Part of the key before the first "/".
    std::string_view section() const;
    // Part of the key after the first "/": the argument name in the drivetrain call.
    std::string_view arg() const;
    // A value as drivetrain call text (written with the call, drivetrain_call.cpp).
    std::string expr(double v) const;
};

// The 82 rows in the order the drivetrain call and the editor walk them.
const std::vector<dtParam>& dtParams();

// Key to a copy of its row, built once from dtParams.
const std::map<std::string, dtParam, std::less<>>& dtParamIndex();

// The row of a key, or nullptr.
const dtParam* findDtParam(std::string_view key);

}  // namespace vuveru
