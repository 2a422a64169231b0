/*
 * Hands out the fixed tables behind the editor: parameter descriptions, default texts for
 * parameters a call leaves out, and the library parts offered as choices. Each table is a
 * function-local static, built on the first call and returned by const reference, so callers may
 * keep references and pointers into it. knownParam is the lookup on top of paramMeta, which
 * indexes the rows of paramRows.
 */
#include "vuveru/known_params.h"

namespace vuveru {

const std::map<std::string_view, const Meta*, std::less<>>& paramMeta() {
  // Keys view the text in paramRows and the values point at its rows, so nothing is copied and the
  // rows must keep their addresses.
  static const auto table = [] {
    std::map<std::string_view, const Meta*, std::less<>> m;
    // emplace leaves an existing entry alone, so of two rows with the same key the first one
    // counts.
    for (const auto& row : paramRows) m.emplace(row.key, &row.meta);
    return m;
  }();
  return table;
}

const Meta* knownParam(std::string_view kind, std::string_view name) {
  const auto& table = paramMeta();
  // For kind "engine" and name "jitter" this looks for "engine/jitter" first and for "jitter"
  // second, so a row for one kind overrides the row shared by all kinds. The returned pointer
  // refers to the row, not to this temporary key.
  std::string key;
  key.reserve(kind.size() + 1 + name.size());
  key.append(kind).append("/").append(name);
  if (auto it = table.find(std::string_view(key)); it != table.end()) return it->second;
  if (auto it = table.find(name); it != table.end()) return it->second;
  return nullptr;
}

const std::map<std::string, std::vector<insertDef>, std::less<>>& insertableParams() {
  // The values are script source, not numbers: a unit stays part of the expression, and a word
  // carries its own quotes, since the lexer reads a bare auto as an identifier and "auto" as text.
  static const std::map<std::string, std::vector<insertDef>, std::less<>> table = {
      {"engine",
       {{"starter_speed", "200 * units.rpm"},
        {"throttle_gamma", "1.0"},
        {"simulation_frequency", "10000"},
        {"hf_gain", "0.01"},
        {"jitter", "0.5"},
        {"noise", "1.0"},
        {"fuel_enrichment", "1.0"},
        {"plugs_per_cylinder", "1"},
        {"knock_sensitivity", "1.0"},
        {"misfire_probability", "0.0"},
        {"cylinder_fuel_spread", "0.0"},
        {"power_adder_volume", "1.0"},
        {"knock_volume", "1.0"},
        {"idle_lope", "1.0"},
        {"intake_sound", "1.0"},
        {"sound_leveler_time", "0.0"},
        {"sound_brightness", "0.0"},
        {"sound_body", "1.0"},
        {"sound_crack", "1.0"},
        {"idle_screw_rpm", "0 * units.rpm"},
        {"idle_lope_base", "0.0"}}},
      {"fuel",
       {{"molecular_mass", "100.0 * units.g"},
        {"energy_density", "48.1 * units.kJ / units.g"},
        {"density", "0.755 * units.kg / units.L"},
        {"molecular_afr", "12.5"},
        {"max_burning_efficiency", "0.8"},
        {"burning_efficiency_randomness", "0.5"},
        {"low_efficiency_attenuation", "0.6"},
        {"max_turbulence_effect", "2.0"},
        {"max_dilution_effect", "10.0"},
        {"octane", "0"},
        {"latent_heat", "0.0 * units.kJ / units.kg"},
        {"flame_speed_factor", "1.0"}}},
      {"ignition_module", {{"limiter_duration", "0.5 * units.sec"}}},
      {"intake", {{"molecular_afr", "12.5"}}},
      {"pipe_exhaust_sound",
       {{"header", "\"auto\""},
        {"muffler", "\"auto\""},
        {"crossover", "\"none\""},
        {"outlet", "\"auto\""},
        {"primary_length", "0 * units.inch"},
        {"primary_diameter", "0 * units.inch"},
        {"collector_diameter", "0 * units.inch"},
        {"pipe_diameter", "0 * units.inch"},
        {"pipe_length", "0 * units.inch"},
        {"muffler_length", "0 * units.inch"},
        {"tail_length", "0 * units.inch"},
        {"bank_offset", "0 * units.inch"},
        {"pipe_amount", "0.5"},
        {"volume", "1.0"}}},
  };
  return table;
}

const std::vector<recording>& impulseResponses() {
  // The member is the name used in the script, the second text is the one shown.
  static const std::vector<recording> list = {
      {"default_0", "Smooth 39"},
      {"real_engine_0", "Real engine 1"},
      {"real_engine_1", "Real engine 2"},
      {"real_engine_2", "Real engine 3"},
      {"sharp_0", "Sharp 1"},
      {"mild_exhaust_0", "Mild exhaust"},
      {"mild_exhaust_0_reverb", "Mild exhaust with reverb"},
      {"minimal_muffling_01", "Minimal muffling 1"},
      {"minimal_muffling_02", "Minimal muffling 2"},
      {"minimal_muffling_03", "Minimal muffling 3"},
  };
  return list;
}

const std::vector<std::vector<Choice>>& partFamilies() {
  // Each inner list is one family, and only parts within the same inner list replace each other. A
  // head put into the intake list would be offered in place of an intake.
  static const std::vector<std::vector<Choice>> families = {
      {{"chevy_bbc_peanut_port_head", "Peanut port heads, stock big block", ""},
       {"edelbrock_6055_rectangle_port", "Rectangle port heads, high flow", ""}},
      {{"chevy_bbc_stock_intake", "Stock intake", ""},
       {"performer_rpm_intake", "Dual plane performance intake", ""}},
  };
  return families;
}

const std::vector<Choice>& stockCams() {
  static const std::vector<Choice> cams = {
      {"chevy_454_stock_camshaft", "Stock 454 cam", ""},
      {"comp_cams_magnum_11_450_8", "Magnum 450 cam", ""},
      {"comp_cams_magnum_11_470_8", "Magnum 470 cam", ""},
  };
  return cams;
}

}  // namespace vuveru
