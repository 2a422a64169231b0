/*
 * Sorts script calls into part kinds and gives those kinds their titles. callKind decides from the
 * most certain evidence to the least: method name and receiver, then the exact callee, then words
 * inside the callee through nameKind. An empty result means that no kind was recognised. The
 * functions share no changing state, only constant tables built on first use.
 */
#include "vuveru/part_kinds.h"

#include <initializer_list>
#include <map>

namespace vuveru {

namespace {

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool hasAny(std::string_view s, std::initializer_list<std::string_view> parts) {
  for (auto p : parts)
    if (has(s, p)) return true;
  return false;
}

const std::map<std::string_view, std::string_view, std::less<>>& calleeKinds() {
  // The lists are written kind by kind but stored the other way round, callee to kind. A callee
  // listed under two kinds would keep the first, because emplace does not overwrite.
  static const std::map<std::string_view, std::string_view, std::less<>> table = [] {
    std::map<std::string_view, std::string_view, std::less<>> m;
    auto put = [&](std::string_view kind, std::initializer_list<std::string_view> callees) {
      for (auto c : callees) m.emplace(c, kind);
    };
    put("fuel", {"e85", "fuel", "methanol", "gasoline_87", "gasoline_93", "nitromethane", "race_gas_110",
                 "top_fuel_nitro"});
    put("engine", {"engine"});
    put("intake", {"intake", "intake_parameters"});
    put("piston", {"piston", "piston_parameters"});
    put("nitrous", {"nitrous", "nitrous_dry", "nitrous_wet"});
    put("vehicle", {"vehicle"});
    put("governor", {"governor", "direct_throttle_linkage"});
    put("cam", {"camshaft", "harmonic_cam_lobe", "camshaft_parameters"});
    put("crankshaft", {"crankshaft"});
    put("rod_journal", {"rod_journal"});
    put("turbo", {"turbo_76mm", "turbo_88mm", "turbo_98mm", "turbocharger"});
    put("supercharger",
        {"blower_6_71", "blower_8_71", "blower_14_71", "supercharger", "centrifugal_f1", "twin_screw_4_5l"});
    put("transmission", {"transmission"});
    put("bank", {"cylinder_bank", "cylinder_bank_parameters"});
    put("exhaust", {"exhaust_system", "exhaust_system_parameters", "impulse_response"});
    put("rod", {"connecting_rod", "connecting_rod_parameters"});
    put("ignition", {"ignition_module"});
    put("pipes", {"pipe_exhaust_sound"});
    return m;
  }();
  return table;
}

}  // namespace

std::string callKind(const Script&, const Call& c) {
  // Method calls are settled entirely in this block; an unknown method gets an empty kind and
  // never reaches the callee table or nameKind.
  if (c.Method) {
    if (c.Callee == "add_cylinder") return "cylinder";
    if (c.Callee == "add_gear") return "transmission";
    if (c.Callee == "add_flow_sample") return "head";
    // Several kinds of table are filled through add_sample, so the receiver's name decides. A
    // receiver holding both "timing" and "flow" counts as timing, because that test comes first.
    if (c.Callee == "add_sample") {
      if (has(c.Receiver, "timing")) return "timing";
      if (has(c.Receiver, "flow")) return "head";
      if (hasAny(c.Receiver, {"turbulence", "flame"})) return "fuel";
    }
    return "";
  }
  // A function has no kind of its own, so its instance name decides: "timing_curve" gives
  // "timing", "mean_flow" gives an empty kind.
  if (c.Callee == "function") return has(c.Inst, "timing") ? "timing" : "";
  const auto& table = calleeKinds();
  // Exact callees such as "turbo_88mm" are found here; "chevy_bbc_peanut_port_head" is not in the
  // table and gets "head" from nameKind.
  if (auto it = table.find(c.Callee); it != table.end()) return std::string(it->second);
  return nameKind(c.Callee);
}

std::string nameKind(std::string_view name) {
  // The order of these tests matters. "header" contains "head", so exhaust must be tested before
  // head, and "intake_cam" becomes "cam" because cam comes before intake. "fuel" must be the whole
  // name, so "fuel_rail" alone suggests nothing.
  if (hasAny(name, {"magneto", "distributor", "ignition"})) return "ignition";
  if (hasAny(name, {"header", "zoomie", "exhaust"})) return "exhaust";
  if (has(name, "head")) return "head";
  if (hasAny(name, {"cam", "lobe"})) return "cam";
  if (has(name, "intake")) return "intake";
  if (hasAny(name, {"turbulence", "flame"}) || name == "fuel") return "fuel";
  if (has(name, "transmission")) return "transmission";
  return "";
}

std::string_view kindTitle(std::string_view kind) {
  // Two kinds may share a title: rod_journal appears under Crankshaft and governor under Engine.
  // "pipes" and "cylinder" have no entry and yield an empty view.
  static const std::map<std::string_view, std::string_view, std::less<>> titles = {
      {"engine", "Engine"},
      {"fuel", "Fuel"},
      {"crankshaft", "Crankshaft"},
      {"rod_journal", "Crankshaft"},
      {"piston", "Pistons"},
      {"rod", "Connecting rods"},
      {"bank", "Cylinder banks"},
      {"head", "Cylinder head"},
      {"cam", "Camshaft"},
      {"intake", "Intake"},
      {"exhaust", "Exhaust"},
      {"timing", "Timing curve"},
      {"ignition", "Ignition"},
      {"vehicle", "Vehicle"},
      {"transmission", "Transmission"},
      {"governor", "Engine"},
      {"supercharger", "Supercharger"},
      {"turbo", "Turbocharger"},
      {"nitrous", "Nitrous"},
  };
  auto it = titles.find(kind);
  return it == titles.end() ? std::string_view() : it->second;
}

std::string lobeQualifier(const Script&, const Call& c) {
  if (c.Callee != "harmonic_cam_lobe") return "";
  // A lobe written directly as an argument has no instance name, so the parent's argument name
  // stands in. A positional argument is named like "#0" and matches none of the words below.
  std::string_view name = c.Inst.empty() ? std::string_view(c.ParentArg) : std::string_view(c.Inst);
  // The VTEC pairs must come first, since "vtec_intake" would also pass the plain intake test.
  if (has(name, "vtec") && has(name, "intake")) return "VTEC intake";
  if (has(name, "vtec") && has(name, "exhaust")) return "VTEC exhaust";
  if (hasAny(name, {"intake", "int"})) return "Intake";
  if (hasAny(name, {"exhaust", "exh", "ex_"})) return "Exhaust";
  return "";
}

}  // namespace vuveru
