// Engine identifiers and the list of engines a player can put in a car.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vuveru/error.h"

namespace vuveru {

// One engine of the engine list.
struct EngineInfo {
  std::string ID;    // "builtin:..." or "orvel:..."
  std::string Name;  // display name, distinct among the simulator's engines
  std::string Path;  // the script file

  bool operator==(const EngineInfo&) const = default;
};

// The game's own engines: file in the orvel folder and display name.
struct ownEngine {
  std::string_view file;
  std::string_view name;
};
const std::vector<ownEngine>& ownEngines();
// Simulator engines left out of the list.
const std::set<std::string, std::less<>>& engineExclusions();
// Display names that replace the names simulator engines give themselves.
std::string_view engineDisplayName(std::string_view id);

// The script file of an engine identifier under the engines folder. The path part
// may not be absolute, climb with "..", or lead (through links) out of its source
// folder. The file need not exist.
Result<std::string> SourcePath(const std::filesystem::path& enginesDir, std::string_view id);

// The engine list: the game's own engines, the other scripts of the orvel folder,
// then the simulator's engines, each file content only once. Never fails: scripts
// that cannot be read or parsed, or that declare no engine, are left out.
std::vector<EngineInfo> Engines(const std::filesystem::path& enginesDir);

// One script as an entry of the list, unless its contents were seen before (then
// they are remembered), it does not parse or it declares no public engine.
bool engineInfo(const std::filesystem::path& path, std::string_view id, std::set<std::string>& seen,
                EngineInfo& out);

}  // namespace vuveru
