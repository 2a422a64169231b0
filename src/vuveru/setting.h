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

  // The value operations: read a car's value, speak it, step it, write it back as an override.
  std::string Text(const CarSpec& car) const;
  // In the shown unit, and whether it could be worked out.
  std::pair<double, bool> Value(const CarSpec& car) const;
  int64_t choiceIndex(const CarSpec& car) const;
  std::string Display(const CarSpec& car) const;
  std::string WithUnit(double x) const;
  std::string RangeText() const;
  bool steppable(const CarSpec& car) const;
  // Stores a value for the car; a virtual setter's spoken remark, else empty.
  std::string SetValue(CarSpec& car, double x) const;
  std::string SetChoice(CarSpec& car, int64_t i) const;
  // Rounded to the decimals, then limited to the range.
  double clamp(double x) const;
  // A number literal for the script, e.g. "5.0"; "5" for a whole-number setting.
  std::string formatPrec(int64_t d, double v) const;
  // A number with its unit expression or flow function, e.g. "4.25 * units.inch" or "k_carb(750.0)".
  std::string numberExprPrec(int64_t d, double v) const;
  // The script's own text removes the override instead of storing it again.
  void storeText(CarSpec& car, const std::string& text) const;
};

}  // namespace vuveru
