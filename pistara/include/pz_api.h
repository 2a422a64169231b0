/* The C contract of pistara.so, the engine simulation library.
 *
 * Shared by the library and the game's binding. Every export is a plain C function.
 * The first argument of every function but pz_create2 is the instance handle.
 * Flags are 1 or 0; gears, shift indices, parameter numbers, step counts and
 * frequencies are 32-bit signed; physical values are doubles. Every function
 * answers a 32-bit signed result (0 where nothing is reported), except pz_create2,
 * which answers the pointer-sized handle (0 for failure). Arrays belong to the
 * caller and come with their length; the library fills at most that many elements.
 * The library never prints, never exits and never lets an exception out.
 */
#ifndef PZ_API_H
#define PZ_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t pz_handle;

#define PZ_API_VERSION 2

/* Readings arrays and their lengths. */
#define PZ_READINGS 15
#define PZ_EXT_READINGS_BASIC 24
#define PZ_EXT_READINGS 32
#define PZ_DT_READINGS 54
#define PZ_AUDIO_PARAMS 10

/* Feature bits of pz_ext_features. */
#define PZ_FEATURE_BLOWER 1
#define PZ_FEATURE_TURBO 2
#define PZ_FEATURE_NITROUS 4

/* Sound parameter numbers (pz_set_audio_param, pz_get_audio_params). */
#define PZ_AUDIO_VOLUME 0
#define PZ_AUDIO_CONVOLUTION 1
#define PZ_AUDIO_JITTER 2          /* combustion jitter amount */
#define PZ_AUDIO_FLOW_NOISE 3      /* exhaust flow noise amount */
#define PZ_AUDIO_INTAKE_NOISE 4    /* intake and induction noise amount */
#define PZ_AUDIO_PIPE_RESONANCE 5  /* pipe resonance (reflection) amount, 0..1 */
#define PZ_AUDIO_AIR_NOISE_CUTOFF 6
#define PZ_AUDIO_LEVELER_TARGET 7
#define PZ_AUDIO_LEVELER_MAX_GAIN 8
#define PZ_AUDIO_MECHANICAL_NOISE 9
#define PZ_AUDIO_CRACK 12          /* exhaust crack strength: 1 normal, 0 none */

/* Core group: required. */
#define PZ_REQUIRED_EXPORTS(X)                                                          \
  X(pz_api_version, int32_t, (void))                                                    \
  X(pz_create2, pz_handle,                                                              \
    (const char* script_path, const char* const* search_folders, int32_t folder_count, \
     char* error_buf, int32_t error_buf_size))                                          \
  X(pz_destroy, int32_t, (pz_handle h))                                                 \
  X(pz_set_throttle, int32_t, (pz_handle h, double throttle))                           \
  X(pz_set_ignition, int32_t, (pz_handle h, int32_t on))                                \
  X(pz_set_starter, int32_t, (pz_handle h, int32_t on))                                 \
  X(pz_set_dyno, int32_t, (pz_handle h, int32_t on, int32_t hold, double rpm))          \
  X(pz_set_gear, int32_t, (pz_handle h, int32_t gear))                                  \
  X(pz_set_clutch, int32_t, (pz_handle h, double engagement))                           \
  X(pz_set_volume, int32_t, (pz_handle h, double volume))                               \
  X(pz_update, int32_t, (pz_handle h, double dt_seconds))                               \
  X(pz_read_audio, int32_t, (pz_handle h, int16_t* samples, int32_t frames))            \
  X(pz_get_readings, int32_t, (pz_handle h, double* out, int32_t count))                \
  X(pz_get_name, int32_t, (pz_handle h, char* buf, int32_t size))                       \
  X(pz_set_audio_param, int32_t, (pz_handle h, int32_t param, double value))            \
  X(pz_get_audio_params, int32_t, (pz_handle h, double* out, int32_t count))            \
  X(pz_set_simulation_frequency, int32_t, (pz_handle h, int32_t hz))                    \
  X(pz_get_simulation_frequency, int32_t, (pz_handle h))                                \
  X(pz_set_simulation_speed, int32_t, (pz_handle h, double speed))                      \
  X(pz_set_fluid_steps, int32_t, (pz_handle h, int32_t steps))                          \
  X(pz_get_fluid_steps, int32_t, (pz_handle h))                                         \
  X(pz_set_target_latency, int32_t, (pz_handle h, double seconds))

