// Setting one physical value on several settings at once, putting such settings back
// as built, and the idle speed and rev limit shortcuts of the engine stand.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vuveru/error.h"
#include "vuveru/setting.h"

namespace vuveru {

struct Script;
struct CarSpec;

// A car without overrides: every value read on it is the engine file's own. Never written.
const CarSpec& stockSpec();

// The idle governors of an engine and its rev limiters (none from node input defaults).
std::vector<const Setting*> idleGovernorSettings(const Script& sc);
std::vector<const Setting*> revLimiterSettings(const Script& sc);

// Given a setting's value in the engine file (and whether it is known), in SI units,
// the new SI value for it.
using valueFunc = std::function<double(bool known, double value)>;
valueFunc setAbs(double x);

// The label setting the setting's current text refers to, or nullptr.
const Setting* linkedLabel(const CarSpec& car, const Setting& s);
// Removes the setting's override and those of the labels it refers to.
void resetLinked(CarSpec& car, const Setting& s);
// Writes f of each setting's engine-file value through setLinked, sharing one set of
// written settings, so a label several of them name is written once.
void setEach(CarSpec& car, const std::vector<const Setting*>& settings, const valueFunc& f);

// Spoken confirmations; 0 or less puts the engine back as built.
Result<std::string> SetIdleRPM(const Script& sc, CarSpec& car, double rpm);
Result<std::string> SetRevLimit(const Script& sc, CarSpec& car, double rpm);
// RPM of the first governor (or limiter) whose value is known; 0 when none is.
double IdleRPM(const Script& sc, const CarSpec& car);
double RevLimit(const Script& sc, const CarSpec& car);

}  // namespace vuveru
