// "sound.txt": the volume, bass and treble.
#include "app/hooks.h"
#include "fuzz_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)app::parseSoundFile(fuzz::text(data, size));
  return 0;
}
