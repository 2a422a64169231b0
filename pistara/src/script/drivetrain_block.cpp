/*
 * Flattens a tree of script objects into one DrivetrainDescription. buildDrivetrain starts from a
 * default description and put walks the argument slots in declared order, descending into nested
 * objects, then handles the method records. A setter that refuses a value ends the build through
 * check.
 */
#include "script/drivetrain_block.h"

#include <fmt/format.h>

namespace pistara::script {

namespace {

void check(const std::expected<void, std::string>& r, const Where& at) {
  if (!r) raise(at, r.error());
}

// One object of the block (drivetrain, car, tires, gearbox, torque_converter, clutch),
// its sub-objects first-come as written.
void put(DrivetrainDescription& d, const Object& o) {
  const std::string& type = o.type->name;
  for (size_t i = 0; i < o.args.size() && i < o.type->args.size(); i++) {
    if (!o.args[i]) continue;
    const ArgSpec& spec = o.type->args[i];
    const Value& v = *o.args[i];
    switch (spec.kind) {
      case ArgKind::Object:
        if (v.kind == Value::Obj && v.obj) put(d, *v.obj);
        break;
      case ArgKind::Text:
      case ArgKind::Choice:
        check(setDrivetrainText(d, type, spec.name, v.text), o.at);
        break;
      case ArgKind::Flag:
        check(setDrivetrainFlag(d, type, spec.name, v.num != 0), o.at);
        break;
      default:
        check(setDrivetrainNumber(d, type, spec.name, v.num), o.at);
        break;
    }
  }
  // The presence of the object is itself the setting, so a converter or clutch written without
  // arguments still counts.
  if (type == "torque_converter") d.hasConverter = true;
  if (type == "clutch") d.hasClutch = true;
  for (const Record& r : o.records) {
    // Records stand in call order, so gears are added in the order the script made its gear calls.
    if (r.spec->name != "gear") continue;
    GearDescription gear;
    gear.ratio = r.arg("ratio")->num;
    if (const Value* v = r.arg("shift_rpm")) gear.shiftRpmRadS = v->num;
    if (const Value* v = r.arg("shift_timer")) gear.shiftTimerS = v->num;
    // Reported at the gear call, not at the object that holds it.
    check(addDrivetrainGear(d, gear), r.at);
  }
}

}  // namespace

DrivetrainDescription buildDrivetrain(const Object& drivetrain) {
  DrivetrainDescription d;
  put(d, drivetrain);
  return d;
}

}  // namespace pistara::script
