// From the objects a script made to the engine description the simulator is built from.
#pragma once
#include "engine/description.h"
#include "script/interpreter.h"

namespace pistara::script {

// Throws ScriptError with the file and line of the object at fault.
EngineDescription buildDescription(Interpreter& in);

// The lift curve of one lobe object (cam_lobe, harmonic_cam_lobe or function), centred
// on centerRad and scaled by liftScale.
LobeProfile sampleLobe(const Object& lobe, double centerRad, double liftScale);

}  // namespace pistara::script
