// The drivetrain group of the C contract as C++ (namespace pistara::api);
// exports_drivetrain.cpp gives each its pz_dt_ name. For an instance without a
// drivetrain every control does nothing, pz_dt_present answers 0, the gearbox type -1,
// and the readings array is left as the caller preset it.
#pragma once
#include "pz_api.h"

namespace pistara::api {

int32_t dt_present(pz_handle h);
int32_t dt_gearbox_type(pz_handle h);
int32_t dt_set_brake(pz_handle h, double brake);
int32_t dt_set_line_lock(pz_handle h, int32_t on);
int32_t dt_set_transbrake(pz_handle h, int32_t on);
int32_t dt_request_gear(pz_handle h, int32_t gear);
int32_t dt_shift_up(pz_handle h);
int32_t dt_shift_down(pz_handle h);
int32_t dt_set_auto_shift(pz_handle h, int32_t on);
int32_t dt_set_shift_rpm(pz_handle h, int32_t index, double rpm);
int32_t dt_set_launch_rpm(pz_handle h, double rpm);
int32_t dt_set_parachute(pz_handle h, int32_t out);
int32_t dt_set_converter(pz_handle h, double stall_rpm, double torque_nm);
int32_t dt_set_track_grip(pz_handle h, double grip);
int32_t dt_set_tire_pressure(pz_handle h, double psi);
int32_t dt_reset_run(pz_handle h, double feet_behind_stage);
int32_t dt_get_readings(pz_handle h, double* out, int32_t count);
int32_t dt_set_parachute_area(pz_handle h, double drag_area_m2);
int32_t dt_set_mass(pz_handle h, double kg, double rear_share);
int32_t dt_set_rear_grip(pz_handle h, double factor);

}  // namespace pistara::api
