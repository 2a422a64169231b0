// The set_drivetrain(drivetrain(...)) block as the simulator's drivetrain description.
#pragma once
#include "drivetrain/description.h"
#include "script/value.h"

namespace pistara::script {

// Every argument the script wrote goes through the drivetrain's own setters, so the
// interpreter and the simulator share one table of names; arguments left out keep the
// description's defaults. Throws ScriptError at the object at fault.
DrivetrainDescription buildDrivetrain(const Object& drivetrain);

}  // namespace pistara::script
