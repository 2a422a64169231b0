// A run-log file.
#include "fuzz_data.h"
#include "runlog/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)runlog::Decode(fuzz::text(data, size));
  return 0;
}
