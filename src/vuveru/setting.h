#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vuveru {

struct Script;
struct CarSpec;

// A car's values: setting identifier -> replacement text.
using Overrides = std::map<std::string, std::string>;

enum Kind : int64_t { KindLiteral = 0, KindFormula = 1, KindChoice = 2, KindReadOnly = 3 };

// One alternative of a choice: ID is the text written into the script or the car.
struct Choice {
  std::string ID;
  std::string Name;
  std::string Help;
};

// One editable value of an engine or car, bound to a byte span of its script text
// (or, when virtual, to the car record).
struct Setting {
  std::string ID;
  std::string Category;
  std::string Name;
  std::string Help;
  Kind kind = KindLiteral;
  bool Hidden = false;
  std::string Unit;
  double factor = 1;
  double Min = 0, Max = 0;
  double Step = 0, BigStep = 0;
  int64_t Decimals = 0;
  std::vector<Choice> Choices;
  const Script* sc = nullptr;  // not owned: the script owns its settings
  std::string node;
  int64_t start = 0, end = 0;
  std::string orig;
  bool intOnly = false;
  bool literal = false;
  bool moved = false;
  int64_t exprStart = 0, exprEnd = 0;
  bool insert = false;
  std::string insName;
  bool insFirst = false;
  std::string insDef;
  std::string metaKind;
  std::string argName;
  std::string fuelParam;
  std::string exprUnit;
  std::string wrapper;
  std::function<std::pair<double, bool>(const CarSpec&)> get;
  std::function<std::string(CarSpec&, double)> set;
  std::function<int64_t(const CarSpec&)> getC;
  std::function<std::string(CarSpec&, int64_t)> setC;
  std::function<std::string(const CarSpec&)> textF;
  bool isVirtual = false;
  int64_t lvl = 0;
  bool hasLvl = false;

  // The current text from an override table, set into its whole expression.
  std::string fullText(const Overrides& ov) const;
};

}  // namespace vuveru
