/*
 * Checks the tables that describe script parameters: their names, units, ranges, help texts,
 * choices and the calls they can be inserted into. The first test walks the raw rows for rules
 * that each must keep, the second looks up single rows by kind and name, and the third ties the
 * side tables to those rows. Many sizes and some positions are pinned exactly, so adding, removing
 * or reordering entries means updating the numbers here.
 */
#include <gtest/gtest.h>

#include <set>

#include "vuveru/known_params.h"
#include "vuveru/setting_levels.h"

using namespace vuveru;

TEST(KnownParams, TableShape) {
  EXPECT_EQ(paramMeta().size(), 215u) << "every key is unique";
  std::set<std::string_view> bare;
  for (const auto& row : paramRows) {
    const Meta& m = row.meta;
    // A key with a slash belongs to one kind, as in vehicle/mass; a key without one is tied to no
    // kind and is collected for the exact list below.
    if (row.key.find('/') == std::string_view::npos) bare.insert(row.key);
    // Both limits at zero mean that the row has no range, so neither step size may be set.
    // Otherwise the limits must be in order and Step positive, so that stepping moves the value.
    if (m.Min == 0 && m.Max == 0) {
      EXPECT_EQ(m.Step, 0) << row.key;
      EXPECT_EQ(m.Big, 0) << row.key;
    } else {
      EXPECT_LT(m.Min, m.Max) << row.key;
      EXPECT_GT(m.Step, 0) << row.key;
    }
    // The four hidden rows say nothing; every other row explains itself.
    EXPECT_EQ(m.Help.empty(), m.Hide) << row.key;
    EXPECT_FALSE(m.Name.empty()) << row.key;
  }
  // Compared as a whole set, so a key that loses its kind by mistake fails here, as does a bare
  // key that goes missing.
  EXPECT_EQ(bare, (std::set<std::string_view>{"slave_throw", "offset", "blowby", "position_x", "position_y",
                                              "display_depth", "flip_display", "flow_sample", "min_rpm", "min_speed",
                                              "min_throttle_position", "impulse_response", "timing", "gear", "gamma"}));
}

TEST(KnownParams, Lookups) {
  const Meta* m = knownParam("vehicle", "mass");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Name, "Vehicle weight");
  EXPECT_EQ(m->Unit, "kg");
  EXPECT_EQ(knownParam("piston", "mass")->Name, "Piston mass");
  // The name mass has rows only under kinds, with different meanings, so a lookup without a kind
  // must find nothing instead of picking one.
  EXPECT_EQ(knownParam("", "mass"), nullptr);
  // These names are in the bare list, so they must be found with an empty kind as well as with a
  // named one.
  for (auto kind : {"", "crankshaft", "piston"}) {
    EXPECT_TRUE(knownParam(kind, "offset")->Layout);
    EXPECT_TRUE(knownParam(kind, "slave_throw")->Layout);
  }
  for (auto name : {"position_x", "position_y", "display_depth", "flip_display"})
    EXPECT_TRUE(knownParam("engine", name)->Hide) << name;
  // Two parameter names for one setting: both show the same name and share the limit of 50, while
  // the unit tells them apart.
  const Meta* k = knownParam("intake", "idle_flow_rate");
  const Meta* cfm = knownParam("intake", "idle_flow_rate_cfm");
  EXPECT_EQ(k->Name, cfm->Name);
  EXPECT_EQ(k->Unit, "k_carb");
  EXPECT_EQ(cfm->Unit, "cfm");
  EXPECT_EQ(k->Max, 50);
  EXPECT_EQ(cfm->Max, 50);
  const Meta* tdc = knownParam("crankshaft", "tdc");
  EXPECT_TRUE(tdc->Layout);
  EXPECT_EQ(tdc->Help, "Crank angle of top dead center. Part of the engine's layout.");
  EXPECT_EQ(knownParam("pipes", "primaries")->Help,
            "How many header tubes meet in one collector. 0 counts them from the engine.");
  EXPECT_EQ(knownParam("engine", "sound_body")->Big, 2);
  EXPECT_EQ(knownParam("turbo", "inertia")->Step, 0.0001);
}

TEST(KnownParams, ChoicesInsertablesAndLibraries) {
  const auto& choices = paramChoices();
  EXPECT_EQ(choices.size(), 6u);
  EXPECT_EQ(choices.at("pipes/header").size(), 9u);
  EXPECT_EQ(choices.at("pipes/muffler").size(), 6u);
  EXPECT_EQ(choices.at("pipes/outlet").size(), 6u);
  // The ID includes the quote marks, because it is the text of a string literal. The index also
  // fixes the order of the choices.
  EXPECT_EQ(choices.at("pipes/crossover")[1].ID, "\"h\"");
  EXPECT_EQ(choices.at("supercharger/type")[1].Name, "Twin screw");
  for (const auto& [key, list] : choices)
    for (const auto& ch : list) {
      // More than two characters rules out an empty literal: "h" with its quotes has three.
      EXPECT_TRUE(ch.ID.size() > 2 && ch.ID.front() == '"' && ch.ID.back() == '"') << key;
      EXPECT_TRUE(ch.Help.empty());
    }

  const auto& ins = insertableParams();
  EXPECT_EQ(ins.at("engine").size(), 21u);
  EXPECT_EQ(ins.at("fuel").size(), 12u);
  EXPECT_EQ(ins.at("ignition_module").size(), 1u);
  EXPECT_EQ(ins.at("intake").size(), 1u);
  EXPECT_EQ(ins.at("pipe_exhaust_sound").size(), 14u);
  EXPECT_EQ(ins.at("pipe_exhaust_sound")[2].value, "\"none\"");
  // Every insertable parameter has a known row under its call's kind.
  const std::pair<std::string, std::string> kinds[] = {{"engine", "engine"},
                                                       {"fuel", "fuel"},
                                                       {"ignition_module", "ignition"},
                                                       {"intake", "intake"},
                                                       {"pipe_exhaust_sound", "pipes"}};
  // The call's name and the kind can differ: parameters of pipe_exhaust_sound are looked up under
  // pipes. The pairs are listed by hand, so a further call is checked only once it is added above.
  for (const auto& [callee, kind] : kinds)
    for (const auto& def : ins.at(callee)) EXPECT_TRUE(knownParam(kind, def.name)) << callee << " " << def.name;

  EXPECT_EQ(impulseResponses().size(), 10u);
  // The first and the last of the ten entries are pinned, so a shift in the order shows up as well
  // as a change in the count.
  EXPECT_EQ(impulseResponses()[0].name, "Smooth 39");
  EXPECT_EQ(impulseResponses()[9].member, "minimal_muffling_03");
  EXPECT_EQ(partFamilies().size(), 2u);
  EXPECT_EQ(stockCams().size(), 3u);
  EXPECT_EQ(expertParams().size(), 61u);
  EXPECT_EQ(basicParams().size(), 30u);
}
