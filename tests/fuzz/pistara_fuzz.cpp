// The simulation library's interpreter as the game reaches it: pz_create2 on a script file, with
// the scratch folder as the only search folder. The folder holds the script library and the test
// scripts' shared pieces, so imports of the seeds resolve and the fuzzer reaches the engines.
#include <fstream>

#include "fuzz_data.h"
#include "pz_api.h"

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path dir = [] {
    const std::filesystem::path src = VANTORY_SOURCE_DIR;
    auto d = fuzz::scratch() / "scripts";
    std::filesystem::create_directories(d / "parts");
    const auto over = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy(src / "pistara/pz", d, over | std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(src / "tests/pistara/fixtures/scripts/lib/common.mr", d / "common.mr", over);
    std::filesystem::copy_file(src / "tests/pistara/fixtures/scripts/engines/parts/bbc.mr", d / "parts/bbc.mr", over);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto script = folder() / "engine.mr";
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  const std::string search = folder().string();
  const char* folders[] = {search.c_str()};
  char err[512] = {};
  pz_handle h = pz_create2(script.c_str(), folders, 1, err, sizeof err);
  if (h) pz_destroy(h);
  return 0;
}
