// The C exports of pistara.so: each forwards to its pistara::api function.
#include "api.h"

extern "C" {

int32_t pz_api_version(void) { return pistara::api::api_version(); }
pz_handle pz_create2(const char* script_path, const char* const* search_folders, int32_t folder_count, char* error_buf, int32_t error_buf_size) { return pistara::api::create2(script_path, search_folders, folder_count, error_buf, error_buf_size); }
int32_t pz_destroy(pz_handle h) { return pistara::api::destroy(h); }
int32_t pz_set_throttle(pz_handle h, double throttle) { return pistara::api::set_throttle(h, throttle); }
int32_t pz_set_ignition(pz_handle h, int32_t on) { return pistara::api::set_ignition(h, on); }
int32_t pz_set_starter(pz_handle h, int32_t on) { return pistara::api::set_starter(h, on); }
int32_t pz_set_dyno(pz_handle h, int32_t on, int32_t hold, double rpm) { return pistara::api::set_dyno(h, on, hold, rpm); }
int32_t pz_set_gear(pz_handle h, int32_t gear) { return pistara::api::set_gear(h, gear); }
int32_t pz_set_clutch(pz_handle h, double engagement) { return pistara::api::set_clutch(h, engagement); }
int32_t pz_set_volume(pz_handle h, double volume) { return pistara::api::set_volume(h, volume); }
int32_t pz_update(pz_handle h, double dt_seconds) { return pistara::api::update(h, dt_seconds); }
int32_t pz_read_audio(pz_handle h, int16_t* samples, int32_t frames) { return pistara::api::read_audio(h, samples, frames); }
int32_t pz_read_audio_stereo(pz_handle h, int16_t* samples, int32_t frames) { return pistara::api::read_audio_stereo(h, samples, frames); }
int32_t pz_get_readings(pz_handle h, double* out, int32_t count) { return pistara::api::get_readings(h, out, count); }
int32_t pz_get_name(pz_handle h, char* buf, int32_t size) { return pistara::api::get_name(h, buf, size); }
int32_t pz_set_audio_param(pz_handle h, int32_t param, double value) { return pistara::api::set_audio_param(h, param, value); }
int32_t pz_get_audio_params(pz_handle h, double* out, int32_t count) { return pistara::api::get_audio_params(h, out, count); }
int32_t pz_set_simulation_frequency(pz_handle h, int32_t hz) { return pistara::api::set_simulation_frequency(h, hz); }
int32_t pz_get_simulation_frequency(pz_handle h) { return pistara::api::get_simulation_frequency(h); }
int32_t pz_set_simulation_speed(pz_handle h, double speed) { return pistara::api::set_simulation_speed(h, speed); }
int32_t pz_set_fluid_steps(pz_handle h, int32_t steps) { return pistara::api::set_fluid_steps(h, steps); }
int32_t pz_get_fluid_steps(pz_handle h) { return pistara::api::get_fluid_steps(h); }
int32_t pz_set_target_latency(pz_handle h, double seconds) { return pistara::api::set_target_latency(h, seconds); }
int32_t pz_set_exhaust_sound(pz_handle h, int32_t recorded) { return pistara::api::set_exhaust_sound(h, recorded); }
int32_t pz_pipe_exhaust_count(pz_handle h) { return pistara::api::pipe_exhaust_count(h); }

int32_t pz_ext_features(pz_handle h) { return pistara::api::ext_features(h); }
int32_t pz_ext_set_nitrous(pz_handle h, int32_t on) { return pistara::api::ext_set_nitrous(h, on); }
int32_t pz_ext_set_timing_offset(pz_handle h, double degrees) { return pistara::api::ext_set_timing_offset(h, degrees); }
int32_t pz_ext_set_boost_target(pz_handle h, double kpa_gauge) { return pistara::api::ext_set_boost_target(h, kpa_gauge); }
int32_t pz_ext_set_fuel_enrichment(pz_handle h, double factor) { return pistara::api::ext_set_fuel_enrichment(h, factor); }
int32_t pz_ext_reset_damage(pz_handle h) { return pistara::api::ext_reset_damage(h); }
int32_t pz_ext_get_readings(pz_handle h, double* out, int32_t count) { return pistara::api::ext_get_readings(h, out, count); }
int32_t pz_ext_set_fuel_supply(pz_handle h, double cap_kg_per_s) { return pistara::api::ext_set_fuel_supply(h, cap_kg_per_s); }
int32_t pz_ext_set_knock_factor(pz_handle h, double factor) { return pistara::api::ext_set_knock_factor(h, factor); }
int32_t pz_ext_add_damage(pz_handle h, double amount) { return pistara::api::ext_add_damage(h, amount); }
int32_t pz_ext_set_atmosphere(pz_handle h, double dry_pa, double kelvin) { return pistara::api::ext_set_atmosphere(h, dry_pa, kelvin); }

}  // extern "C"
