// A tune file.
#include "ecu/tune_file.h"
#include "fuzz_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)ecu::Decode(fuzz::text(data, size), "tune.json");
  return 0;
}
