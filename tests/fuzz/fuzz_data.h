// The fuzz targets' shared helpers: the input as text, and a scratch folder of the process's own.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz {

inline std::string_view text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Made once per process under the temporary folder and emptied by each target as it needs.
struct scratchDir {
  std::filesystem::path dir;
  scratchDir() : dir(std::filesystem::temp_directory_path() / ("vantory-fuzz-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir);
  }
  ~scratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

inline const std::filesystem::path& scratch() {
  static const scratchDir d;
  return d.dir;
}

inline void emptyScratch() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(scratch(), ec)) std::filesystem::remove_all(e.path(), ec);
}

}  // namespace fuzz
