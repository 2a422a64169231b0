// The twin-cam four's switching cam on the dyno: the same engine with its second lobes held
// out must pull the same curve below the switch point and fall away above it, so the switch
// shows as a knee in the torque curve at the speed the file gives.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "engine_files.h"

namespace {

using namespace engines_test;

const fs::path kFile = kEngines / "builtin" / "rvl-video-1" / "05_honda_vtec.mr";

std::vector<DynoPoint> pull(const std::string& text, double from, double to) {
  ScratchScript script(text);
  Stand s(library(), script.path, kProgram, kFile.parent_path());
  EXPECT_NE(s.h, 0u) << s.error;
  if (!s.h || !s.start()) return {};
  return s.dyno(from, to).points;
}

TEST(CamSwitch, TheTwinCamFoursSecondLobesShowAsAKneeAtTheirSpeed) {
  const std::string text = readText(kFile);
  std::smatch m;
  const std::regex minRpm(R"(min_rpm:\s*([0-9.]+)\s*\*\s*units\.rpm)");
  ASSERT_TRUE(std::regex_search(text, m, minRpm)) << "the cam gives its switch speed";
  const double at = std::stod(m[1]);
  const std::string held = std::regex_replace(text, minRpm, "min_rpm: 60000 * units.rpm");
  const double from = at - 1500, to = at + 2500;

  std::vector<DynoPoint> curves[2];
  const std::string* texts[2] = {&text, &held};
  parallel(2, [&](size_t i) { curves[i] = pull(*texts[i], from, to); });
  const auto& on = curves[0];
  const auto& off = curves[1];
  ASSERT_EQ(on.size(), off.size());
  ASSERT_GT(on.size(), 10u);

  for (size_t k = 0; k < on.size(); ++k) {
    SCOPED_TRACE(on[k].rpm);
    if (on[k].rpm < at - 100) {
      EXPECT_NEAR(on[k].torqueNm, off[k].torqueNm, 0.01 * off[k].torqueNm) << "the first lobes below the switch";
    } else if (on[k].rpm > at + 100) {
      EXPECT_GT(on[k].torqueNm, off[k].torqueNm) << "the second lobes pull harder above it";
    }
  }
  // The knee: across the switch the torque rises on the second lobes and falls on the first.
  auto near = [](const std::vector<DynoPoint>& c, double rpm) {
    for (const DynoPoint& p : c)
      if (std::abs(p.rpm - rpm) < 1) return p.torqueNm;
    return 0.0;
  };
  const double below = near(on, at - 250);
  EXPECT_GT(near(on, at + 250), below);
  EXPECT_LT(near(off, at + 250), below);
  // A thousand RPM on, the second lobes hold what the first lose.
  EXPECT_GT(near(on, at + 1000), 1.08 * near(off, at + 1000));
}

}  // namespace
