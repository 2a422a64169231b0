// A car file as the cars folder holds it.
#include "fuzz_data.h"
#include "vuveru/car_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)vuveru::ParseCar(fuzz::text(data, size), "car.json");
  return 0;
}
