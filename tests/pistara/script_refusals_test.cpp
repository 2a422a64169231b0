// What the simulator does not model is refused by name, not parsed and dropped; what it does
// model of the same parts still loads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "script/load.h"

namespace fs = std::filesystem;

namespace {

// Feeds scripts to pistara::loadEngine and judges them by the first line of the error that comes
// back. One test writes short scripts through loadText; none of them sets an engine, so each load
// must fail and only the message tells whether the part was accepted. The other copies the whole
// fixture tree, swaps one call in big_block.mr and loads the copy, so there an accepted argument
// gives a loaded engine. Both work in temp directories named after the process id and remove them
// before judging the load.
std::expected<pistara::EngineDescription, std::string> loadText(const std::string& text) {
  // The process id is the same for every call, so the counter keeps the directories apart: the
  // first call's name ends in _0, the next in _1.
  static std::atomic<int> counter{0};
  fs::path dir = fs::temp_directory_path() /
                 ("pistara_refusals_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  fs::create_directories(dir);
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before loadEngine opens the file.
  std::ofstream(dir / "engine.mr", std::ios::binary) << text;
  auto d = pistara::loadEngine((dir / "engine.mr").string(), {dir.string()});
  std::error_code ec;
  // The error_code overload does not throw, so a failed cleanup cannot hide the load's result,
  // which d already holds.
  fs::remove_all(dir, ec);
  return d;
}

// Without a newline, find gives npos and substr returns the whole string, so a one-line message
// passes through unchanged.
std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

TEST(ScriptRefusals, UnmodelledPartsAndArgumentsAreRefusedByName) {
  struct Case {
    const char* what;
    std::string script;
    const char* want;  // first line of the message; "" when it must get past the part
  };
  const Case cases[] = {
      {"a slave rod", "units u()\n\nconnecting_rod r(length: 6 * u.inch, slave_throw: 1.2 * u.inch)\n",
       "engine.mr line 3: connecting_rod: 'slave_throw' is not supported"},
      {"a slave rod through shared values", "units u()\nconnecting_rod_parameters p(slave_throw: 1.2 * u.inch)\n",
       "engine.mr line 2: connecting_rod_parameters: 'slave_throw' is not supported"},
      // A speed governor is modelled: it gets past its part.
      {"a speed governor", "units u()\ngovernor g(min_speed: 600 * u.rpm, max_speed: 3000 * u.rpm)\n", ""},
      {"a speed governor on the engine",
       "units u()\nengine e(\n  throttle: governor(min_speed: 600 * u.rpm, max_speed: 3000 * u.rpm))\n", ""},
      // The same parts without the unmodelled parts load on until the script's real end.
      {"a plain rod", "units u()\nconnecting_rod r(length: 6 * u.inch, mass: 700 * u.g)\n", ""},
      {"a direct linkage", "engine e(throttle: direct_throttle_linkage(gamma: 1.5))\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = loadText(c.script);
    // Accepted parts fail too, because no script here sets an engine. The assertion must come
    // before d.error(), which may only be called when there is no value.
    ASSERT_FALSE(d.has_value());
    if (*c.want) {
      EXPECT_EQ(firstLine(d.error()), c.want) << d.error();
    } else {
      // Both checks are needed: the first rules out a refusal anywhere in the message, the second
      // shows that loading reached the end and stopped only for want of an engine.
      EXPECT_EQ(d.error().find("not supported"), std::string::npos) << d.error();
      EXPECT_EQ(firstLine(d.error()), "engine.mr: no engine") << d.error();
    }
  }
}

// The engine's own car is rigid here: its vehicle and transmission may say so, at the plain values,
// but one that asks its driveline or its clutch to wind up is refused by name.
TEST(ScriptRefusals, TheCarMaySayItIsRigidButNotAskToWindUp) {
  const std::string scripts = std::string(VANTORY_FIXTURES) + "/scripts";
  // The vehicle fragment takes in two closing parentheses, so each replacement for it has to write
  // both again.
  const std::string vehicle = "rolling_resistance: 200.0))", transmission = "transmission(max_clutch_torque: 813.5)";
  struct Case {
    std::string from, to;
    const char* want;  // "" when it loads
  };
  // The first two cases give all the flex arguments at once at zero or false and must load; each
  // later case moves a single argument off that value. The replacements contain no newline, so the
  // positions in the expected messages depend only on the fixture script.
  const Case cases[] = {
      {vehicle, "rolling_resistance: 200.0, stiffness: 0, damping: 0, max_flex: 0 * units.deg, limit_flex: false, "
                "simulate_flex: false))", ""},
      {transmission, "transmission(max_clutch_torque: 813.5, clutch_stiffness: 0, clutch_damping: 0, "
                     "max_clutch_flex: 0 * units.deg, limit_clutch_flex: false, simulate_flex: false)", ""},
      {vehicle, "rolling_resistance: 200.0, stiffness: 9000))", "big_block.mr line 111: vehicle: 'stiffness' is not supported"},
      {vehicle, "rolling_resistance: 200.0, damping: 40))", "big_block.mr line 111: vehicle: 'damping' is not supported"},
      {vehicle, "rolling_resistance: 200.0, max_flex: 5 * units.deg))", "big_block.mr line 111: vehicle: 'max_flex' is not supported"},
      {vehicle, "rolling_resistance: 200.0, limit_flex: true))", "big_block.mr line 111: vehicle: 'limit_flex' is not supported"},
      {vehicle, "rolling_resistance: 200.0, simulate_flex: true))", "big_block.mr line 111: vehicle: 'simulate_flex' is not supported"},
      {transmission, "transmission(max_clutch_torque: 813.5, clutch_stiffness: 50)",
       "big_block.mr line 114: transmission: 'clutch_stiffness' is not supported"},
      {transmission, "transmission(max_clutch_torque: 813.5, clutch_damping: 2)",
       "big_block.mr line 114: transmission: 'clutch_damping' is not supported"},
      {transmission, "transmission(max_clutch_torque: 813.5, max_clutch_flex: 3 * units.deg)",
       "big_block.mr line 114: transmission: 'max_clutch_flex' is not supported"},
      {transmission, "transmission(max_clutch_torque: 813.5, limit_clutch_flex: true)",
       "big_block.mr line 114: transmission: 'limit_clutch_flex' is not supported"},
      {transmission, "transmission(max_clutch_torque: 813.5, simulate_flex: true)",
       "big_block.mr line 114: transmission: 'simulate_flex' is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    // All cases share this one name, so the tree is removed before each copy; fs::copy with only
    // the recursive option reports an error for files that already exist.
    const fs::path root = fs::temp_directory_path() / ("pistara_rigid_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::copy(scripts, root, fs::copy_options::recursive);
    const fs::path file = root / "engines" / "big_block.mr";
    std::string text;
    {
      // The inner scope closes the reader before the same file is rewritten below.
      std::ifstream in(file);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t at = text.find(c.from);
    // An absent fragment would give npos, and replace would then throw out_of_range instead of
    // failing with a clear message.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    std::ofstream(file, std::ios::trunc) << text;
    auto d = pistara::loadEngine(file.string(), {(root / "lib").string(), (root / "engines").string()});
    std::error_code ec;
    fs::remove_all(root, ec);
    if (*c.want) {
      ASSERT_FALSE(d.has_value());
      // Searches within the line instead of comparing all of it, so text before the script's name
      // does not matter.
      EXPECT_NE(firstLine(d.error()).find(c.want), std::string::npos)
          << d.error();
    } else {
      EXPECT_TRUE(d.has_value()) << d.error();
    }
  }
}

}  // namespace
