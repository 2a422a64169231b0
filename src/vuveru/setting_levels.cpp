/*
 * Sorts settings by how much detail they need and gathers the visible ones under their categories.
 * settingLevel is an ordered list of rules that ends at the first match and falls back to the
 * standard level, with two fixed name sets behind it. groupCategories drops hidden settings but
 * does not ask for a level, so a caller that wants one level has to filter for it.
 */
#include "vuveru/setting_levels.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "vuveru/categories.h"

namespace vuveru {

// Built on the first call and shared afterwards. The transparent comparator lets a string_view be
// looked up without making a string.
const std::set<std::string, std::less<>>& expertParams() {
  static const std::set<std::string, std::less<>> names = {
      "moment_of_inertia", "center_of_mass", "wrist_pin_position", "steps", "molecular_mass", "energy_density",
      "density", "molecular_afr", "low_efficiency_attenuation", "max_dilution_effect", "simulation_frequency",
      "hf_gain", "jitter", "noise", "dyno_min_speed", "dyno_max_speed", "dyno_hold_step", "starter_speed",
      "plenum_cross_section_area", "intake_runner_cross_section_area", "exhaust_runner_cross_section_area",
      "collector_cross_section_area", "clutch_stiffness", "clutch_damping", "max_clutch_flex", "limit_clutch_flex",
      "simulate_flex", "stiffness", "damping", "max_flex", "limit_flex", "lift_scale", "base_radius",
      "throttle_gamma", "intake_runner_volume", "exhaust_runner_volume", "volumetric_efficiency", "efficiency",
      "impeller_diameter", "lobes", "gear_teeth", "boost_volume", "drive_efficiency", "compressor_efficiency",
      "turbine_wheel", "turbine_efficiency", "inertia", "wastegate_diameter", "wastegate_span", "flow_per_hp",
      "cooling_effectiveness", "product_ratio", "rich_limit", "lean_limit", "decomposition_energy",
      "decomposition_product_ratio", "charge_cooling_fraction", "afr_follows_fuel", "dry_fuel_compensation",
      "bottle_pressure", "knock_damage"};
  return names;
}

const std::set<std::string, std::less<>>& basicParams() {
  static const std::set<std::string, std::less<>> names = {
      "duration_at_50_thou", "lift", "lobe_separation", "redline", "rev_limit", "burning_efficiency_randomness",
      "idle_throttle_plate_position", "carburetor_cfm", "intake_flow_rate", "primary_tube_length",
      "outlet_flow_rate", "length", "audio_volume", "impulse_response", "diff_ratio", "mass", "chamber_volume",
      "type", "drive_ratio", "displacement", "count", "compressor_inducer", "wastegate_spring", "blow_off_valve",
      "kit", "shot", "octane", "whine_volume", "whistle_volume", "fuel_enrichment"};
  return names;
}

namespace {

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

}  // namespace

int64_t settingLevel(const Setting& s) {
  // A level set on the setting itself wins over every rule below, even the one for read-only
  // values.
  if (s.hasLvl) return s.lvl;
  if (s.ID.starts_with("build:")) return levelBasic;
  // Must come before the "runtime:" prefix test, which would make these two runtime settings
  // expert.
  if (s.ID == "fuel:type" || s.ID == "runtime:volume" || s.ID == "runtime:convolution") return levelBasic;
  if (s.ID.starts_with("runtime:") || s.kind == KindReadOnly) return levelExpert;
  if (expertParams().contains(s.argName)) return levelExpert;
  if (s.metaKind == "head" && contains(s.ID, "add_flow_sample")) return levelExpert;
  if (s.metaKind == "fuel" && contains(s.ID, "add_sample")) return levelExpert;
  // Only a label holding a formula ends here; one with a plain literal goes on to the name rules.
  if (contains(s.ID, ":label:") && s.kind == KindFormula) return levelExpert;
  if (basicParams().contains(s.argName)) return levelBasic;
  if (s.Name == "Exhaust sound") return levelBasic;
  if (s.metaKind == "timing") return levelBasic;
  return levelStandard;
}

std::vector<Category> groupCategories(const std::vector<std::shared_ptr<Setting>>& settings) {
  std::vector<Category> out;
  std::map<std::string, size_t> index;
  for (const auto& s : settings) {
    if (s->Hidden) continue;
    // A fresh title gets the index its category is about to take. For titles A, B, A the map holds
    // A at 0 and B at 1, and the third setting joins out[0].
    auto [it, fresh] = index.try_emplace(s->Category, out.size());
    if (fresh) out.push_back({s->Category, {}});
    out[it->second].Settings.push_back(s);
  }
  // Stable, so categories of equal rank keep the order in which they first appeared. The positions
  // in index no longer hold after this.
  std::stable_sort(out.begin(), out.end(),
                   [](const Category& a, const Category& b) { return categoryRank(a.Name) < categoryRank(b.Name); });
  return out;
}

}  // namespace vuveru
