#include "app/folders.h"

#include <gtest/gtest.h>

#include <set>

#include "../support/temp_dir.h"

namespace fs = std::filesystem;
using namespace app;

namespace {

// Every path under root, relative, with "/" after folders.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink()) rel += "@";
    else if (it->is_directory()) rel += "/";
    out.insert(rel);
  }
  return out;
}

struct Places {
  TempDir tmp;
  fs::path prog = tmp.path / "program";
  fs::path home = tmp.path / "home";
  Places() {
    writeFile(prog / "cars" / "Blue.car", "blue");
    writeFile(prog / "cars" / "stock" / "Red.car", "red");
    writeFile(prog / "game.txt", "game");
    writeFile(prog / "controls.json", "{}");
    writeFile(prog / "engines" / "builtin" / "v8.mr", "engine");  // not a first-run item
    fs::create_directories(home);
  }
};

}  // namespace

TEST(DataFolder, PortableModeUsesTheProgramFolderAndCopiesNothing) {
  Places p;
  fs::create_directories(p.prog / "portable.txt");  // a folder of that name counts too
  EXPECT_EQ(dataFolder(p.prog, {.documents = p.home / "Docs", .home = p.home}), p.prog);
  EXPECT_TRUE(tree(p.home).empty());
}

TEST(DataFolder, FirstRunCopiesTheListedItemsAndSkipsMissingOnes) {
  Places p;
  fs::path dir = dataFolder(p.prog, {.documents = {}, .home = p.home});
  EXPECT_EQ(dir, p.home / "Documents" / "Vantory");
  EXPECT_EQ(tree(dir), (std::set<std::string>{"cars/", "cars/Blue.car", "cars/stock/", "cars/stock/Red.car",
                                              "controls.json", "game.txt"}));
  EXPECT_EQ(readFile(dir / "cars" / "stock" / "Red.car"), "red");

  // Once it exists it is left alone, even when empty.
  fs::remove_all(dir);
  fs::create_directories(dir);
  EXPECT_EQ(dataFolder(p.prog, {.documents = {}, .home = p.home}), dir);
  EXPECT_TRUE(tree(dir).empty());
}

TEST(DataFolder, MovedDocumentsFolderCopiesFromTheOlderDataFolder) {
  Places p;
  fs::path older = p.home / "Documents" / "Vantory";
  writeFile(older / "cars" / "Mine.car", "mine");
  writeFile(older / "racing.txt", "records");
  fs::path dir = dataFolder(p.prog, {.documents = p.tmp.path / "OneDrive" / "Documents", .home = p.home});
  EXPECT_EQ(dir, p.tmp.path / "OneDrive" / "Documents" / "Vantory");
  EXPECT_EQ(tree(dir), (std::set<std::string>{"cars/", "cars/Mine.car", "racing.txt"}));

  // Without cars in the older folder, the program folder is the source.
  Places q;
  writeFile(q.home / "Documents" / "Vantory" / "racing.txt", "records");
  fs::path dir2 = dataFolder(q.prog, {.documents = q.tmp.path / "Elsewhere", .home = q.home});
  EXPECT_TRUE(fs::exists(dir2 / "cars" / "Blue.car"));
  EXPECT_FALSE(fs::exists(dir2 / "racing.txt"));
}

TEST(ControlsPath, CopiedOnceAndNeverOverwritten) {
  Places p;
  fs::path data = p.tmp.path / "data";
  fs::create_directories(data);
  fs::path got = controlsPath(data, p.prog);
  EXPECT_EQ(got, data / "controls.json");
  EXPECT_EQ(readFile(got), "{}");

  writeFile(got, "{\"mine\":1}");
  writeFile(p.prog / "controls.json", "{\"new default\":1}");
  EXPECT_EQ(controlsPath(data, p.prog), got);
  EXPECT_EQ(readFile(got), "{\"mine\":1}");

  // No default anywhere: the path all the same, and nothing made.
  fs::path empty = p.tmp.path / "empty";
  fs::create_directories(empty);
  EXPECT_EQ(controlsPath(empty, p.tmp.path / "nowhere"), empty / "controls.json");
  EXPECT_TRUE(tree(empty).empty());
}

TEST(CopyTree, LinksToFoldersAreNotFollowed) {
  TempDir t;
  fs::path src = t.path / "src";
  writeFile(src / "a.txt", "a");
  writeFile(src / "sub" / "b.txt", "b");
  fs::create_directory_symlink("..", src / "sub" / "loop");
  // A link out of the tree (as a link to the root would be) is not walked either.
  writeFile(t.path / "outside" / "big.bin", "disk");
  fs::create_directory_symlink(t.path / "outside", src / "root");
  fs::create_symlink("/dev/zero", src / "zero");  // a device would never end
  fs::create_symlink("a.txt", src / "alias.txt");
  fs::create_symlink("missing", src / "dangling");
  copyTree(src, t.path / "dst");
  EXPECT_EQ(tree(t.path / "dst"), (std::set<std::string>{"a.txt", "alias.txt", "sub/", "sub/b.txt"}));
  EXPECT_EQ(readFile(t.path / "dst" / "alias.txt"), "a");

  // A single file as the source; a missing source does nothing.
  copyTree(src / "a.txt", t.path / "one" / "deep" / "a.txt");
  EXPECT_EQ(readFile(t.path / "one" / "deep" / "a.txt"), "a");
  copyTree(t.path / "missing", t.path / "none");
  EXPECT_FALSE(fs::exists(t.path / "none"));
}

TEST(CopyFile, ReplacesWholeOrNotAtAll) {
  TempDir t;
  writeFile(t.path / "new.txt", "new contents");
  writeFile(t.path / "dst" / "old.txt", "old contents");

  copyFile(t.path / "new.txt", t.path / "dst" / "old.txt");
  EXPECT_EQ(readFile(t.path / "dst" / "old.txt"), "new contents");
  EXPECT_EQ(tree(t.path / "dst"), std::set<std::string>{"old.txt"});

  // A read-only installed file becomes a copy the game can save over.
  fs::permissions(t.path / "new.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  copyFile(t.path / "new.txt", t.path / "dst" / "mine.txt");
  EXPECT_EQ(fs::status(t.path / "dst" / "mine.txt").permissions(), static_cast<fs::perms>(0644));
  fs::remove(t.path / "dst" / "mine.txt");

  // The copy cannot be made: the old file stays whole and nothing half-written is left.
  writeFile(t.path / "dst" / "keep.txt", "keep");
  fs::create_directories(t.path / "dst" / "keep.txt.tmp" / "busy");
  copyFile(t.path / "new.txt", t.path / "dst" / "keep.txt");
  EXPECT_EQ(readFile(t.path / "dst" / "keep.txt"), "keep");

  // It cannot be moved into place (a folder is in the way): the temporary copy is removed.
  fs::create_directories(t.path / "dst" / "taken" / "inside");
  copyFile(t.path / "new.txt", t.path / "dst" / "taken");
  EXPECT_FALSE(fs::exists(t.path / "dst" / "taken.tmp"));
  EXPECT_TRUE(fs::is_directory(t.path / "dst" / "taken" / "inside"));

  // Only regular files are copied, and the source must exist.
  copyFile(t.path / "dst", t.path / "copy-of-folder");
  copyFile(t.path / "missing", t.path / "copy-of-nothing");
  EXPECT_FALSE(fs::exists(t.path / "copy-of-folder"));
  EXPECT_FALSE(fs::exists(t.path / "copy-of-nothing"));
}
