// "racing.txt": dial-ins, the computer racers' times and launch lags.
#include "fuzz_data.h"
#include "racing/record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = racing::racingData::parse(fuzz::text(data, size));
  (void)r.text();
  return 0;
}
