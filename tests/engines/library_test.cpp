// The script library the engines import: each recording member is a file beside it, a cam
// card written by the guided builder pulls exactly like the named cam of the same grind, and
// the editor's head and intake swaps load and move the power the way their names promise.
#include <gtest/gtest.h>


#include "engine_files.h"
#include "vuveru/car_spec.h"
#include "vuveru/generate.h"

namespace engines_test {
namespace {

const fs::path kStock = kEngines / "orvel" / "454_stock_cam.mr";


// Full-throttle torque held at a few speeds, in N m; empty when it does not load or start.
std::vector<double> torques(const std::string& text, std::string* error = nullptr) {
  ScratchScript file(text);
  Stand s(library(), file.path, kProgram, kStock.parent_path());
  if (!s.h || !s.start()) {
    if (error) *error = s.h ? "does not start" : s.error;
    return {};
  }
  std::vector<double> out;
  for (const DynoPoint& p : s.dyno(2500, 5000, 1250, 0.6, 0.3).points) out.push_back(p.torqueNm);
  return out;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ScriptLibrary, EveryRecordingIsAFileBesideTheLibrary) {
  ASSERT_TRUE(library().ok()) << library().error;
  const char* members[] = {"default_0",      "real_engine_0",         "real_engine_1",       "real_engine_2",
                           "sharp_0",        "mild_exhaust_0",        "mild_exhaust_0_reverb", "minimal_muffling_01",
                           "minimal_muffling_02", "minimal_muffling_03"};
  const std::string stock = readText(kStock);
  for (const char* m : members) {
    SCOPED_TRACE(m);
    EXPECT_TRUE(fs::is_regular_file(kProgram / "pz" / "ir" / (std::string(m) + ".wav")));
    std::string text = replaced(stock, "legacy: ir.default_0", std::string("legacy: ir.") + m);
    ScratchScript file(replaced(text, "impulse_response: pipe_exhaust_sound(header: \"manifold\", muffler: \"stock\", legacy: ir.default_0)",
                          std::string("impulse_response: ir.") + m));
    Stand s(library(), file.path, kProgram, kStock.parent_path());
    EXPECT_NE(s.h, 0u) << s.error;
  }
  ScratchScript bad(replaced(stock, "legacy: ir.default_0", "legacy: ir.no_such_recording"));
  Stand s(library(), bad.path, kProgram, kStock.parent_path());
  EXPECT_EQ(s.h, 0u) << "an unknown member is refused";
}

TEST(ScriptLibrary, ACamCardOfANamedGrindPullsExactlyLikeTheNamedCam) {
  ASSERT_TRUE(library().ok()) << library().error;
  const std::string stock = readText(kStock);
  auto parsed = vuveru::ParseScript(stock);
  ASSERT_TRUE(parsed);
  ASSERT_TRUE((*parsed)->camDecl);
  // The declaration the guided builder writes for the stock grind, as the car's override.
  vuveru::CarSpec car = vuveru::NewCar("stock", "orvel:454_stock_cam.mr");
  car.Overrides[(*parsed)->camDecl->ID] =
      "chevy_bbc_camshaft_builder " + (*parsed)->camInst +
      "(\n"
      "        intake_lobe_profile: harmonic_cam_lobe(duration_at_50_thou: 194 * units.deg, gamma: 0.8, lift: 390 * "
      "units.thou, steps: 100),\n"
      "        exhaust_lobe_profile: harmonic_cam_lobe(duration_at_50_thou: 202 * units.deg, gamma: 0.8, lift: 409 * "
      "units.thou, steps: 100),\n"
      "        intake_lobe_center: 108 * units.deg,\n"
      "        exhaust_lobe_center: 113 * units.deg,\n"
      "        advance: 0 * units.deg,\n"
      "        base_radius: 750 * units.thou)";
  auto generated = vuveru::GenerateMR(car, stock);
  ASSERT_TRUE(generated) << generated.error().msg;
  EXPECT_NE(generated->find("chevy_bbc_camshaft_builder camshaft("), std::string::npos);
  auto named = torques(stock), carded = torques(*generated);
  ASSERT_EQ(named.size(), 3u);
  EXPECT_EQ(named, carded);

  // A bigger card is a different cam.
  std::string bigger = *generated;
  bigger = replaced(bigger, "duration_at_50_thou: 194", "duration_at_50_thou: 236");
  bigger = replaced(bigger, "duration_at_50_thou: 202", "duration_at_50_thou: 242");
  auto big = torques(bigger);
  ASSERT_EQ(big.size(), 3u);
  EXPECT_GT(big[2], named[2] * 1.05) << "more duration, more top end";
}

TEST(ScriptLibrary, HeadAndIntakeSwapsLoadAndBreatheBetter) {
  ASSERT_TRUE(library().ok()) << library().error;
  // Idle air enough for the bigger cam to start on its own.
  const std::string stock = replaced(readText(kStock), "idle_flow_rate_cfm: 0.8", "idle_flow_rate_cfm: 6");
  std::string error;
  auto base = torques(stock, &error);
  ASSERT_EQ(base.size(), 3u) << error;
  // The freer parts, with the cam that can use them.
  std::string cam = replaced(stock, "chevy_454_stock_camshaft camshaft()", "comp_cams_magnum_11_470_8 camshaft()");
  auto withCam = torques(cam, &error);
  std::string heads = replaced(cam, "chevy_bbc_peanut_port_head heads", "edelbrock_6055_rectangle_port heads");
  std::string both = replaced(heads, "chevy_bbc_stock_intake carb", "performer_rpm_intake carb");
  auto withHeads = torques(heads, &error), withBoth = torques(both, &error);
  ASSERT_EQ(withCam.size(), 3u) << error;
  ASSERT_EQ(withHeads.size(), 3u) << error;
  ASSERT_EQ(withBoth.size(), 3u) << error;
  EXPECT_GT(withCam[2], base[2]);
  EXPECT_GE(withHeads[2], withCam[2]);
  EXPECT_GE(withBoth[2], withHeads[2]);
  EXPECT_GT(withBoth[2], withCam[2] * 1.02) << "rectangle ports and the dual plane pull harder at 5000";
}

}  // namespace
}  // namespace engines_test
