/*
 * Groups the calls of a script under editor titles and gives those titles a sort position.
 * numberParts goes over the whole script first; category then takes its maps and walks from a call
 * up through its parents until something yields a title. categoryRank sees only the finished
 * title, so it reads back the number written into it. Calls are known by their index in the
 * script's Calls, so the maps fit only the script they were made from.
 */
#include "vuveru/categories.h"

#include <charconv>

#include <fmt/format.h>

#include "vuveru/part_kinds.h"

namespace vuveru {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }

// The match of \d+[a-z]?$ in s, or empty.
std::string_view trailingNumber(std::string_view s) {
  // One trailing letter is stepped over before the digits are counted back: "wire12b" gives "12b",
  // while "wire" and "12ab" give nothing.
  size_t end = s.size();
  if (end > 0 && isLower(s[end - 1])) end--;
  size_t start = end;
  while (start > 0 && isDigit(s[start - 1])) start--;
  if (start == end) return {};
  return s.substr(start);
}

// False for empty text, leftover characters or a number too big for 64 bits. "12b" fails yet
// leaves 12 in out, so a caller must not use out after a failure.
bool readWhole(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Pointer arithmetic: c must be an element of sc.Calls itself, not a copy.
int64_t indexOf(const Script& sc, const Call& c) { return int64_t(&c - sc.Calls.data()); }

}  // namespace

const std::vector<std::string_view>& categoryOrder() {
  static const std::vector<std::string_view> order = {
      "Build",          "Fuel",           "Engine",        "Shared values",      "Crankshaft", "Pistons",
      "Connecting rods", "Cylinder banks", "Cylinder bank", "Cylinder head",      "Camshaft",   "Intake",
      "Exhaust",        "Timing curve",   "Ignition",      "Supercharger",       "Turbocharger", "Nitrous",
      "Cylinder",       "Parts in this file", "Other",     "Gearbox",            "Torque converter", "Clutch",
      "Rear axle",      "Tires",          "Car body",      "Launch and track",   "Vehicle",    "Transmission",
      "Sound engine"};
  return order;
}

std::string cylinderLabel(const Script& sc, const Call& c, const std::map<int64_t, int64_t>& ordinals) {
  for (const auto& a : c.Args) {
    if (a.Name != "ignition_wire") continue;
    if (auto n = trailingNumber(sc.text(a.Start, a.End)); !n.empty()) return std::string(n);
  }
  auto it = ordinals.find(indexOf(sc, c));
  return std::to_string(it == ordinals.end() ? 0 : it->second);
}

partNumbers numberParts(const Script& sc) {
  partNumbers out;
  int64_t ordinal = 0;
  for (size_t i = 0; i < sc.Calls.size(); i++)
    if (sc.Calls[i].Method && sc.Calls[i].Callee == "add_cylinder") out.cylinderOrdinal[int64_t(i)] = ++ordinal;
  std::map<std::string, bool> given;
  // Needs all ordinals in place. The map runs in script order, so the first cylinder keeps the
  // plain label; if the fifth also reads "3" it becomes "3 5".
  for (const auto& [index, n] : out.cylinderOrdinal) {
    std::string label = cylinderLabel(sc, sc.Calls[index], out.cylinderOrdinal);
    if (given.contains(label)) label = fmt::format("{} {}", label, n);
    given[label] = true;
    out.cylinderLabels[index] = label;
  }
  for (const auto& c : sc.Calls) {
    if (c.Inst.empty()) continue;
    // A name met again gets the number the next new name would get.
    if (c.Callee == "cylinder_bank") {
      int64_t n = int64_t(out.banks.size()) + 1;
      out.banks[c.Inst] = n;
    } else if (c.Callee == "exhaust_system") {
      int64_t n = int64_t(out.exhausts.size()) + 1;
      out.exhausts[c.Inst] = n;
    }
  }
  return out;
}

std::string category(const Script& sc, const Call& c, const partNumbers& numbers) {
  // An enclosing cylinder wins over any nearer part, so this walk must finish before kinds are
  // looked at.
  for (const Call* p = &c; p; p = sc.parentOf(*p)) {
    if (p->Method && p->Callee == "add_cylinder") {
      auto it = numbers.cylinderLabels.find(indexOf(sc, *p));
      return "Cylinder " + (it == numbers.cylinderLabels.end() ? std::string() : it->second);
    }
  }
  for (const Call* p = &c; p; p = sc.parentOf(*p)) {
    std::string kind = callKind(sc, *p);
    if (kind == "bank" && p->Callee == "cylinder_bank" && !p->Inst.empty())
      return fmt::format("Cylinder bank {}", numbers.banks.at(p->Inst));
    if (kind == "exhaust" && p->Callee == "exhaust_system" && !p->Inst.empty())
      return fmt::format("Exhaust {}", numbers.exhausts.at(p->Inst));
    if (auto title = kindTitle(kind); !title.empty()) return std::string(title);
  }
  auto title = kindTitle(nameKind(c.Node));
  return title.empty() ? "Other" : std::string(title);
}

std::pair<int64_t, int64_t> categoryRank(std::string_view title) {
  const auto& order = categoryOrder();
  for (size_t i = 0; i < order.size(); i++)
    if (order[i] == title) return {int64_t(i), 0};
  // "Cylinder bank 2" also begins with "Cylinder", so the longer entry must stand earlier in the
  // order for the first match to give 8, 2.
  for (size_t i = 0; i < order.size(); i++) {
    std::string_view entry = order[i];
    if (title.size() <= entry.size() || !title.starts_with(entry) || title[entry.size()] != ' ') continue;
    int64_t sub = 0;
    std::string_view digits = trailingNumber(title);
    while (!digits.empty() && isLower(digits.back())) digits.remove_suffix(1);
    if (!readWhole(digits, sub)) {
      std::string_view rest = title.substr(entry.size() + 1);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      if (!readWhole(rest, sub)) sub = 0;
    }
    return {int64_t(i), sub};
  }
  // 19 is the index of "Parts in this file", where unknown titles go; it must follow any change to
  // the order.
  return {19, 0};
}

}  // namespace vuveru
