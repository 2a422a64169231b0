#pragma once
#include <array>
#include <filesystem>
#include <string_view>

// Where the game keeps its files, and the first-run fill of a new data folder.
namespace app {

// The user's folders as the platform reports them; an empty path means unknown.
struct UserFolders {
  std::filesystem::path documents;  // the Documents known folder
  std::filesystem::path home;
};

// What a new data folder is filled with, in order; each a file or folder directly under it.
inline constexpr std::array<std::string_view, 13> firstRunItems = {
    "cars",     "career",    "tunes",        "logs",       "run logs",     "ghosts",       "races",
    "game.txt", "sound.txt", "ambience.txt", "racing.txt", "last car.txt", "controls.json",
};

// The data folder: the program folder itself when it holds "portable.txt", else Vantory under
// Documents, created and filled on first use. Never fails; file errors are ignored.
std::filesystem::path dataFolder(const std::filesystem::path& programDir, const UserFolders& user);

// Copies a file or a whole folder tree. Links to folders are never followed, so a link loop
// or a link to the root cannot run away with the disk; only regular files are copied.
void copyTree(const std::filesystem::path& src, const std::filesystem::path& dst);

// Copies one regular file, creating the folders above the destination and replacing it.
// The copy goes to a ".tmp" beside the destination and is moved into place only when complete,
// so a failed copy leaves the old file (or none) and no partial one.
void copyFile(const std::filesystem::path& src, const std::filesystem::path& dst);

// The controller mapping in the data folder, first copied from the program folder's default
// when the data folder has none. The path is returned whether or not the copy happened.
std::filesystem::path controlsPath(const std::filesystem::path& dataDir, const std::filesystem::path& programDir);

}  // namespace app
