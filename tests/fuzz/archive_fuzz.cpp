// A backup archive, unpacked into an empty folder.
#include "fuzz_data.h"
#include "online/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::emptyScratch();
  (void)online::Unpack(fuzz::text(data, size), fuzz::scratch() / "home");
  fuzz::emptyScratch();
  return 0;
}
