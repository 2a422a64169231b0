/*
 * Checks the shortcuts that read or set idle speed and rev limit across an engine, and the label
 * walking beneath them. A setting may take its number from a label, so a write can land on the
 * label, and a reset clears overrides along the chain. The tests compare the exact override text
 * as well as the values, since that text is what the car keeps. Fixtures with shared labels and
 * with labels that name each other cover double writes and endless walks.
 */
#include "vuveru/shortcuts.h"

#include <gtest/gtest.h>

#include <string>

#include "test_files.h"
#include "vuveru/car_spec.h"
#include "vuveru/geometry.h"
#include "vuveru/script.h"

namespace vuveru {
namespace {

// One revolution per minute in radians per second, the unit in which setLinked and setEach handle
// speeds here.
constexpr double rpm = 0.104719755;

ScriptRef fixture(const char* name) {
  auto sc = ParseScript(testing::readBytes(std::string(VANTORY_FIXTURES "/") + name));
  EXPECT_TRUE(sc) << name << ": " << (sc ? "" : sc.error().msg);
  return sc ? *sc : std::make_shared<Script>();
}

const Setting& byID(const Script& sc, const std::string& id) {
  auto it = sc.byID.find(id);
  if (it == sc.byID.end()) {
    ADD_FAILURE() << "no setting " << id;
    static Setting none;
    return none;
  }
  return *it->second;
}

// Keeps the order, so comparisons against a list check the sequence as well as the members.
std::vector<std::string> ids(const std::vector<const Setting*>& settings) {
  std::vector<std::string> out;
  for (const Setting* s : settings) out.push_back(s->ID);
  return out;
}

TEST(Shortcuts, IdleAndRevLimitOnTheBigBlock) {
  ScriptRef sc = fixture("big_block_v8.mr");
  CarSpec car;
  EXPECT_EQ(IdleRPM(*sc, car), 0);  // the governor is off until set
  EXPECT_EQ(SetIdleRPM(*sc, car, 900), "Idle 900 RPM.");
  EXPECT_NEAR(IdleRPM(*sc, car), 900, 1e-6);
  // The call has no such argument yet, so the override carries the whole expression with its unit,
  // and its identifier has a "+" before the name.
  EXPECT_EQ(car.Overrides.at("big_block_454:engine/+idle_screw_rpm"), "900 * units.rpm");
  // Zero means as built: the override is erased, not set to 0. The rev limiter below treats -1 the
  // same way.
  EXPECT_EQ(SetIdleRPM(*sc, car, 0), "Idle as built.");
  EXPECT_TRUE(car.Overrides.empty());

  EXPECT_NEAR(RevLimit(*sc, car), 7400, 1e-6);
  EXPECT_EQ(SetRevLimit(*sc, car, 7500), "Rev limiter 7500 RPM.");
  EXPECT_NEAR(RevLimit(*sc, car), 7500, 1e-6);
  EXPECT_EQ(SetRevLimit(*sc, car, -1), "Rev limiter as built.");
  EXPECT_TRUE(car.Overrides.empty());
}

TEST(Shortcuts, SharedIdleLabelIsWrittenOnce) {
  ScriptRef sc = fixture("linked_labels.mr");
  EXPECT_EQ(ids(idleGovernorSettings(*sc)),
            (std::vector<std::string>{"front_twin:engine/idle_screw_rpm", "rear_twin:engine/idle_screw_rpm"}));
  CarSpec car;
  EXPECT_NEAR(IdleRPM(*sc, car), 800, 1e-6);
  EXPECT_EQ(SetIdleRPM(*sc, car, 950), "Idle 950 RPM.");
  // Both governors read this label, so one entry moves them together and neither gets an override
  // of its own.
  EXPECT_EQ(car.Overrides, (Overrides{{"_:label:idle_speed", "950"}}));
  EXPECT_NEAR(IdleRPM(*sc, car), 950, 1e-6);
  EXPECT_EQ(SetIdleRPM(*sc, car, 0), "Idle as built.");
  EXPECT_TRUE(car.Overrides.empty());
  EXPECT_NEAR(IdleRPM(*sc, car), 800, 1e-6);
}

TEST(Shortcuts, RevLimitersLeaveNodeInputsOut) {
  ScriptRef sc = fixture("linked_labels.mr");
  const std::string front = "front_twin:engine.add_ignition_module[0]/#0/ignition_module/rev_limit";
  const std::string rear = "rear_twin:engine.add_ignition_module[0]/#0/ignition_module/rev_limit";
  EXPECT_EQ(ids(revLimiterSettings(*sc)), (std::vector<std::string>{front, rear}));
  CarSpec car;
  EXPECT_NEAR(RevLimit(*sc, car), 6800, 1e-6);  // the input's default, read through the call
  EXPECT_EQ(SetRevLimit(*sc, car, 7100), "Rev limiter 7100 RPM.");
  // The front limiter names the node's input, not a label: it gets the number itself.
  EXPECT_EQ(car.Overrides, (Overrides{{front, "7100.0 * units.rpm"}, {rear, "7100"}}));
  EXPECT_NEAR(RevLimit(*sc, car), 7100, 1e-6);
}

TEST(Shortcuts, ResetFollowsWiderLabelReferences) {
  ScriptRef sc = fixture("linked_labels.mr");
  const Setting& gov = byID(*sc, "front_twin:engine/idle_screw_rpm");
  const Setting& label = byID(*sc, "_:label:idle_speed");
  CarSpec car;
  car.Overrides[gov.ID] = "idle_speed + 100 * units.rpm";
  EXPECT_EQ(linkedLabel(car, gov), nullptr);  // five tokens: no reference
  // Three tokens still count as a reference, even with a "+" among them.
  car.Overrides[gov.ID] = "idle_speed + 100";
  car.Overrides[label.ID] = "900";
  EXPECT_EQ(linkedLabel(car, gov), &label);
  EXPECT_EQ(linkedLabel(car, label), nullptr);  // a number names nothing

  // Writing does not follow "+": the governor gets the number.
  CarSpec written = car;
  // Starts empty for this one write. The copy above leaves the car's own overrides in place for
  // the reset below.
  std::set<std::string> w;
  setLinked(written, gov, w, 1000 * rpm);
  EXPECT_EQ(written.Overrides.at(gov.ID), "1000.0 * units.rpm");
  EXPECT_EQ(written.Overrides.at(label.ID), "900");

  // Resetting does follow "+", unlike writing, so the label's 900 goes along with the governor's
  // own text.
  resetLinked(car, gov);
  EXPECT_TRUE(car.Overrides.empty());
}

TEST(Shortcuts, EnginesWithoutGovernorOrLimiter) {
  ScriptRef sc = fixture("ring_labels.mr");
  CarSpec car;
  // An unrelated override, so the comparison after both failures shows that an error leaves the
  // car's existing changes alone.
  car.Overrides["x"] = "1";
  const CarSpec before = car;
  auto idle = SetIdleRPM(*sc, car, 900);
  ASSERT_FALSE(idle);
  EXPECT_EQ(idle.error().msg, "this engine has no idle governor to set");
  auto limit = SetRevLimit(*sc, car, 7000);
  ASSERT_FALSE(limit);
  EXPECT_EQ(limit.error().msg, "this engine's rev limiter can't be set");
  EXPECT_EQ(car, before);
  // Reading reports no error: an engine without the part gives 0.
  EXPECT_EQ(IdleRPM(*sc, car), 0);
  EXPECT_EQ(RevLimit(*sc, car), 0);
}

// Labels that name each other can never be worked out; walking them ends.
TEST(Shortcuts, RingOfLabelsEnds) {
  ScriptRef sc = fixture("ring_labels.mr");
  const Setting& a = byID(*sc, "_:label:bore_a");
  const Setting& b = byID(*sc, "_:label:bore_b");
  CarSpec car;
  // Each label is defined through the other, so the second member of the result, which tells
  // whether the value is known, is false.
  EXPECT_FALSE(a.Value(car).second);
  EXPECT_FALSE(siValue(car, a).second);
  EXPECT_EQ(a.Display(car), "formula bore b divided by 2");
  EXPECT_EQ(linkedLabel(car, a), &b);
  EXPECT_EQ(linkedLabel(car, b), &a);

  std::set<std::string> w;
  // Following the references never reaches a label that holds a number, so the 1 is stored
  // nowhere.
  setLinked(car, a, w, 1);
  EXPECT_TRUE(car.Overrides.empty());
  EXPECT_FALSE(geometry(*sc, car).ok);

  // Both labels are overridden and still form a ring, so the reset has to clear each one and then
  // stop.
  car.Overrides[a.ID] = "bore_b / 2";
  car.Overrides[b.ID] = "bore_a * 2";
  resetLinked(car, a);
  EXPECT_TRUE(car.Overrides.empty());

  // A label the car made name itself.
  car.Overrides[a.ID] = "bore_a";
  resetLinked(car, a);
  EXPECT_TRUE(car.Overrides.empty());
}

TEST(Shortcuts, SetEachStartsFromTheEngineFile) {
  ScriptRef sc = fixture("linked_labels.mr");
  CarSpec car;
  // The car's 1200 must not be the starting point: the callback is given the file's 800.
  car.Overrides["_:label:idle_speed"] = "1200";
  std::vector<double> seen;
  // Runs once for each governor although they share a label. Both calls must start from 800,
  // giving 1000; starting the second from the first's result would store 1250.
  setEach(car, idleGovernorSettings(*sc), [&](bool known, double v) {
    EXPECT_TRUE(known);
    seen.push_back(v / rpm);
    return v * 1.25;
  });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NEAR(seen[0], 800, 1e-6);
  EXPECT_EQ(car.Overrides.at("_:label:idle_speed"), "1000");
  // Working from the engine file must not leave overrides in the stock spec.
  EXPECT_TRUE(stockSpec().Overrides.empty());
}

}  // namespace
}  // namespace vuveru