/* Optional single functions. */
#define PZ_OPTIONAL_EXPORTS(X)                                                     \
  X(pz_read_audio_stereo, int32_t, (pz_handle h, int16_t* samples, int32_t frames)) \
  X(pz_set_exhaust_sound, int32_t, (pz_handle h, int32_t recorded))                \
  X(pz_pipe_exhaust_count, int32_t, (pz_handle h))

/* Extension group. */
#define PZ_EXT_EXPORTS(X)                                                      \
  X(pz_ext_features, int32_t, (pz_handle h))                                   \
  X(pz_ext_set_nitrous, int32_t, (pz_handle h, int32_t on))                    \
  X(pz_ext_set_timing_offset, int32_t, (pz_handle h, double degrees))          \
  X(pz_ext_set_boost_target, int32_t, (pz_handle h, double kpa_gauge))         \
  X(pz_ext_set_fuel_enrichment, int32_t, (pz_handle h, double factor))         \
  X(pz_ext_reset_damage, int32_t, (pz_handle h))                               \
  X(pz_ext_get_readings, int32_t, (pz_handle h, double* out, int32_t count))   \
  X(pz_ext_set_fuel_supply, int32_t, (pz_handle h, double cap_kg_per_s))       \
  X(pz_ext_set_knock_factor, int32_t, (pz_handle h, double factor))            \
  X(pz_ext_add_damage, int32_t, (pz_handle h, double amount))                  \
  X(pz_ext_set_atmosphere, int32_t, (pz_handle h, double dry_pa, double kelvin))

/* Drivetrain group. Gears: -2 reverse, -1 neutral, 0 first, 1 second, ... */
#define PZ_DT_EXPORTS(X)                                                             \
  X(pz_dt_present, int32_t, (pz_handle h))                                           \
  X(pz_dt_gearbox_type, int32_t, (pz_handle h))                                      \
  X(pz_dt_set_brake, int32_t, (pz_handle h, double brake))                           \
  X(pz_dt_set_line_lock, int32_t, (pz_handle h, int32_t on))                         \
  X(pz_dt_set_transbrake, int32_t, (pz_handle h, int32_t on))                        \
  X(pz_dt_request_gear, int32_t, (pz_handle h, int32_t gear))                        \
  X(pz_dt_shift_up, int32_t, (pz_handle h))                                          \
  X(pz_dt_shift_down, int32_t, (pz_handle h))                                        \
  X(pz_dt_set_auto_shift, int32_t, (pz_handle h, int32_t on))                        \
  X(pz_dt_set_shift_rpm, int32_t, (pz_handle h, int32_t index, double rpm))          \
  X(pz_dt_set_launch_rpm, int32_t, (pz_handle h, double rpm))                        \
  X(pz_dt_set_parachute, int32_t, (pz_handle h, int32_t out))                        \
  X(pz_dt_set_converter, int32_t, (pz_handle h, double stall_rpm, double torque_nm)) \
  X(pz_dt_set_track_grip, int32_t, (pz_handle h, double grip))                       \
  X(pz_dt_set_tire_pressure, int32_t, (pz_handle h, double psi))                     \
  X(pz_dt_reset_run, int32_t, (pz_handle h, double feet_behind_stage))               \
  X(pz_dt_get_readings, int32_t, (pz_handle h, double* out, int32_t count))          \
  X(pz_dt_set_parachute_area, int32_t, (pz_handle h, double drag_area_m2))           \
  X(pz_dt_set_mass, int32_t, (pz_handle h, double kg, double rear_share))      \
  X(pz_dt_set_rear_grip, int32_t, (pz_handle h, double factor))

/* One function-pointer typedef per export: pz_update_fn, pz_create2_fn, ... */
#define PZ_TYPEDEF(name, ret, args) typedef ret(*name##_fn) args;
PZ_REQUIRED_EXPORTS(PZ_TYPEDEF)
PZ_OPTIONAL_EXPORTS(PZ_TYPEDEF)
PZ_EXT_EXPORTS(PZ_TYPEDEF)
PZ_DT_EXPORTS(PZ_TYPEDEF)
#undef PZ_TYPEDEF

/* Declarations, for the library's own definitions. */
#ifdef PZ_BUILDING_LIBRARY
#define PZ_DECLARE(name, ret, args) __attribute__((visibility("default"))) ret name args;
PZ_REQUIRED_EXPORTS(PZ_DECLARE)
PZ_OPTIONAL_EXPORTS(PZ_DECLARE)
PZ_EXT_EXPORTS(PZ_DECLARE)
PZ_DT_EXPORTS(PZ_DECLARE)
#undef PZ_DECLARE
#endif

#ifdef __cplusplus
}
#endif

#endif /* PZ_API_H */
