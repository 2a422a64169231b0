#include "drivetrain/description.h"

#include <array>
#include <cmath>

namespace pistara {

namespace {

using K = DrivetrainArgumentKind;

constexpr std::array kArguments = {
    DrivetrainArgument{"drivetrain", "car", K::object},
    DrivetrainArgument{"drivetrain", "tires", K::object},
    DrivetrainArgument{"drivetrain", "gearbox", K::object},
    DrivetrainArgument{"drivetrain", "converter", K::object},
    DrivetrainArgument{"drivetrain", "clutch", K::object},
    DrivetrainArgument{"drivetrain", "rear_gear", K::number},
    DrivetrainArgument{"drivetrain", "rear_gear_efficiency", K::number},
    DrivetrainArgument{"drivetrain", "axle_inertia", K::number},
    DrivetrainArgument{"drivetrain", "launch_rpm", K::number},
    DrivetrainArgument{"drivetrain", "track_grip", K::number},
    DrivetrainArgument{"drivetrain", "ambient_temperature", K::number},
    DrivetrainArgument{"drivetrain", "start_setback", K::number},
    DrivetrainArgument{"car", "mass", K::number},
    DrivetrainArgument{"car", "rear_weight", K::number},
    DrivetrainArgument{"car", "cg_height", K::number},
    DrivetrainArgument{"car", "wheelbase", K::number},
    DrivetrainArgument{"car", "frontal_area", K::number},
    DrivetrainArgument{"car", "drag_coefficient", K::number},
    DrivetrainArgument{"car", "downforce_coefficient", K::number},
    DrivetrainArgument{"car", "rear_downforce_share", K::number},
    DrivetrainArgument{"car", "front_tire_diameter", K::number},
    DrivetrainArgument{"car", "front_wheel_inertia", K::number},
    DrivetrainArgument{"car", "front_grip", K::number},
    DrivetrainArgument{"car", "front_brake_torque", K::number},
    DrivetrainArgument{"car", "rear_brake_torque", K::number},
    DrivetrainArgument{"car", "rollout", K::number},
    DrivetrainArgument{"car", "parachute_drag_area", K::number},
    DrivetrainArgument{"car", "front_spring", K::number},
    DrivetrainArgument{"car", "rear_spring", K::number},
    DrivetrainArgument{"car", "front_rebound", K::number},
    DrivetrainArgument{"car", "front_bump", K::number},
    DrivetrainArgument{"car", "rear_rebound", K::number},
    DrivetrainArgument{"car", "rear_bump", K::number},
    DrivetrainArgument{"car", "anti_squat", K::number},
    DrivetrainArgument{"car", "front_travel", K::number},
    DrivetrainArgument{"car", "wheelie_bar_length", K::number},
    DrivetrainArgument{"car", "wheelie_bar_height", K::number},
    DrivetrainArgument{"tires", "compound", K::text},
    DrivetrainArgument{"tires", "diameter", K::number},
    DrivetrainArgument{"tires", "width", K::number},
    DrivetrainArgument{"tires", "pressure", K::number},
    DrivetrainArgument{"tires", "grip", K::number},
    DrivetrainArgument{"tires", "peak_slip", K::number},
    DrivetrainArgument{"tires", "slide_grip", K::number},
    DrivetrainArgument{"tires", "mass", K::number},
    DrivetrainArgument{"tires", "inertia", K::number},
    DrivetrainArgument{"tires", "relaxation_length", K::number},
    DrivetrainArgument{"tires", "rolling_resistance", K::number},
    DrivetrainArgument{"tires", "growth", K::number},
    DrivetrainArgument{"tires", "optimum_temperature", K::number},
    DrivetrainArgument{"tires", "temperature_sensitivity", K::number},
    DrivetrainArgument{"tires", "tread_mass", K::number},
    DrivetrainArgument{"gearbox", "type", K::text},
    DrivetrainArgument{"gearbox", "shift_logic", K::text},
    DrivetrainArgument{"gearbox", "part_throttle_shift_rpm", K::number},
    DrivetrainArgument{"gearbox", "shift_time", K::number},
    DrivetrainArgument{"gearbox", "shift_cut_time", K::number},
    DrivetrainArgument{"gearbox", "shift_torque", K::number},
    DrivetrainArgument{"gearbox", "efficiency", K::number},
    DrivetrainArgument{"gearbox", "input_inertia", K::number},
    DrivetrainArgument{"gearbox", "output_inertia", K::number},
    DrivetrainArgument{"gearbox", "auto_shift", K::flag},
    DrivetrainArgument{"torque_converter", "stall_speed", K::number},
    DrivetrainArgument{"torque_converter", "stall_torque", K::number},
    DrivetrainArgument{"torque_converter", "torque_ratio", K::number},
    DrivetrainArgument{"torque_converter", "coupling_point", K::number},
    DrivetrainArgument{"torque_converter", "impeller_inertia", K::number},
    DrivetrainArgument{"torque_converter", "turbine_inertia", K::number},
    DrivetrainArgument{"torque_converter", "lockup", K::flag},
    DrivetrainArgument{"torque_converter", "lockup_torque", K::number},
    DrivetrainArgument{"torque_converter", "lockup_speed", K::number},
    DrivetrainArgument{"clutch", "torque", K::number},
    DrivetrainArgument{"clutch", "base_torque", K::number},
    DrivetrainArgument{"clutch", "release_time", K::number},
    DrivetrainArgument{"clutch", "centrifugal_torque", K::number},
    DrivetrainArgument{"clutch", "centrifugal_rpm", K::number},
    DrivetrainArgument{"clutch", "inertia", K::number},
    DrivetrainArgument{"clutch", "mass", K::number},
};

std::unexpected<std::string> unknown(std::string_view object, std::string_view name) {
  return std::unexpected(std::string(object) + ": unknown argument '" + std::string(name) + "'");
}

double* numberField(DrivetrainDescription& d, std::string_view o, std::string_view n) {
  struct Row {
    std::string_view object, name;
    double* field;
  };
  auto& c = d.car;
  auto& t = d.tires;
  auto& g = d.gearbox;
  auto& v = d.converter;
  auto& k = d.clutch;
  const Row rows[] = {
      {"drivetrain", "rear_gear", &d.rearGear},
      {"drivetrain", "rear_gear_efficiency", &d.rearGearEfficiency},
      {"drivetrain", "axle_inertia", &d.axleInertia},
      {"drivetrain", "launch_rpm", &d.launchRpmRadS},
      {"drivetrain", "track_grip", &d.trackGrip},
      {"drivetrain", "ambient_temperature", &d.ambientTemperatureC},
      {"drivetrain", "start_setback", &d.startSetbackM},
      {"car", "mass", &c.massKg},
      {"car", "rear_weight", &c.rearWeight},
      {"car", "cg_height", &c.cgHeightM},
      {"car", "wheelbase", &c.wheelbaseM},
      {"car", "frontal_area", &c.frontalAreaM2},
      {"car", "drag_coefficient", &c.dragCoefficient},
      {"car", "downforce_coefficient", &c.downforceCoefficient},
      {"car", "rear_downforce_share", &c.rearDownforceShare},
      {"car", "front_tire_diameter", &c.frontTireDiameterM},
      {"car", "front_wheel_inertia", &c.frontWheelInertia},
      {"car", "front_grip", &c.frontGrip},
      {"car", "front_brake_torque", &c.frontBrakeTorqueNm},
      {"car", "rear_brake_torque", &c.rearBrakeTorqueNm},
      {"car", "rollout", &c.rolloutM},
      {"car", "parachute_drag_area", &c.parachuteDragAreaM2},
      {"car", "front_spring", &c.frontSpringNm},
      {"car", "rear_spring", &c.rearSpringNm},
      {"car", "front_rebound", &c.frontRebound},
      {"car", "front_bump", &c.frontBump},
      {"car", "rear_rebound", &c.rearRebound},
      {"car", "rear_bump", &c.rearBump},
      {"car", "anti_squat", &c.antiSquat},
      {"car", "front_travel", &c.frontTravelM},
      {"car", "wheelie_bar_length", &c.wheelieBarLengthM},
      {"car", "wheelie_bar_height", &c.wheelieBarHeightM},
      {"tires", "diameter", &t.diameterM},
      {"tires", "width", &t.widthM},
      {"tires", "pressure", &t.pressurePa},
      {"tires", "grip", &t.grip},
      {"tires", "peak_slip", &t.peakSlip},
      {"tires", "slide_grip", &t.slideGrip},
      {"tires", "mass", &t.massKg},
      {"tires", "inertia", &t.inertia},
      {"tires", "relaxation_length", &t.relaxationLengthM},
      {"tires", "rolling_resistance", &t.rollingResistance},
      {"tires", "growth", &t.growth},
      {"tires", "optimum_temperature", &t.optimumTemperatureC},
      {"tires", "temperature_sensitivity", &t.temperatureSensitivity},
      {"tires", "tread_mass", &t.treadMassKg},
      {"gearbox", "part_throttle_shift_rpm", &g.partThrottleShiftRadS},
      {"gearbox", "shift_time", &g.shiftTimeS},
      {"gearbox", "shift_cut_time", &g.shiftCutTimeS},
      {"gearbox", "shift_torque", &g.shiftTorqueNm},
      {"gearbox", "efficiency", &g.efficiency},
      {"gearbox", "input_inertia", &g.inputInertia},
      {"gearbox", "output_inertia", &g.outputInertia},
      {"torque_converter", "stall_speed", &v.stallSpeedRadS},
      {"torque_converter", "stall_torque", &v.stallTorqueNm},
      {"torque_converter", "torque_ratio", &v.torqueRatio},
      {"torque_converter", "coupling_point", &v.couplingPoint},
      {"torque_converter", "impeller_inertia", &v.impellerInertia},
      {"torque_converter", "turbine_inertia", &v.turbineInertia},
      {"torque_converter", "lockup_torque", &v.lockupTorqueNm},
      {"torque_converter", "lockup_speed", &v.lockupSpeedMs},
      {"clutch", "torque", &k.torqueNm},
      {"clutch", "base_torque", &k.baseTorqueNm},
      {"clutch", "release_time", &k.releaseTimeS},
      {"clutch", "centrifugal_torque", &k.centrifugalTorqueNm},
      {"clutch", "centrifugal_rpm", &k.centrifugalRadS},
      {"clutch", "inertia", &k.inertia},
      {"clutch", "mass", &k.massKg},
  };
  for (const auto& r : rows)
    if (r.object == o && r.name == n) return r.field;
  return nullptr;
}

void markObject(DrivetrainDescription& d, std::string_view object) {
  if (object == "torque_converter") d.hasConverter = true;
  if (object == "clutch") d.hasClutch = true;
}

}  // namespace

std::span<const DrivetrainArgument> drivetrainArguments() { return kArguments; }

std::expected<void, std::string> setDrivetrainNumber(DrivetrainDescription& d, std::string_view object,
                                                     std::string_view name, double value) {
  double* field = numberField(d, object, name);
  if (!field) return unknown(object, name);
  if (!std::isfinite(value))
    return std::unexpected(std::string(object) + ": '" + std::string(name) + "' is not a number");
  *field = value;
  markObject(d, object);
  return {};
}

std::expected<void, std::string> setDrivetrainText(DrivetrainDescription& d, std::string_view object,
                                                   std::string_view name, std::string_view value) {
  auto bad = [&](std::string_view what) {
    return std::unexpected(std::string(object) + ": unknown " + std::string(what) + " '" + std::string(value) +
                           "'");
  };
  if (object == "tires" && name == "compound") {
    if (value != "street" && value != "drag_radial" && value != "slick") return bad("compound");
    d.tires.compound = value;
    return {};
  }
  if (object == "gearbox" && name == "type") {
    if (value != "manual" && value != "automatic" && value != "clutchless") return bad("gearbox type");
    d.gearbox.type = value;
    return {};
  }
  if (object == "gearbox" && name == "shift_logic") {
    if (value != "race" && value != "street") return bad("shift logic");
    d.gearbox.shiftLogic = value;
    return {};
  }
  return unknown(object, name);
}

std::expected<void, std::string> setDrivetrainFlag(DrivetrainDescription& d, std::string_view object,
                                                   std::string_view name, bool value) {
  if (object == "gearbox" && name == "auto_shift") {
    d.gearbox.autoShift = value;
    d.gearbox.autoShiftGiven = true;
    return {};
  }
  if (object == "torque_converter" && name == "lockup") {
    d.converter.lockup = value;
    d.hasConverter = true;
    return {};
  }
  return unknown(object, name);
}

std::expected<void, std::string> addDrivetrainGear(DrivetrainDescription& d, const GearDescription& gear) {
  if (!std::isfinite(gear.ratio) || gear.ratio <= 0)
    return std::unexpected(std::string("gearbox: gear ratio must be above 0"));
  if (d.gearbox.gears.size() >= 12) return std::unexpected(std::string("gearbox: at most 12 gears"));
  d.gearbox.gears.push_back(gear);
  return {};
}

}  // namespace pistara
