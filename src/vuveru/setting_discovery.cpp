#include "vuveru/setting_discovery.h"

namespace vuveru {

void buildSettings(Script&) {}

}  // namespace vuveru
