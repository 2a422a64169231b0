#pragma once
// The game in-process through the headless backend, with a program folder and a home of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "../pista/fake_pistara.h"
#include "app/app.h"
#include "platform/headless.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A program folder with a stand-in library and one engine, and a home of its own.
struct Game {
  TempDir tmp;
  fs::path prog, home;
  std::shared_ptr<app::Clock> clock = std::make_shared<app::Clock>(app::Clock::manualClock());
  std::unique_ptr<app::App> a;
  FakeState* fake = nullptr;

  explicit Game(const std::string& library = "full") {
    prog = tmp.path / "prog";
    home = tmp.path / "home";
    fs::create_directories(prog / "pz");
    fs::create_directories(home / "Documents");
    // "real" is the game's own library; other names are the binding's stand-ins.
    if (library == "real") {
      fs::create_symlink(fs::path(VANTORY_BIN_DIR) / "pistara.so", prog / "pistara.so");
      fs::remove(prog / "pz");
      if (fs::exists(fs::path(VANTORY_BIN_DIR) / "pz")) fs::create_directory_symlink(fs::path(VANTORY_BIN_DIR) / "pz", prog / "pz");
    } else {
      fs::create_symlink(fs::path(PISTA_FAKES) / library / "pistara.so", prog / "pistara.so");
    }
    fs::copy(fs::path(VANTORY_FIXTURES) / "engines", prog / "engines", fs::copy_options::recursive);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    platform::Use(platform::Backend::Headless);
    platform::headless::Reset();
  }

  std::optional<std::string> start() {
    app::Options o;
    o.programFolder = prog;
    o.tickThread = false;
    o.soundThread = false;
    o.keyReader = false;
    o.watchdogThread = false;
    o.clock = clock;
    a = std::make_unique<app::App>(o);
    auto r = a->startUp();
    if (void* lib = dlopen((prog / "pistara.so").c_str(), RTLD_NOW | RTLD_NOLOAD))
      if (auto state = reinterpret_cast<fake_state_fn>(dlsym(lib, "fake_state"))) fake = state();
    return r;
  }

  void ticks(int n) {
    for (int i = 0; i < n; i++) {
      clock->advance(16'666'666ns);
      a->tick();
    }
  }

  std::vector<std::string> spoken() {
    std::vector<std::string> out;
    for (const auto& r : platform::headless::Spoken()) out.push_back(r.text);
    return out;
  }
  bool saidContaining(const std::string& part, std::chrono::milliseconds wait = 2s) {
    auto until = std::chrono::steady_clock::now() + wait;
    do {
      for (const auto& s : spoken())
        if (s.find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }
  int countSaid(const std::string& part) {
    int n = 0;
    for (const auto& s : spoken()) n += s.find(part) != std::string::npos;
    return n;
  }
  fs::path dataDir() const { return home / "Documents" / "Vantory"; }

  void key(uint16_t vk, bool down = true) {
    platform::KeyPress k;
    k.Down = down;
    k.VK = vk;
    a->keyEvent(k);
  }
};

