#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "vuveru/setting.h"

namespace vuveru {

struct Script;

// The context of one evaluation: the script whose labels and inputs names resolve
// against, and the car's overrides.
struct env {
  const Script* sc = nullptr;
  const Overrides* ov = nullptr;
  int depth = 0;  // label and input lookups in progress

  // Value of an expression text in SI units, and whether it could be computed.
  std::pair<double, bool> eval(std::string_view text, std::string_view node);
  std::pair<double, bool> lookup(std::string_view name, std::string_view node);
};

inline constexpr double pi = 3.141592653589793;

}  // namespace vuveru
