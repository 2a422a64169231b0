/*
 * Pins the preset tables for gearboxes, converters, tires and clutch classes, and the functions
 * that look a preset up by its key. The tables refer to each other by plain text: a gearbox names
 * a converter or a clutch class, and a tire names its compound, so a mistyped key shows up here
 * and not at build time.
 */
#include "vuveru/drivetrain_presets.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vuveru {
namespace {

TEST(DrivetrainPresets, TablesHoldTheirRowsInOrder) {
    const auto& boxes = gearboxPresets();
    ASSERT_EQ(boxes.size(), 12u);
    std::vector<std::string> keys;
    for (const auto& b : boxes) keys.push_back(b.Key);
    EXPECT_EQ(keys, (std::vector<std::string>{"manual4", "manual5", "manual6", "powerglide", "th400",
                                              "od4", "lenco4", "lenco5", "liberty5", "clutchless3",
                                              "clutchless2", "airshift"}));
    ASSERT_EQ(converterPresets().size(), 6u);
    ASSERT_EQ(tirePresets().size(), 7u);
    EXPECT_EQ(tirePresets()[1].Key, "drag_radial");
}

TEST(DrivetrainPresets, EveryGearboxIsConsistentWithItsKind) {
    const std::set<std::string> compounds = {"street", "drag_radial", "slick"};
    for (const auto& b : gearboxPresets()) {
        SCOPED_TRACE(b.Key);
        EXPECT_FALSE(b.Name.empty());
        EXPECT_FALSE(b.Desc.empty());
        // Stops the test on an empty list, because back() below is undefined on an empty vector.
        ASSERT_FALSE(b.Ratios.empty());
        // Each higher gear needs a strictly smaller ratio than the one before it; two equal
        // neighbours fail.
        for (std::size_t i = 1; i < b.Ratios.size(); ++i) EXPECT_LT(b.Ratios[i], b.Ratios[i - 1]);
        EXPECT_GT(b.Ratios.back(), 0);
        if (b.Type == "automatic") {
            EXPECT_TRUE(b.Clutch.empty());
            ASSERT_NE(converterPreset(b.Converter), nullptr);
        } else {
            EXPECT_TRUE(b.Converter.empty());
            EXPECT_TRUE(clutchClasses().count(b.Clutch));
            // The kind decides the class: street for a manual, launch for the other kinds that are
            // not automatic.
            EXPECT_EQ(b.Clutch, b.Type == "manual" ? "street" : "launch");
        }
    }
    for (const auto& t : tirePresets()) {
        EXPECT_TRUE(compounds.count(t.Compound)) << t.Key;
        EXPECT_TRUE(t.Values.count("tires/diameter")) << t.Key;
        EXPECT_TRUE(t.Values.count("tires/width")) << t.Key;
    }
    for (const auto& c : converterPresets()) EXPECT_TRUE(c.Values.count("converter/stall_speed"));
}

TEST(DrivetrainPresets, LookupsFallBack) {
    EXPECT_EQ(gearboxPreset("lenco5").Key, "lenco5");
    // An empty, unknown or wrongly cased key gives th400, so the result can be used without a null
    // check.
    EXPECT_EQ(gearboxPreset("").Key, "th400");
    EXPECT_EQ(gearboxPreset("turbo350").Key, "th400");
    EXPECT_EQ(gearboxPreset("TH400").Key, "th400");
    EXPECT_EQ(tirePreset("slick33x17").Key, "slick33x17");
    EXPECT_EQ(tirePreset("").Key, "drag_radial");
    EXPECT_EQ(tirePreset("bias_ply").Key, "drag_radial");
    ASSERT_NE(converterPreset("race5500"), nullptr);
    EXPECT_EQ(converterPreset("race5500")->Values.at("converter/torque_ratio"), 2.1);
    // Converters have no fallback: an empty or unknown key gives nullptr, so callers must test the
    // pointer.
    EXPECT_EQ(converterPreset(""), nullptr);
    EXPECT_EQ(converterPreset("c9000"), nullptr);
}

TEST(DrivetrainPresets, ClutchClasses) {
    const auto& classes = clutchClasses();
    ASSERT_EQ(classes.size(), 2u);
    // Whole maps are compared, so an extra key in a class fails as well as a wrong number.
    EXPECT_EQ(classes.at("street"), (valueMap{{"clutch/torque", 600}}));
    EXPECT_EQ(classes.at("launch"), (valueMap{{"clutch/torque", 2000},
                                              {"clutch/base_torque", 550},
                                              {"clutch/release_time", 0.7},
                                              {"clutch/centrifugal_torque", 600}}));
}

}  // namespace
}  // namespace vuveru
