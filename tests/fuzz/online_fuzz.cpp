// "online.json", the online settings.
#include "fuzz_data.h"
#include "online/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = online::DecodeConfig(fuzz::text(data, size));
  (void)r.cfg.Bytes();
  return 0;
}
