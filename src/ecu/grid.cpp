#include "ecu/grid.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace ecu {

namespace {

constexpr const char* noCells = "No cells: this table's RPM or boost list is empty.";

// A whole number for words; what is not a number reads as 0 rather than undefined.
int64_t whole(double x) {
  if (!std::isfinite(x)) return 0;
  return int64_t(std::round(std::clamp(x, -1e15, 1e15)));
}

}  // namespace

std::string trim(double x) {
  std::string s = fmt::format("{:.1f}", x);
  if (s.size() > 2 && s.ends_with(".0")) s.resize(s.size() - 2);
  if (s == "-0") s = "0";
  return s;
}

std::string commas(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -(n + 1) + uint64_t(1) : uint64_t(n));
  std::string out;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string rpmWords(double rpm) { return commas(whole(rpm)) + " RPM"; }

std::string LoadWords(double psi) {
  if (psi < -0.05) return trim(-psi) + " psi vacuum";
  if (psi > 0.05) return trim(psi) + " psi boost";
  return "no boost";
}

std::string signedWords(const std::string& unit, double x) {
  return (x >= 0 ? "up " + trim(x) : "down " + trim(-x)) + " " + unit;
}

double snap(double x, double step) {
  if (!(step > 0) || !std::isfinite(x)) return x;
  double k = std::round(x / step);
  // A step of a tenth or a half is a whole number of steps to 1: dividing by that number lands
  // on the nearest double of the decimal, where multiplying by the step can miss it.
  double per = std::round(1 / step);
  if (per >= 1 && std::fabs(per * step - 1) < 1e-12) return k / per;
  return k * step;
}

std::string Grid::valueWords(double x) const {
  if (x > 0.005) return "plus " + trim(x) + " " + Unit;
  if (x < -0.005) return "minus " + trim(-x) + " " + Unit;
  return "no change";
}

double Grid::clamp(double x) const {
  // A cell that is not a number comes back as no change on its first step.
  if (std::isnan(x)) x = 0;
  return std::max(Min, std::min(Max, snap(x, Step)));
}

bool Grid::hasCells() const { return T && !T->RPM.empty() && !T->Load.empty() && T->fits(); }

void Grid::bound() {
  R = std::clamp<int64_t>(R, 0, int64_t(T->Load.size()) - 1);
  C = std::clamp<int64_t>(C, 0, int64_t(T->RPM.size()) - 1);
}

std::string Grid::Cell() {
  if (!hasCells()) return noCells;
  bound();
  return fmt::format("{}, {}: {}", rpmWords(T->RPM[size_t(C)]), LoadWords(T->Load[size_t(R)]), valueWords(at(R, C)));
}

std::string Grid::Where() {
  if (!hasCells()) return fmt::format("{} table. {}", Name, noCells);
  std::string cell = Cell();
  return fmt::format("{} table. {}. Row {} of {}, column {} of {}.", Name, cell, R + 1, T->Load.size(), C + 1,
                     T->RPM.size());
}

std::string Grid::Move(int dr, int dc) {
  typed.clear();
  if (!hasCells()) return noCells;
  bound();
  int64_t r = R + dr, c = C + dc;
  bool edge = r < 0 || c < 0 || r >= int64_t(T->Load.size()) || c >= int64_t(T->RPM.size());
  R = r;
  C = c;
  bound();
  return (edge ? "Edge. " : "") + Cell();
}

std::string Grid::Jump(bool boostAxis, bool last) {
  typed.clear();
  if (!hasCells()) return noCells;
  if (boostAxis)
    R = last ? int64_t(T->Load.size()) - 1 : 0;
  else
    C = last ? int64_t(T->RPM.size()) - 1 : 0;
  return Cell();
}

std::string Grid::Change(int direction, int scope) {
  typed.clear();
  if (!hasCells()) return noCells;
  bound();
  double delta = direction * Step;
  auto step = [&](int64_t r, int64_t c) { at(r, c) = clamp(at(r, c) + delta); };
  int64_t rows = int64_t(T->Load.size()), cols = int64_t(T->RPM.size());
  for (int64_t r = 0; r < rows; r++)
    for (int64_t c = 0; c < cols; c++) {
      bool in = scope == 3 || (scope == 1 && r == R) || (scope == 2 && c == C) || (r == R && c == C);
      if (in) step(r, c);
    }
  std::string cell = valueWords(at(R, C));
  switch (scope) {
    case 1: return fmt::format("{} row, every RPM, {}. {}", LoadWords(T->Load[size_t(R)]), signedWords(Unit, delta), cell);
    case 2: return fmt::format("{} column, every boost, {}. {}", rpmWords(T->RPM[size_t(C)]), signedWords(Unit, delta), cell);
    case 3: return fmt::format("Whole table {}. This cell {}", signedWords(Unit, delta), cell);
    default: return cell;
  }
}

std::string Grid::Enter() {
  if (typed.empty()) return Where();
  std::string text = std::move(typed);
  typed.clear();
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (end != text.data() + text.size() || (ec != std::errc() && ec != std::errc::result_out_of_range) ||
      std::isnan(v))
    return "Not a number.";
  // Too many digits for a double is still a number: far past either bound, or next to nothing.
  if (ec == std::errc::result_out_of_range) {
    size_t lead = text.find_first_of("123456789");
    bool big = lead != std::string::npos && lead < text.find('.');
    v = !big ? 0 : text.front() == '-' ? -std::numeric_limits<double>::infinity()
                                       : std::numeric_limits<double>::infinity();
  }
  if (!hasCells()) return noCells;
  bound();
  at(R, C) = clamp(v);
  return "Set. " + Cell();
}

std::string Grid::ClearTyped() {
  typed.clear();
  return "Cleared.";
}

}  // namespace ecu
