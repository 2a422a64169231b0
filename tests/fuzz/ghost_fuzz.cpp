// A ghost file.
#include "fuzz_data.h"
#include "racing/ghost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)racing::parseGhost(fuzz::text(data, size));
  return 0;
}
