#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parts/drivetrain_block.h"
#include "parts/exhaust.h"
#include "parts/induction.h"
#include "parts/nitrous.h"
#include "test_util.h"
#include "vuveru/drivetrain_call.h"
#include "vuveru/script.h"

using namespace parts;
using namespace testutil;

namespace {

const std::string block = "\n// Drivetrain added by the Tarvex garage (see DRIVETRAIN.txt).\nset_drivetrain(d())\n";

std::string applied(std::string_view src, std::string_view text = block) {
  auto r = ApplyDrivetrain(src, text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().msg);
  return r ? *r : std::string();
}

std::string errorOf(const Result<std::string>& r) { return r ? "no error" : r.error().msg; }

}  // namespace

TEST(DrivetrainBlock, AppendsToAScriptWithoutOne) {
  EXPECT_EQ(applied("main()\n"), "main()\n" + block);
  EXPECT_EQ(applied("main()"), "main()\n" + block);  // a line feed first
  EXPECT_EQ(applied(""), "\n" + block);
  EXPECT_EQ(applied("main()\n", ""), "main()\n");
}

TEST(DrivetrainBlock, RemovesEveryDrivetrainCall) {
  const std::string src =
      "node set_drivetrain(x) {\n"  // a node of that name stays
      "}\n"
      "set_drivetrain(\n"
      "    drivetrain(car: car()))\n"
      "main()\n"
      "  set_drivetrain(a) // on its own line\n"
      "set_drivetrain(b\n";  // never closed: left as it is
  EXPECT_EQ(applied(src, ""),
            "node set_drivetrain(x) {\n"
            "}\n"
            "main()\n"
            "set_drivetrain(b\n");
  EXPECT_EQ(errorOf(ApplyDrivetrain("set_drivetrain(a) set_drivetrain(b)\n", block)), "overlapping edits at byte 0");
  EXPECT_EQ(errorOf(ApplyDrivetrain("main() \"open", block)), "string not closed at byte 7");
}

TEST(DrivetrainBlock, ReplacesTheEarlierBlock) {
  std::string once = applied("main()\nset_drivetrain(old())\n");
  EXPECT_EQ(once, "main()\n" + block);
  std::string twice = applied(once);
  EXPECT_EQ(countOf(twice, "// Drivetrain added by the Tarvex garage"), 1);
  EXPECT_EQ(countOf(twice, "set_drivetrain("), 1);
  // The line feed that began the old marker stays: one more empty line each time.
  EXPECT_EQ(twice, "main()\n\n" + block);
  // Everything after the marker goes, whatever it is.
  EXPECT_EQ(applied("main()\n\n// Drivetrain added by the Tarvex garage\nbroken ( \"", ""), "main()\n\n");
}

// Every power adder, nitrous kit and gearbox on every fixture engine gives a script
// the engine reader accepts, with one drivetrain block however often it is applied.
TEST(DrivetrainBlock, FixtureEnginesWithEveryPieceStillParse) {
  const std::vector<std::string> kinds = {"roots", "twin_screw", "centrifugal", "turbo", "twin_turbo"};
  const auto layouts = ExhaustTypes();
  int round = 0;
  for (const auto& name : fixtureEngines()) {
    const std::string src = fixture(name);
    for (const auto& box : vuveru::gearboxPresets()) {
      for (const auto& tires : vuveru::tirePresets()) {
        vuveru::DrivetrainSpec d;
        vuveru::setGearbox(d, box.Key);
        d.Tires = tires.Key;
        d.ShiftRPM = {6500, 6600};
        round++;
        std::string text = src;
        auto exhaust = ApplyExhaust(text, layouts[size_t(round) % layouts.size()], {});
        if (exhaust) text = *exhaust;  // layouts an engine cannot take are the exhaust tests' business
        auto induced = ApplyInduction(text, kinds[size_t(round) % kinds.size()], {});
        ASSERT_TRUE(induced.has_value()) << name << ": " << induced.error().msg;
        auto kits = nitrousKits();
        auto withKit = ApplyNitrous(*induced, kits[size_t(round) % kits.size()].Key, 0);
        ASSERT_TRUE(withKit.has_value()) << name << ": " << withKit.error().msg;
        std::string call = vuveru::DrivetrainCall(&d, 680);
        std::string once = applied(*withKit, call);
        std::string twice = applied(once, call);
        EXPECT_EQ(countOf(twice, "// Drivetrain added by the Tarvex garage"), 1);
        EXPECT_EQ(countOf(twice, "set_drivetrain("), 1);
        auto parsed = vuveru::ParseScript(twice);
        EXPECT_TRUE(parsed.has_value()) << name << " " << box.Key << ": " << (parsed ? "" : parsed.error().msg)
                                        << "\n" << twice;
      }
    }
  }
}
