#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vuveru/meta.h"
#include "vuveru/setting.h"

namespace vuveru {

// A key is a part kind, "/" and a parameter name, or a bare parameter name.
struct paramRow {
  std::string_view key;
  Meta meta;
};

inline constexpr size_t paramRowCount = 215;
extern const paramRow paramRows[paramRowCount];

// An insertable parameter and the default text used until the player changes it.
struct insertDef {
  std::string name;
  std::string value;
};

// One recording of an impulse-response library.
struct recording {
  std::string_view member;
  std::string_view name;
};

// Key -> row, over paramRows.
const std::map<std::string_view, const Meta*, std::less<>>& paramMeta();
// The row for a parameter of a call of part kind `kind`: "kind/name" first, then the bare name.
const Meta* knownParam(std::string_view kind, std::string_view name);
// Part kind "/" parameter name -> the alternatives of a parameter whose value is a quoted word.
const std::map<std::string, std::vector<Choice>, std::less<>>& paramChoices();
// Callee name -> the parameters a call of it may be given when it does not write them.
const std::map<std::string, std::vector<insertDef>, std::less<>>& insertableParams();
// The ten recordings an impulse-response library offers, in order.
const std::vector<recording>& impulseResponses();
// Library part functions that stand in for each other: heads, then intakes.
const std::vector<std::vector<Choice>>& partFamilies();
// The library camshafts a cam choice always offers first.
const std::vector<Choice>& stockCams();

}  // namespace vuveru
