// The library's functions as C++ (namespace pistara::api); exports.cpp gives each its
// pz_ name. adopt() registers an instance built elsewhere (the tests build theirs from
// hand-made descriptions).
#pragma once
#include <memory>

#include "instance.h"
#include "pz_api.h"

namespace pistara::api {

pz_handle adopt(std::unique_ptr<Instance> instance);
// The live instance behind a handle, or nullptr (for the exports kept in other files).
Instance* live(pz_handle h);
int32_t api_version();
pz_handle create2(const char* script_path, const char* const* search_folders, int32_t folder_count, char* error_buf, int32_t error_buf_size);
int32_t destroy(pz_handle h);
int32_t set_throttle(pz_handle h, double throttle);
int32_t set_ignition(pz_handle h, int32_t on);
int32_t set_starter(pz_handle h, int32_t on);
int32_t set_dyno(pz_handle h, int32_t on, int32_t hold, double rpm);
int32_t set_gear(pz_handle h, int32_t gear);
int32_t set_clutch(pz_handle h, double engagement);
int32_t set_volume(pz_handle h, double volume);
int32_t update(pz_handle h, double dt_seconds);
int32_t read_audio(pz_handle h, int16_t* samples, int32_t frames);
int32_t read_audio_stereo(pz_handle h, int16_t* samples, int32_t frames);
int32_t get_readings(pz_handle h, double* out, int32_t count);
int32_t get_name(pz_handle h, char* buf, int32_t size);
int32_t set_audio_param(pz_handle h, int32_t param, double value);
int32_t get_audio_params(pz_handle h, double* out, int32_t count);
int32_t set_simulation_frequency(pz_handle h, int32_t hz);
int32_t get_simulation_frequency(pz_handle h);
int32_t set_simulation_speed(pz_handle h, double speed);
int32_t set_fluid_steps(pz_handle h, int32_t steps);
int32_t get_fluid_steps(pz_handle h);
int32_t set_target_latency(pz_handle h, double seconds);
int32_t set_exhaust_sound(pz_handle h, int32_t recorded);
int32_t pipe_exhaust_count(pz_handle h);

// Extension group: power adders, nitrous, timing, fuel, damage, atmosphere.
int32_t ext_features(pz_handle h);
int32_t ext_set_nitrous(pz_handle h, int32_t on);
int32_t ext_set_timing_offset(pz_handle h, double degrees);
int32_t ext_set_boost_target(pz_handle h, double kpa_gauge);
int32_t ext_set_fuel_enrichment(pz_handle h, double factor);
int32_t ext_reset_damage(pz_handle h);
int32_t ext_get_readings(pz_handle h, double* out, int32_t count);
int32_t ext_set_fuel_supply(pz_handle h, double cap_kg_per_s);
int32_t ext_set_knock_factor(pz_handle h, double factor);
int32_t ext_add_damage(pz_handle h, double amount);
int32_t ext_set_atmosphere(pz_handle h, double dry_pa, double kelvin);

}  // namespace pistara::api
