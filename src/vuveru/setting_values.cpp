/*
 * Reads, speaks and writes one setting against a car. The setting itself stays unchanged: what the
 * player changed lives in the car's Overrides under the setting's ID, and Text falls back to the
 * script's own wording. Value turns that text into a number in the setting's unit, and Display
 * turns it into words. SetValue and SetChoice go the other way and end in storeText, except for
 * settings with callbacks, which do their own reading or writing.
 */
#include <algorithm>
#include <charconv>
#include <cmath>

#include "vuveru/car_spec.h"
#include "vuveru/evaluator.h"
#include "vuveru/expression_classes.h"
#include "vuveru/format_number.h"
#include "vuveru/fuels.h"
#include "vuveru/script.h"
#include "vuveru/setting.h"
#include "vuveru/units.h"

namespace vuveru {

std::string Setting::Text(const CarSpec& car) const {
  if (auto it = car.Overrides.find(ID); it != car.Overrides.end()) return it->second;
  return insert ? insDef : orig;
}

// The second part tells whether the number is known; when it is false the 0 means nothing.
std::pair<double, bool> Setting::Value(const CarSpec& car) const {
  if (isVirtual) {
    if (get) return get(car);
    if (getC) return {double(getC(car)), true};
    return {0, false};
  }
  if (kind == KindChoice) return {double(choiceIndex(car)), true};
  std::string text = Text(car);
  // The whole text has to be one finite number once spaces are dropped: "1 000" gives 1000, while
  // "12x" and an empty text are unknown.
  if (kind == KindLiteral) {
    std::string digits;
    for (char c : text)
      if (c != ' ') digits += c;
    double v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || p != digits.data() + digits.size() || digits.empty() || !std::isfinite(v)) return {0, false};
    return {v, true};
  }
  env e{sc, &car.Overrides, 0};
  auto [v, ok] = e.eval(text, node);
  if (!ok) return {0, false};
  // A wrapped expression is not converted by the factor, and a zero factor would divide by zero.
  // Otherwise 0.0508 with factor 0.0254 reads as 2.
  if (!wrapper.empty() || factor == 0) return {v, true};
  return {v / factor, true};
}

// Gives -1 when the text matches no choice, so check the range before indexing Choices.
int64_t Setting::choiceIndex(const CarSpec& car) const {
  if (getC) return getC(car);
  std::string text = Text(car);
  for (size_t i = 0; i < Choices.size(); i++)
    if (Choices[i].ID == text) return int64_t(i);
  return -1;
}

std::string Setting::WithUnit(double x) const {
  std::string number = FormatNumber(x, Decimals);
  spokenUnit words = unitSpoken(Unit);
  // Decided on the written number, not on x, so a value that is rounded to "1" also takes the
  // singular.
  const std::string& w = number == "1" ? words.singular : words.plural;
  return w.empty() ? number : number + " " + w;
}

std::string Setting::RangeText() const { return "from " + FormatNumber(Min, Decimals) + " to " + WithUnit(Max); }

std::string Setting::Display(const CarSpec& car) const {
  if (textF) return textF(car);
  // A chosen fuel takes over its parameters, except those its node lists as inputs and intake_afr.
  if (!car.Fuel.empty() && !fuelParam.empty() && fuelParam != "intake_afr") {
    const fuelNode* fn = fuelNodeByID(car.Fuel);
    bool kept = false;
    if (fn)
      for (const auto& in : fn->inputs) kept = kept || in == fuelParam;
    // A fuel id that is not in the table sets nothing (generation refuses it anyway).
    if (auto fuel = fuelTypeByID(car.Fuel); fuel && !kept) return "set by the fuel type, " + fuel->Name;
  }
  if (kind == KindChoice) {
    // The guided cam is an override on camDecl, not on this setting, whose own text would still
    // name a library cam. So this comes before the choice lookup.
    if (sc && sc->camPart.get() == this && sc->camDecl && car.Overrides.count(sc->camDecl->ID))
      return "custom cam from guided mode";
    int64_t i = choiceIndex(car);
    if (i >= 0 && i < int64_t(Choices.size())) return Choices[size_t(i)].Name;
    return speakable(Text(car));
  }
  auto [v, known] = Value(car);
  if (kind == KindFormula && !isVirtual) {
    std::string text = Text(car);
    if (!known) return "formula " + speakable(text);
    // Without a script there is no telling whether the text is a simple number, so the formula is
    // spoken too.
    if (!sc || !isSimpleNumber(*sc, text)) return WithUnit(v) + ", formula " + speakable(text);
    return WithUnit(v);
  }
  if (!known) return speakable(Text(car));
  return WithUnit(v);
}

bool Setting::steppable(const CarSpec& car) const {
  switch (kind) {
    case KindLiteral: return true;
    case KindChoice:
    case KindReadOnly: return false;
    case KindFormula:
      if (isVirtual) return bool(set);
      return sc && isSimpleNumber(*sc, Text(car));
  }
  return false;
}

double Setting::clamp(double x) const {
  double r = roundTo(Decimals, x);
  if (r < Min) r = Min;
  if (r > Max) r = Max;
  return r;
}

std::string Setting::formatPrec(int64_t d, double v) const {
  std::string s = FormatNumber(v, d);
  // FormatNumber writes for speech, but a script needs a sign: "minus 3" becomes "-3", then "-3.0"
  // unless the setting takes integers only.
  if (s.starts_with("minus ")) s.replace(0, 6, "-");
  if (s.find('.') == std::string::npos && !intOnly) s += ".0";
  return s;
}

std::string Setting::numberExprPrec(int64_t d, double v) const {
  std::string number = formatPrec(d, v);
  if (!wrapper.empty()) return wrapper + "(" + number + ")";
  if (!sc) return number;
  return number + unitExpr(*sc, exprUnit.empty() ? Unit : exprUnit);
}

void Setting::storeText(CarSpec& car, const std::string& text) const {
  // An inserted setting keeps its override even when the text equals orig, because its fallback is
  // insDef.
  if (!insert && text == orig)
    car.Overrides.erase(ID);
  else
    car.Overrides[ID] = text;
}

std::string Setting::SetValue(CarSpec& car, double x) const {
  double v = clamp(x);
  if (isVirtual) return set ? set(car, v) : std::string();
  if (!insert) {
    // The value the engine file already has, however it is written there ("1.270" for 1.27),
    // leaves no override behind.
    CarSpec asBuilt;
    // Only this setting's override is taken out. Other overrides and the fuel stay, so a formula
    // that refers to a changed label is compared with its value on this car.
    asBuilt.Overrides = car.Overrides;
    asBuilt.Overrides.erase(ID);
    asBuilt.Fuel = car.Fuel;
    // Only the file's own value: one that merely rounds to it (0.12345 shown as 0.12) is a change.
    if (auto [stock, known] = Value(asBuilt); known && std::abs(stock - v) <= 1e-9 * std::max(1.0, std::abs(v))) {
      car.Overrides.erase(ID);
      return "";
    }
  }
  storeText(car, kind == KindLiteral ? formatPrec(Decimals, v) : numberExprPrec(Decimals, v));
  return "";
}

std::string Setting::SetChoice(CarSpec& car, int64_t i) const {
  if (i < 0 || i >= int64_t(Choices.size())) return "";
  if (setC) return setC(car, i);
  // Choosing a named cam drops a cam the guided builder made.
  if (sc && sc->camPart.get() == this && sc->camDecl) car.Overrides.erase(sc->camDecl->ID);
  storeText(car, Choices[size_t(i)].ID);
  return "";
}

}  // namespace vuveru
