// Running an engine script into an engine description.
#pragma once
#include <expected>
#include <string>
#include <vector>

#include "engine/description.h"

namespace pistara {

// Runs the script at scriptPath; imports are looked up in searchFolders in order and
// may not leave them. On failure the message's first line is short and complete,
// e.g. "engine.mr line 12: unknown node 'cylindr_bank'".
std::expected<EngineDescription, std::string> loadEngine(const std::string& scriptPath,
                                                         const std::vector<std::string>& searchFolders);

}  // namespace pistara
