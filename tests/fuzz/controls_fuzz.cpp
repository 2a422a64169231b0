// "controls.json", the controller mapping.
#include "controls/mapping.h"
#include "fuzz_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = controls::Decode(std::string(fuzz::text(data, size)));
  (void)controls::Encode(r.m);
  return 0;
}
