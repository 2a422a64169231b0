#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder as HOME, with the environment put back afterwards.
struct TempHome : ::testing::Test {
  void SetUp() override {
    char tmpl[] = "/tmp/vantory-platform-XXXXXX";
    dir = mkdtemp(tmpl);
    save("HOME");
    save("XDG_CONFIG_HOME");
    save("PATH");
    setenv("HOME", dir.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    for (auto& [name, value] : saved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    platform::Use(platform::Backend::Headless);
    fs::remove_all(dir);
  }
  void save(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string dir;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(TempHome, DocumentsFolderFromTheUserDirectories) {
  platform::Use(platform::Backend::Headless);
  struct row {
    const char* file;  // user-dirs.dirs, nullptr for none
    std::string want;
  };
  const std::string h = dir;
  for (const row& r : {
           row{nullptr, h + "/Documents"},
           row{"# made by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
               h + "/Dokumente"},
           row{"XDG_DOCUMENTS_DIR=\"/srv/papers\"\n", "/srv/papers"},
           row{"XDG_DOCUMENTS_DIR=\"$HOME/My\\\"Docs\"\n", h + "/My\"Docs"},
           row{"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", h + "/Documents"},  // switched off
           row{"XDG_DOCUMENTS_DIR=\"relative/path\"\n", h + "/Documents"},
       }) {
    fs::remove_all(h + "/.config");
    if (r.file) write(h + "/.config/user-dirs.dirs", r.file);
    EXPECT_EQ(platform::DocumentsFolder(), r.want) << (r.file ? r.file : "no file");
  }
  write(h + "/elsewhere/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Other\"\n");
  setenv("XDG_CONFIG_HOME", (h + "/elsewhere").c_str(), 1);
  EXPECT_EQ(platform::DocumentsFolder(), h + "/Other");
}

// A stand-in xdg-open that records its arguments one a line and exits with FAKE_EXIT.
void fakeOpener(const fs::path& bin, const fs::path& log) {
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\n"
                                     "printf '%s\\n' \"$#\" > '" + log.string() + "'\n"
                                     "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.string() + "'; done\n"
                                     "exit ${FAKE_EXIT:-0}\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
}

TEST_F(TempHome, OpenFilePassesThePathAsOneArgumentWithoutAShell) {
  platform::Use(platform::Backend::Desktop);
  const fs::path bin = fs::path(dir) / "bin", log = fs::path(dir) / "argv.txt";
  fakeOpener(bin, log);
  setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  write(fs::path(dir) / "x" / "keep", "still here");
  fs::current_path(dir);

  const std::string nasty = dir + "/saves; rm -rf x $(touch pwned) `touch pwned2` 'q\"";
  ASSERT_TRUE(platform::OpenFile(nasty).has_value());
  EXPECT_EQ(read(log), "1\n" + nasty + "\n");
  EXPECT_TRUE(fs::exists(fs::path(dir) / "x" / "keep"));
  EXPECT_FALSE(fs::exists(fs::path(dir) / "pwned"));
  EXPECT_FALSE(fs::exists(fs::path(dir) / "pwned2"));

  // A name that looks like an option stays a file name.
  ASSERT_TRUE(platform::OpenFile("--help").has_value());
  EXPECT_EQ(read(log), "1\n./--help\n");
}

TEST_F(TempHome, OpenFileFailuresCarryTheNumber) {
  platform::Use(platform::Backend::Desktop);
  const fs::path bin = fs::path(dir) / "bin", log = fs::path(dir) / "argv.txt";
  fakeOpener(bin, log);
  setenv("PATH", bin.c_str(), 1);
  setenv("FAKE_EXIT", "4", 1);
  auto r = platform::OpenFile(dir + "/Player Guide.html");
  unsetenv("FAKE_EXIT");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "The system could not open it (error 4)");

  setenv("PATH", (fs::path(dir) / "empty").c_str(), 1);
  r = platform::OpenFile(dir);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "The system could not open it (error 2)");  // no xdg-open at all
}

}  // namespace
