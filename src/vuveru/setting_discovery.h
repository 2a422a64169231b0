#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vuveru/expression_classes.h"
#include "vuveru/known_params.h"
#include "vuveru/script.h"
#include "vuveru/setting.h"

namespace vuveru {

// Finds every editable value of a parsed script; the last step of parseScriptText.
// The same text always gives the same settings with the same identifiers.
void buildSettings(Script& sc);

// One setting for the expression at token range [start, end), or none.
std::shared_ptr<Setting> newSetting(Script& sc, std::string id, std::string_view node, int64_t start, int64_t end,
                                    std::string_view kind, const exprClass& cls, std::string_view param);
// A parameter the call does not write, with the default it has until the player changes it.
std::shared_ptr<Setting> insertSetting(Script& sc, const Call& c, std::string_view param, std::string_view def,
                                       std::string_view kind, std::string_view categoryTitle);
// The choice of a library head, intake or cam that this call names.
std::shared_ptr<Setting> partChoice(Script& sc, const Call& c, std::string_view categoryTitle);
// Registers a setting under its identifier (made unique with "~2", "~3" ...) and lists it.
void add(Script& sc, std::shared_ptr<Setting> s);
// Makes names unique within each category: the second "Lift" becomes "Lift 2".
void dedupeNames(Script& sc);

// Range, steps and decimals from the known row (may be none), a decimals hint and the value.
void setRange(Setting& s, const Meta* row, int64_t decimalsHint, double value);
void autoStep(Setting& s, int64_t decimalsHint, double value);
// Decimals written in a number text: 0 without a "." or with an exponent.
int64_t decimalsOf(std::string_view text);

}  // namespace vuveru
