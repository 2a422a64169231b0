// The Fuel, Intake and Heads steps: the fuels offered and the knock warning after a choice, the
// carburetor and throttle body flows of each intake with and without a manifold choice, the idle
// plates solved again so the idle air stays, and the heads as library parts or ported.
#include "vuveru/intake_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "guided_fixture.h"
#include "vuveru/cam_step.h"
#include "vuveru/editor.h"
#include "vuveru/script.h"
#include "vuveru/setting.h"
#include "vuveru/shortcuts.h"

namespace vuveru {
namespace {

using namespace testing;

// Takes the flow of the first carburetor that idleParts lists and drops the second half of the
// pair. The list must not be empty, because front() on an empty list is undefined.
double carb(const Guided& g) { return siValue(*g.car, *idleParts(*g.ed->sc).carbs.front()).first; }
// Asks idleParts afresh on each call and keeps its order, so a list taken before a choice can be
// compared index by index with one taken after it.
std::vector<double> plates(const Guided& g) {
  std::vector<double> out;
  for (const Setting* s : idleParts(*g.ed->sc).plates) out.push_back(siValue(*g.car, *s).first);
  return out;
}

TEST(FuelStep, OffersTheFileFuelAndEveryFuelTypeAndWarnsOfKnock) {
  Guided g(fixture("small_block_350.mr"));
  ASSERT_TRUE(g.ed);
  EXPECT_EQ(g.names("Fuel"),
            (std::vector<std::string>{"As the engine came", "Pump gas 87", "Premium 93", "Race gas 110, leaded", "E85",
                                      "Methanol", "Nitromethane", "Top fuel, 90 percent nitro"}));
  // Compression goes up first because the knock sentence depends on it. It stays high for the
  // premium choice below, whose text must carry no warning.
  g.choose("Compression", "High, 11 to 1");
  EXPECT_EQ(g.choose("Fuel", "Pump gas 87"),
            "Pump gas 87. Regular gas from the pump: the normal baseline. Expect knock on pump gas at this "
            "compression: use a better fuel or less timing.");
  EXPECT_EQ(g.car->Fuel, "pump87");
  EXPECT_EQ(g.choose("Fuel", "Premium 93"),
            "Premium 93. Premium gas: sounds the same here, but real engines need it for high compression.");
  g.choose("Fuel", "As the engine came");
  EXPECT_EQ(g.car->Fuel, "") << "the engine file's own fuel, which the warning takes for pump gas";
  // An id without a description gives an empty text, not a failure.
  EXPECT_EQ(fuelDescription("unknown"), "");
}

TEST(IntakeStep, FlowsOfEachOptionWithAndWithoutAManifoldChoice) {
  struct engine {
    const char* what;
    std::string source;
    std::vector<std::string> names;
    // Indexed like names: flows[k] is the carburetor flow expected after choosing names[k].
    double flows[4];
    const char* headline;  // of the last option
  };
  // The first two rows use the same engine file; the second only renames the intake call, which
  // takes the manifold choice away. Without that choice the flows are the file's own times 1.3, 2
  // and 2.5: 650 gives 845, 1300 and 1625, and 600 gives 780, 1200 and 1500. With it, the second
  // and last options are 850 and 1500 instead.
  const engine engines[] = {
      {"carburetor and manifold choice",
       engineFile("orvel/454_stock_cam.mr"),
       {"Stock", "Bigger carburetor", "Dual four-barrel carburetors", "Race intake"},
       {650, 850, 1300, 1500},
       "Carburetor 1500"},
      {"carburetor without a manifold choice",
       replaced(engineFile("orvel/454_stock_cam.mr"), "chevy_bbc_stock_intake carb(", "intake carb("),
       {"Stock", "Bigger carburetor", "Dual four-barrel carburetors", "Race intake"},
       {650, 845, 1300, 1625},
       "Carburetor 1625"},
      {"throttle body",
       fixture("generic_v8_cam.mr"),
       {"Stock", "Bigger throttle body", "Big throttle body", "Race intake"},
       {600, 780, 1200, 1500},
       "Throttle body 1500"},
  };
  for (const engine& en : engines) {
    SCOPED_TRACE(en.what);
    Guided g(en.source);
    ASSERT_TRUE(g.ed);
    ASSERT_EQ(g.names("Intake"), en.names);
    // Runs from the largest option down to Stock, so the checks after the loop see the state that
    // Stock leaves. It also shows that flows don't build on the previous choice: the second option
    // gives 850 even straight after 1300.
    for (int k = 3; k >= 0; k--) {
      const std::string said = g.choose("Intake", en.names[size_t(k)]);
      EXPECT_NEAR(carb(g), en.flows[k], 1e-9) << en.names[size_t(k)];
      if (k == 3) EXPECT_NE(said.find(en.headline), std::string::npos) << said;
    }
    for (const auto& [id, text] : g.car->Overrides)
      EXPECT_NE(id.find("idle_throttle_plate_position"), std::string::npos) << "Stock leaves only the plate: " << id;
    // The plate may keep an override, but its value must equal the one under stockSpec() to within
    // 2e-6.
    for (const Setting* s : idleParts(*g.ed->sc).plates)
      EXPECT_NEAR(siValue(*g.car, *s).first, siValue(stockSpec(), *s).first, 2e-6);
  }
}

TEST(IntakeStep, RaceIntakeFitsTheRaceManifoldAndEnlargesRunnersAndPlenum) {
  Guided g(engineFile("orvel/454_stock_cam.mr"));
  ASSERT_TRUE(g.ed);
  // The pointer is borrowed from the script's Settings and read again after later choices, so
  // applying an option must not rebuild that list.
  const Setting* manifold = nullptr;
  for (const auto& s : g.ed->sc->Settings)
    if (s->Name == "Intake manifold") manifold = s.get();
  ASSERT_NE(manifold, nullptr);
  g.choose("Intake", "Race intake");
  EXPECT_EQ(manifold->Text(*g.car), "performer_rpm_intake");
  g.choose("Intake", "Bigger carburetor");
  EXPECT_EQ(manifold->Text(*g.car), manifold->orig) << "a smaller intake takes the race manifold off";
  // An engine file that already has the race manifold gets no override for it.
  Guided race(replaced(engineFile("orvel/454_stock_cam.mr"), "chevy_bbc_stock_intake carb(",
                       "performer_rpm_intake carb("));
  ASSERT_TRUE(race.ed);
  race.choose("Intake", "Race intake");
  // Looks at the text of every override instead of one setting's id, so the manifold's name can't
  // slip in under another id.
  for (const auto& [id, text] : race.car->Overrides) EXPECT_NE(text, "performer_rpm_intake") << id;
}

TEST(IntakeStep, KeepsTheIdleAirAndStockReturnsToTheCamsPlates) {
  Guided g(engineFile("orvel/454_stock_cam.mr"));
  ASSERT_TRUE(g.ed);
  // The cam comes first, so the reference is the plates solved for the big cam, not those of the
  // engine file. Stock in the intake step must lead back to these.
  g.choose("Cam", "Big");
  const std::vector<double> cam = plates(g);
  const double camCarb = carb(g);
  // With no plates the loops below would run zero times and the test would pass without checking
  // anything.
  ASSERT_FALSE(cam.empty());
  // A plate position times a quarter turn is its angle, and the cosine of that angle times the
  // carburetor flow stands for the air passing at idle. Position 1 lets none by. If the flow
  // doubles from 650 to 1300, a cosine of 0.02 must drop to 0.01, which moves the plate from about
  // 0.9873 to 0.9936.
  const double half = std::numbers::pi / 2;
  for (const char* bigger : {"Bigger carburetor", "Dual four-barrel carburetors", "Race intake"}) {
    g.choose("Intake", bigger);
    const std::vector<double> now = plates(g);
    // The tolerance is a thousandth of the carburetor flow, 0.65 for a flow of 650, not a
    // thousandth of the product being compared.
    for (size_t i = 0; i < cam.size(); i++)
      EXPECT_NEAR(std::cos(now[i] * half) * carb(g), std::cos(cam[i] * half) * camCarb, 1e-3 * camCarb)
          << bigger << ": the plate lets the same air by";
  }
  g.choose("Intake", "Stock");
  // Back within the plates' six decimals: the plate written for the race intake lost a little.
  const std::vector<double> back = plates(g);
  for (size_t i = 0; i < cam.size(); i++) EXPECT_NEAR(back[i], cam[i], 2e-6);
}

TEST(HeadsStep, LibraryHeadsAreChosenAndTheFilesOwnHeadsArePorted) {
  {
    Guided g(engineFile("orvel/454_stock_cam.mr"));
    ASSERT_TRUE(g.ed);
    const std::vector<std::string> names = g.names("Heads");
    // The entry for the engine as it came plus at least two library heads, so the loop below has
    // something to check.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "As the engine came");
    const GuideStep* st = g.step("Heads");
    const Setting* head = nullptr;
    for (const auto& s : g.ed->sc->Settings)
      if (s->Name == "Head type") head = s.get();
    ASSERT_NE(head, nullptr);
    // Option 0 has no counterpart among the setting's choices, so option i pairs with Choices[i -
    // 1]. Both lists must keep the same order.
    for (size_t i = 1; i < st->Options.size(); i++) {
      const Choice& c = head->Choices[i - 1];
      EXPECT_EQ(st->Options[i].Name, c.Name);
      EXPECT_EQ(st->Options[i].Desc, headDescription(c.ID));
      // Applied by index instead of by name, so the position in Options is what gets tested.
      g.ed->applyOption(*st, int64_t(i));
      EXPECT_EQ(head->Text(*g.car), c.ID);
      EXPECT_EQ(g.car->Overrides.count(head->ID), c.ID == head->orig ? 0u : 1u)
          << "the file's own head needs no override";
    }
    EXPECT_EQ(headDescription("edelbrock_6055_rectangle_port"),
              "Big rectangle ports: much more air for top-end power and a harder sound.");
  }
  {
    // Both banks on the fixture's own heads, whose flow is a node input's default.
    Guided g(replaced(fixture("big_block_v8.mr"), "b1.set_cylinder_head(chevy_bbc_peanut_port_head(",
                      "b1.set_cylinder_head(oval_port_heads("));
    ASSERT_TRUE(g.ed);
    EXPECT_EQ(g.names("Heads"), (std::vector<std::string>{"Stock", "Ported", "Race ported"}));
    // The flow must be a real setting of the script, so virtual ones of the same argument name are
    // passed over.
    const Setting* flow = nullptr;
    for (const auto& s : g.ed->sc->Settings)
      if (s->argName == "flow_attenuation" && !s->isVirtual) flow = s.get();
    ASSERT_NE(flow, nullptr);
    g.choose("Heads", "Race ported");
    EXPECT_NEAR(siValue(*g.car, *flow).first, 1.3, 1e-9);
    // Chosen straight after the 1.3 of the race heads, so 1.15 shows that porting replaces the
    // earlier value. Multiplying the two would give 1.495.
    g.choose("Heads", "Ported");
    EXPECT_NEAR(siValue(*g.car, *flow).first, 1.15, 1e-9);
    g.choose("Heads", "Stock");
    // Unlike Stock in the intake step, which may leave a plate override, Stock heads must leave no
    // override at all.
    EXPECT_TRUE(g.car->Overrides.empty());
  }
}

}  // namespace
}  // namespace vuveru
