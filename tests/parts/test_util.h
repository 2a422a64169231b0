/*
 * Gives the parts tests their input and small text probes: the fixture scripts, the engine files
 * in the repository, an argument lookup and a substring count. The two folders come from the
 * VANTORY_FIXTURES and VANTORY_SOURCE_DIR macros, which the build must define.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parts/patcher.h"

namespace testutil {

// Binary mode keeps line endings as stored, so byte offsets match the file. A file that can't be
// opened gives an empty string.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string fixture(const std::string& name) { return readFile(std::filesystem::path(VANTORY_FIXTURES) / name); }

inline std::vector<std::string> fixtureEngines() {
  return {"v8_small_block.mr", "i4_chain.mr", "v6_odd_fire.mr", "big_block_bare.mr"};
}

// Every ".mr" file under the repository's engines folder, sorted.
inline std::vector<std::filesystem::path> shippedEngines() {
  std::vector<std::filesystem::path> out;
  std::filesystem::path root = std::filesystem::path(VANTORY_SOURCE_DIR) / "engines";
  // With the error code a missing folder gives an empty list instead of an exception.
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return out;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".mr") out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

// The value text of argument name of a cylinder call, or "-" when it has none.
inline std::string argValue(const parts::script& sc, const std::vector<parts::arg>& args, std::string_view name) {
  // The first match wins if a name is repeated.
  for (const auto& a : args)
    if (a.name == name) return std::string(sc.bytes(a.valStart, a.valEnd));
  return "-";
}

// Counts without overlap: "aa" is in "aaa" once. The searched text must not be empty, or the loop
// would not advance.
inline int countOf(std::string_view text, std::string_view what) {
  int n = 0;
  for (size_t k = text.find(what); k != std::string_view::npos; k = text.find(what, k + what.size())) n++;
  return n;
}

}  // namespace testutil
