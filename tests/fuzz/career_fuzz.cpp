// "career.json".
#include "career/career.h"
#include "fuzz_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)career::Decode(fuzz::text(data, size));
  return 0;
}
