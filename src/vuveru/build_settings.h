// The Build category: bore, stroke, rod, deck and piston height in inches, what the
// deck does when the stroke changes, and the size and compression they give.
#pragma once

#include <memory>
#include <vector>

#include "vuveru/setting.h"

namespace vuveru {

struct Script;
struct CarSpec;
struct geometry;

// The choices of "When stroke changes"; the empty ID is the default.
const std::vector<Choice>& strokeModes();

// The deck height the car's stroke mode asks for after a stroke change, written to
// every deck setting when it moved.
void adjustDeck(const Script& sc, CarSpec& car, const geometry& before);

// The script's Build settings, empty when the script carries none of the five values.
// They point at the script, which must outlive them.
std::vector<std::shared_ptr<Setting>> buildCategory(const Script& sc);

}  // namespace vuveru
