// What the drivetrain exports do: check the handle, hand the value to the drivetrain (which
// ignores what is not finite and clamps the rest), let no exception out.
#include "api_drivetrain.h"

#include <algorithm>
#include <cmath>

#include "api.h"

namespace pistara::api {

namespace {

// Runs f on the drivetrain of the instance behind h; `none` when the handle is not live,
// the instance has no drivetrain, or f throws.
template <class F>
int32_t withDrivetrain(pz_handle h, F&& f, int32_t none = 0) {
  try {
    Instance* in = live(h);
    if (!in || !in->drivetrain) return none;
    return f(*in->drivetrain);
  } catch (...) {
    return none;
  }
}

double orZero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

int32_t dt_present(pz_handle h) {
  return withDrivetrain(h, [](dt::Drivetrain&) { return 1; });
}

int32_t dt_gearbox_type(pz_handle h) {
  return withDrivetrain(h, [](dt::Drivetrain& d) { return static_cast<int32_t>(d.kind()); }, -1);
}

int32_t dt_set_brake(pz_handle h, double brake) {
  return withDrivetrain(h, [&](dt::Drivetrain& d) { d.setBrake(brake); return 0; });
}

int32_t dt_set_line_lock(pz_handle h, int32_t on) {
  return withDrivetrain(h, [&](dt::Drivetrain& d) { d.setLineLock(on != 0); return 0; });
}

int32_t dt_set_transbrake(pz_handle h, int32_t on) {
  return withDrivetrain(h, [&](dt::Drivetrain& d) { d.setTransbrake(on != 0); return 0; });
}

int32_t dt_request_gear(pz_handle h, int32_t gear) {
  return withDrivetrain(h, [&](dt::Drivetrain& d) { d.requestGear(gear); return 0; });
}

int32_t dt_shift_up(pz_handle h) {
  return withDrivetrain(h, [](dt::Drivetrain& d) { d.shiftUp(); return 0; });
}

int32_t dt_shift_down(pz_handle h) {
  return withDrivetrain(h, [](dt::Drivetrain& d) { d.shiftDown(); return 0; });
}

int32_t dt_set_auto_shift(pz_handle h, int32_t on) {
  return withDrivetrain(h, [&](dt::Drivetrain& d) { d.setAutoShift(on != 0); return 0; });
}

int32_t dt_set_shift_rpm(pz_handle h, int32_t index, double rpm) {
  return withDrivetrain(h, [&](dt::Drivetrain& d) { d.setShiftRpm(index, rpm); return 0; });
}

int32_t dt_set_launch_rpm(pz_handle h, double rpm) {
  return withDrivetrain(h, [&](dt::Drivetrain& d) { d.setLaunchRpm(rpm); return 0; });
}

int32_t dt_set_parachute(pz_handle h, int32_t out) {
  return withDrivetrain(h, [&](dt::Drivetrain& d) { d.setParachute(out != 0); return 0; });
}

int32_t dt_set_converter(pz_handle h, double stall_rpm, double torque_nm) {
  return withDrivetrain(h, [&](dt::Drivetrain& d) { d.setConverter(stall_rpm, torque_nm); return 0; });
}

int32_t dt_set_track_grip(pz_handle h, double grip) {
  return withDrivetrain(h, [&](dt::Drivetrain& d) { d.setTrackGrip(grip); return 0; });
}

int32_t dt_set_tire_pressure(pz_handle h, double psi) {
  return withDrivetrain(h, [&](dt::Drivetrain& d) { d.setTirePressure(psi); return 0; });
}

int32_t dt_reset_run(pz_handle h, double feet_behind_stage) {
  if (!std::isfinite(feet_behind_stage)) return 0;
  return withDrivetrain(h, [&](dt::Drivetrain& d) { d.resetRun(feet_behind_stage); return 0; });
}

int32_t dt_get_readings(pz_handle h, double* out, int32_t count) {
  if (!out || count <= 0) return 0;
  return withDrivetrain(h, [&](dt::Drivetrain& d) {
    double r[dt::kReadingCount];
    d.readings(r, dt::kReadingCount);
    // The game trusts what it reads: never hand it a NaN.
    const int n = std::min(count, static_cast<int32_t>(dt::kReadingCount));
    for (int i = 0; i < n; ++i) out[i] = orZero(r[i]);
    return 0;
  });
}

int32_t dt_set_parachute_area(pz_handle h, double drag_area_m2) {
  return withDrivetrain(h, [&](dt::Drivetrain& d) { d.setParachuteArea(drag_area_m2); return 0; });
}

int32_t dt_set_mass(pz_handle h, double kg, double rear_share) {
  return withDrivetrain(h, [&](dt::Drivetrain& d) { d.setMass(kg, rear_share); return 0; });
}

int32_t dt_set_rear_grip(pz_handle h, double factor) {
  return withDrivetrain(h, [&](dt::Drivetrain& d) { d.setRearGrip(factor); return 0; });
}

}  // namespace pistara::api
