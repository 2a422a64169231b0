#pragma once
#include "vuveru/script.h"

namespace vuveru {

// Finds every editable value of a parsed script; the last step of parseScriptText.
void buildSettings(Script& sc);

}  // namespace vuveru
