// "game.txt": the strip settings, the tutorial flag and where every menu was left.
#include "app/hooks.h"
#include "fuzz_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)app::gameFileText(app::parseGameFile(fuzz::text(data, size)));
  return 0;
}
