#include "vuveru/geometry.h"

#include <gtest/gtest.h>

#include <string>

#include "test_files.h"
#include "vuveru/build_settings.h"
#include "vuveru/car_spec.h"
#include "vuveru/script.h"

namespace vuveru {
namespace {

constexpr double inch = 0.0254;

ScriptRef fixture(const char* name) {
  auto sc = ParseScript(testing::readBytes(std::string(VANTORY_FIXTURES "/") + name));
  EXPECT_TRUE(sc) << name << ": " << (sc ? "" : sc.error().msg);
  return sc ? *sc : std::make_shared<Script>();
}

ScriptRef parsed(std::string_view text) {
  auto sc = ParseScript(text);
  EXPECT_TRUE(sc) << (sc ? "" : sc.error().msg);
  return sc ? *sc : std::make_shared<Script>();
}

struct buildSet {
  std::vector<std::shared_ptr<Setting>> settings;
  const Setting& operator[](std::string_view id) const {
    for (const auto& s : settings)
      if (s->ID == id) return *s;
    ADD_FAILURE() << "no setting " << id;
    static Setting none;
    return none;
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& s : settings) out.push_back(s->ID);
    return out;
  }
};

std::string override(const CarSpec& car, const std::string& id) {
  auto it = car.Overrides.find(id);
  return it == car.Overrides.end() ? "<none>" : it->second;
}

TEST(Geometry, SigDecimals) {
  struct row {
    double x;
    int64_t want;
  };
  for (row r : {row{0, 6}, row{123, 6}, row{0.0889, 7}, row{-0.0889, 7}, row{2.5e-7, 12}, row{0.5, 6},
                row{0.099, 7}, row{1e-30, 15}, row{1e6, 6}})
    EXPECT_EQ(sigDecimals(r.x), r.want) << r.x;
}

TEST(Geometry, BigBlockDimensionsAndReport) {
  ScriptRef sc = fixture("big_block_v8.mr");
  CarSpec car;
  geometry g(*sc, car);
  ASSERT_TRUE(g.ok);
  EXPECT_NEAR(g.bore, 4.25 * inch, 1e-12);
  EXPECT_NEAR(g.stroke(), 4.0 * inch, 1e-12);
  EXPECT_NEAR(g.rod, 6.135 * inch, 1e-12);
  EXPECT_NEAR(g.deck, 9.8 * inch, 1e-12);
  EXPECT_NEAR(g.ch, 1.27 * inch, 1e-12);
  EXPECT_NEAR(g.pdisp, -8e-6, 1e-15);
  // The peanut port head on the second bank gives the chamber; the first bank's
  // head is a node of this file outside the engine's own node.
  EXPECT_NEAR(g.chamber, 118e-6, 1e-15);
  EXPECT_EQ(g.cylinders, 8);
  EXPECT_NEAR(g.redline / 0.104719755, 7200, 1e-6);
  EXPECT_NEAR(g.displacement() / 1.6387064e-05, 453.96, 0.01);
  EXPECT_EQ(report(*sc, car), " 454 cubic inches, 7.4 liters. Compression 5.3 to 1.");
}

TEST(Geometry, ChamberWithoutKnownHeadIs118cc) {
  ScriptRef sc = fixture("linked_labels.mr");
  EXPECT_NEAR(chamberVolume(*sc, CarSpec{}), 118e-6, 1e-15);
}

TEST(BuildCategory, BigBlockSettingsAndSpokenValues) {
  ScriptRef sc = fixture("big_block_v8.mr");
  buildSet b{buildCategory(*sc)};
  EXPECT_EQ(b.ids(), (std::vector<std::string>{"build:bore", "build:stroke", "build:stroke_mode", "build:rod",
                                               "build:deck", "build:ch", "build:displacement", "build:compression",
                                               "build:bore_stroke", "build:piston_speed"}));
  CarSpec car;
  const Setting& bore = b["build:bore"];
  EXPECT_EQ(bore.Category, "Build");
  EXPECT_TRUE(bore.isVirtual);
  EXPECT_EQ(bore.kind, KindFormula);
  EXPECT_EQ(bore.Unit, "inch");
  EXPECT_DOUBLE_EQ(bore.Min, 2.13);
  EXPECT_DOUBLE_EQ(bore.Max, 8.5);
  EXPECT_NEAR(bore.Value(car).first, 4.25, 1e-9);
  EXPECT_NEAR(b["build:stroke"].Value(car).first, 4.0, 1e-9);
  EXPECT_EQ(b["build:stroke_mode"].Display(car), "Adjust deck height to keep the compression ratio");
  EXPECT_EQ(b["build:displacement"].Display(car), "454 cubic inches, 7.44 liters");
  EXPECT_EQ(b["build:compression"].Display(car), "5.3 to 1");
  EXPECT_EQ(b["build:bore_stroke"].Display(car), "1.06");
  EXPECT_EQ(b["build:piston_speed"].Display(car), "80 feet per second");

  EXPECT_EQ(b["build:stroke_mode"].SetChoice(car, 2), "");
  EXPECT_EQ(car.StrokeMode, "deck");
  EXPECT_EQ(b["build:stroke_mode"].Display(car), "Keep deck height");
  car.StrokeMode = "unknown";
  EXPECT_EQ(b["build:stroke_mode"].choiceIndex(car), 0);
}

// A quarter inch more stroke on the big block, in each stroke mode.
TEST(BuildCategory, StrokeModesMoveTheDeck) {
  ScriptRef sc = fixture("big_block_v8.mr");
  buildSet b{buildCategory(*sc)};
  const double before = geometry(*sc, CarSpec{}).compression();
  const double deckBefore = geometry(*sc, CarSpec{}).deck;

  CarSpec keep;
  std::string remark = b["build:stroke"].SetValue(keep, 4.25);
  // The throw is written as "stroke / 2", so the stroke label gets twice the throw.
  EXPECT_EQ(override(keep, "_:label:stroke"), "4.25");
  EXPECT_FALSE(keep.Overrides.contains("big_block_454:c0/throw"));
  geometry kept(*sc, keep);
  EXPECT_NEAR(kept.stroke(), 4.25 * inch, 1e-12);
  EXPECT_NEAR(kept.compression(), before, 0.05);
  EXPECT_GT(kept.deck, deckBefore);
  EXPECT_TRUE(keep.Overrides.contains("_:label:deck_height"));
  EXPECT_EQ(remark, report(*sc, keep));
  EXPECT_TRUE(remark.starts_with(" 482 cubic inches, 7.9 liters. Compression 5.3 to 1.")) << remark;

  CarSpec deck;
  deck.StrokeMode = "deck";
  b["build:stroke"].SetValue(deck, 4.25);
  geometry fixedDeck(*sc, deck);
  EXPECT_GT(fixedDeck.compression(), before + 0.1);
  EXPECT_NEAR(fixedDeck.deck, deckBefore, 1e-12);
  EXPECT_FALSE(deck.Overrides.contains("_:label:deck_height"));

  CarSpec place;
  place.StrokeMode = "clearance";
  b["build:stroke"].SetValue(place, 4.25);
  EXPECT_NEAR(geometry(*sc, place).deck - deckBefore, 0.125 * inch, 1e-9);
  EXPECT_EQ(override(place, "_:label:deck_height"), "9.925");
}

TEST(BuildCategory, LabelsAreWrittenOnceAndScaled) {
  ScriptRef sc = fixture("linked_labels.mr");
  buildSet b{buildCategory(*sc)};
  CarSpec car;

  // Three banks: two name the bore label, the third writes its own number.
  b["build:bore"].SetValue(car, 3.6);
  EXPECT_EQ(override(car, "_:label:bore_size"), "3.6");
  EXPECT_EQ(override(car, "front_twin:b1/bore"), "3.6");
  EXPECT_FALSE(car.Overrides.contains("front_twin:b0/bore"));
  EXPECT_FALSE(car.Overrides.contains("rear_twin:b0/bore"));
  EXPECT_NEAR(b["build:bore"].Value(car).first, 3.6, 1e-9);

  // The banks write "half_deck * 2": the label holds half the deck height.
  b["build:deck"].SetValue(car, 9.4);
  EXPECT_EQ(override(car, "_:label:half_deck"), "4.7");
  EXPECT_EQ(car.Overrides.count("front_twin:b0/deck_height"), 0u);

  // "rod_len + 0.1 * units.inch" is no plain reference: that rod gets a number of its own.
  b["build:rod"].SetValue(car, 5.9);
  EXPECT_EQ(override(car, "_:label:rod_len"), "5.9");
  EXPECT_EQ(override(car, "rear_twin:crp/length"), "5.9 * units.inch");

  // Writing the engine file's own value back removes the overrides.
  b["build:bore"].SetValue(car, 3.5);
  EXPECT_FALSE(car.Overrides.contains("_:label:bore_size"));
  EXPECT_FALSE(car.Overrides.contains("front_twin:b1/bore"));
}

TEST(BuildCategory, SetLinkedDividesAndMultiplies) {
  ScriptRef sc = parsed(R"(units units()
label d(2.0 * units.inch)
label m(8.0 * units.inch)
public node e {
    engine engine(name: "x")
    cylinder_bank b0(bore: d / 2, deck_height: m * 4, angle: 0 * units.deg)
    cylinder_bank b1(bore: d - 1.0 * units.inch, deck_height: 8 * units.inch, angle: 0 * units.deg)
    engine.add_cylinder_bank(b0)
    engine.add_cylinder_bank(b1)
}
)");
  auto bores = group(*sc, "bank", "bore");
  auto decks = group(*sc, "bank", "deck_height");
  ASSERT_EQ(bores.size(), 2u);
  ASSERT_EQ(decks.size(), 2u);
  CarSpec car;
  std::set<std::string> written;
  setLinked(car, *bores[0], written, 1.5 * inch);
  setLinked(car, *bores[1], written, 1.5 * inch);
  setLinked(car, *decks[0], written, 8.0 * inch);
  EXPECT_EQ(override(car, "_:label:d"), "3.0");
  EXPECT_EQ(override(car, "e:b1/bore"), "1.5 * units.inch");
  EXPECT_EQ(override(car, "_:label:m"), "2.0");
  // Written once per change: a second write in the same change is ignored.
  setLinked(car, *bores[1], written, 9 * inch);
  EXPECT_EQ(override(car, "e:b1/bore"), "1.5 * units.inch");
}

TEST(BuildCategory, PistonWarnings) {
  ScriptRef sc = fixture("big_block_v8.mr");
  buildSet b{buildCategory(*sc)};
  CarSpec hits;
  std::string remark = b["build:deck"].SetValue(hits, 8.5);
  EXPECT_EQ(b["build:compression"].Display(hits), "not possible, the piston hits the head");
  EXPECT_TRUE(remark.ends_with("Warning: the piston would hit the head. Lower the stroke, rod length or compression "
                               "height, or raise the deck height."))
      << remark;

  CarSpec proud;
  EXPECT_TRUE(b["build:deck"].SetValue(proud, 9.1).ends_with(" Warning: the piston comes far out of the block."));
  CarSpec gap;
  EXPECT_TRUE(b["build:deck"].SetValue(gap, 10.4).ends_with(
      " Warning: there is a large gap between the piston and the head, so compression is very low."));
  CarSpec fine;
  EXPECT_EQ(b["build:deck"].SetValue(fine, 9.8), report(*sc, fine));
  EXPECT_TRUE(fine.Overrides.empty());
}

TEST(BuildCategory, WhatTheScriptLacks) {
  // No bank bore: no bore and no stroke mode, but the rest is there.
  ScriptRef noBore = parsed(R"(units units()
public node e {
    engine engine(name: "x")
    crankshaft c0(throw: 1.5 * units.inch)
    cylinder_bank b0(deck_height: 8 * units.inch, angle: 0 * units.deg)
    engine.add_cylinder_bank(b0)
    engine.add_crankshaft(c0)
}
)");
  buildSet b{buildCategory(*noBore)};
  EXPECT_EQ(b.ids(), (std::vector<std::string>{"build:stroke", "build:deck", "build:displacement",
                                               "build:compression", "build:bore_stroke", "build:piston_speed"}));
  CarSpec car;
  EXPECT_EQ(b["build:displacement"].Display(car), "not known for this engine");
  EXPECT_EQ(report(*noBore, car), "");

  ScriptRef nothing = parsed(R"(units units()
public node e {
    engine engine(name: "x", redline: 6000 * units.rpm)
}
)");
  EXPECT_TRUE(buildCategory(*nothing).empty());

  ScriptRef bare = parsed(R"(units units()
public node e {
    engine engine(name: "x")
    crankshaft c0(throw: 1.5 * units.inch)
    connecting_rod_parameters crp(length: 5.2 * units.inch)
    cylinder_bank b0(bore: 3 * units.inch, deck_height: 8 * units.inch, angle: 0 * units.deg)
    engine.add_cylinder_bank(b0)
    engine.add_crankshaft(c0)
}
)");
  buildSet bb{buildCategory(*bare)};
  EXPECT_EQ(bb["build:piston_speed"].Display(car), "redline not known");
}

}  // namespace
}  // namespace vuveru
