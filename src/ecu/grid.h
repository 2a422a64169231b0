#pragma once
// The table editor: a cursor over one engine computer table, walked and changed by ear. It edits
// the table in place; the caller saves the tune.
#include <cstdint>
#include <string>

#include "ecu/tune.h"

namespace ecu {

// One decimal, without a trailing ".0": 12 is "12", 7.5 is "7.5".
std::string trim(double x);
// Digits grouped by commas: 6750 is "6,750".
std::string commas(int64_t n);
// "6,750 RPM".
std::string rpmWords(double rpm);
// "12 psi vacuum", "5 psi boost", "no boost".
std::string LoadWords(double psi);
// "up 0.5 degrees", "down 1 percent".
std::string signedWords(const std::string& unit, double x);
// x on the grid of the step, halves away from zero, as near to the intended decimal as a double
// gets (0.6, not 0.6000000000000001), so a tune file reads as the player set it.
double snap(double x, double step);

struct Grid {
  Table* T = nullptr;
  std::string Name;  // "Timing" or "Fuel"
  std::string Unit;  // "degrees" or "percent"
  double Step = 1, Min = 0, Max = 0;
  int64_t R = 0, C = 0;  // row on the boost axis, column on the RPM axis
  std::string typed;

  std::string Cell();
  std::string Where();
  std::string Move(int dr, int dc);
  std::string Jump(bool boostAxis, bool last);
  // scope: 0 the cell, 1 its row, 2 its column, 3 the whole table.
  std::string Change(int direction, int scope);
  std::string Enter();
  bool Typing() const { return !typed.empty(); }
  std::string ClearTyped();

  std::string valueWords(double x) const;
  double clamp(double x) const;

 private:
  // A table with an empty axis, or rows that do not match its axes, has nothing to walk.
  bool hasCells() const;
  // Keeps the cursor on a cell of the table as it is now.
  void bound();
  double& at(int64_t r, int64_t c) { return T->V[size_t(r)][size_t(c)]; }
};

}  // namespace ecu
