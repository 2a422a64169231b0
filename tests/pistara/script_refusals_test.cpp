// What the simulator does not model is refused by name, not parsed and dropped; what it does
// model of the same parts still loads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "script/load.h"

namespace fs = std::filesystem;

namespace {

std::expected<pistara::EngineDescription, std::string> loadText(const std::string& text) {
  static std::atomic<int> counter{0};
  fs::path dir = fs::temp_directory_path() /
                 ("pistara_refusals_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  fs::create_directories(dir);
  std::ofstream(dir / "engine.mr", std::ios::binary) << text;
  auto d = pistara::loadEngine((dir / "engine.mr").string(), {dir.string()});
  std::error_code ec;
  fs::remove_all(dir, ec);
  return d;
}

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
      {"a speed governor", "units u()\ngovernor g(min_speed: 600 * u.rpm, max_speed: 3000 * u.rpm)\n",
       "engine.mr line 2: 'governor' is not supported"},
      {"a speed governor on the engine",
       "units u()\nengine e(\n  throttle: governor(min_speed: 600 * u.rpm, max_speed: 3000 * u.rpm))\n",
       "engine.mr line 3: 'governor' is not supported"},
      // The same parts without the unmodelled parts load on until the script's real end.
      {"a plain rod", "units u()\nconnecting_rod r(length: 6 * u.inch, mass: 700 * u.g)\n", ""},
      {"a direct linkage", "engine e(throttle: direct_throttle_linkage(gamma: 1.5))\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = loadText(c.script);
    ASSERT_FALSE(d.has_value());
    if (*c.want) {
      EXPECT_EQ(firstLine(d.error()), c.want) << d.error();
    } else {
      EXPECT_EQ(d.error().find("not supported"), std::string::npos) << d.error();
      EXPECT_EQ(firstLine(d.error()), "engine.mr: no engine") << d.error();
    }
  }
}

}  // namespace
