#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vuveru/setting.h"

namespace vuveru {

enum settingDetail : int64_t { levelBasic = 0, levelStandard = 1, levelExpert = 2 };

// A spoken category of the editor and its settings in order.
struct Category {
  std::string Name;
  std::vector<std::shared_ptr<Setting>> Settings;
};

// Parameter names shown only at the expert level, and those shown at the basic level.
const std::set<std::string, std::less<>>& expertParams();
const std::set<std::string, std::less<>>& basicParams();

// The level of detail at which the editor shows a setting.
int64_t settingLevel(const Setting& s);
// The settings that are not hidden, grouped by category title in the editor's order.
std::vector<Category> groupCategories(const std::vector<std::shared_ptr<Setting>>& settings);

}  // namespace vuveru
