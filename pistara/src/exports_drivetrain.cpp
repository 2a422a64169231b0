// The drivetrain group of pistara.so: each forwards to its pistara::api function.
#include "api_drivetrain.h"

extern "C" {

int32_t pz_dt_present(pz_handle h) { return pistara::api::dt_present(h); }
int32_t pz_dt_gearbox_type(pz_handle h) { return pistara::api::dt_gearbox_type(h); }
int32_t pz_dt_set_brake(pz_handle h, double brake) { return pistara::api::dt_set_brake(h, brake); }
int32_t pz_dt_set_line_lock(pz_handle h, int32_t on) { return pistara::api::dt_set_line_lock(h, on); }
int32_t pz_dt_set_transbrake(pz_handle h, int32_t on) { return pistara::api::dt_set_transbrake(h, on); }
int32_t pz_dt_request_gear(pz_handle h, int32_t gear) { return pistara::api::dt_request_gear(h, gear); }
int32_t pz_dt_shift_up(pz_handle h) { return pistara::api::dt_shift_up(h); }
int32_t pz_dt_shift_down(pz_handle h) { return pistara::api::dt_shift_down(h); }
int32_t pz_dt_set_auto_shift(pz_handle h, int32_t on) { return pistara::api::dt_set_auto_shift(h, on); }
int32_t pz_dt_set_shift_rpm(pz_handle h, int32_t index, double rpm) { return pistara::api::dt_set_shift_rpm(h, index, rpm); }
int32_t pz_dt_set_launch_rpm(pz_handle h, double rpm) { return pistara::api::dt_set_launch_rpm(h, rpm); }
int32_t pz_dt_set_parachute(pz_handle h, int32_t out) { return pistara::api::dt_set_parachute(h, out); }
int32_t pz_dt_set_converter(pz_handle h, double stall_rpm, double torque_nm) { return pistara::api::dt_set_converter(h, stall_rpm, torque_nm); }
int32_t pz_dt_set_track_grip(pz_handle h, double grip) { return pistara::api::dt_set_track_grip(h, grip); }
int32_t pz_dt_set_tire_pressure(pz_handle h, double psi) { return pistara::api::dt_set_tire_pressure(h, psi); }
int32_t pz_dt_reset_run(pz_handle h, double feet_behind_stage) { return pistara::api::dt_reset_run(h, feet_behind_stage); }
int32_t pz_dt_get_readings(pz_handle h, double* out, int32_t count) { return pistara::api::dt_get_readings(h, out, count); }
int32_t pz_dt_set_parachute_area(pz_handle h, double drag_area_m2) { return pistara::api::dt_set_parachute_area(h, drag_area_m2); }
int32_t pz_dt_set_mass(pz_handle h, double kg, double rear_share) { return pistara::api::dt_set_mass(h, kg, rear_share); }
int32_t pz_dt_set_rear_grip(pz_handle h, double factor) { return pistara::api::dt_set_rear_grip(h, factor); }

}  // extern "C"
