#pragma once
// A program folder for a benchmark of the whole game: the built library, its script library and the
// shipped engines (or the test fixtures' when the build has none), with a home of its own.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

// Made afresh under the temporary folder; HOME points at the new home. A player who has seen the
// tutorial starts at the menu, as a benchmark wants.
inline std::filesystem::path programFolder(const std::string& name, bool tutorialDone) {
  namespace fs = std::filesystem;
  const fs::path bin(VANTORY_BIN_DIR);
  fs::path p = fs::temp_directory_path() / ("vantory-bench-" + name);
  fs::remove_all(p);
  fs::create_directories(p);
  fs::create_symlink(bin / "pistara.so", p / "pistara.so");
  if (fs::exists(bin / "pz")) fs::create_directory_symlink(bin / "pz", p / "pz");
  fs::path engines = fs::exists(bin / "engines") ? bin / "engines"
                                                 : fs::path(VANTORY_SOURCE_DIR) / "tests/app/fixtures/engines";
  fs::create_directory_symlink(engines, p / "engines");
  fs::path home = fs::temp_directory_path() / ("vantory-bench-" + name + "-home");
  fs::remove_all(home);
  fs::create_directories(home / "Documents" / "Vantory");
  if (tutorialDone) std::ofstream(home / "Documents" / "Vantory" / "game.txt", std::ios::binary) << "tutorial=done\r\n";
  setenv("HOME", home.c_str(), 1);
  return p;
}

}  // namespace bench
