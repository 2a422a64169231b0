// The volume and tone keys, the two files that keep the sound settings, and the F8 sound test,
// against the stand-in library.
#include <gtest/gtest.h>

#include "app/files.h"
#include "game_fixture.h"

namespace {

constexpr uint16_t vkF8 = 119, vkF9 = 120, vkF12 = 123, vkPlus = 107, vkMinus = 109;

std::string lastLine(Game& g) {
  auto c = g.console();
  return c.empty() ? "" : c.back();
}

}  // namespace

// Plus and minus step by a quarter, snap to 100 percent and stop at both ends; each step keeps
// "sound.txt" whole.
TEST(SoundSettings, VolumeStepsAndItsFile) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  for (const char* said : {"Volume 125 percent.", "Volume 156 percent.", "Volume 195 percent."}) {
    g.tap(vkPlus);
    EXPECT_EQ(lastLine(g), said);
  }
  ASSERT_TRUE(app::waitForSaves(2s));
  EXPECT_EQ(readFile(g.dataDir() / "sound.txt"), "volume=1.953125\nbass=0\ntreble=0\n");

  struct edge {
    double from;
    uint16_t vk;
    double to;
    std::string said;
  };
  const std::vector<edge> edges = {
      {4, vkPlus, 4, "Volume 400 percent."},
      {0.05, vkMinus, 0.05, "Volume 5 percent."},
      {0.8, vkPlus, 1, "Volume 100 percent."},
      {3.5, vkPlus, 4, "Volume 400 percent."},
  };
  for (const edge& e : edges) {
    g.a->volume = e.from;
    g.tap(e.vk);
    EXPECT_EQ(g.a->volume, e.to) << e.from;
    EXPECT_EQ(lastLine(g), e.said) << e.from;
  }
}

// The tone keys work in steps of 1.5 dB up to 12 either way.
TEST(SoundSettings, ToneKeys) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.tap(vkF9);
  EXPECT_EQ(lastLine(g), "Treble minus 1.5 decibels.");
  for (int i = 0; i < 8; i++) g.tap(vkF12);
  EXPECT_EQ(lastLine(g), "Bass plus 12 decibels.");
  g.tap(vkF12);
  EXPECT_EQ(lastLine(g), "Bass plus 12 decibels.") << "a ninth press stays at the top";
  EXPECT_EQ(g.a->bassDB, 12);
  ASSERT_TRUE(app::waitForSaves(2s));
  EXPECT_EQ(readFile(g.dataDir() / "sound.txt"), "volume=1\nbass=12\ntreble=-1.5\n");
}

// What a start makes of the two files: clamped values, skipped lines, and anything that is not a
// finite number left at its default.
TEST(SoundSettings, SavedFilesAtStart) {
  struct start {
    std::string sound, ambience;
    double volume, bass, treble;
    int space;
  };
  const std::vector<start> starts = {
      {"volume=9\n", "", 4, 0, 0, 0},
      {"bass=-20\ntreble=30\n", "Pit area", 1, -12, 12, 1},
      {" volume = 0.5x \r\nbass=3\nbass=4.5\n", "  Dyno cell\n", 0.5, 4.5, 0, 3},
      {"volume=nan\nbass=inf\ntreble=1e999\n", "pit area", 1, 0, 0, 0},
      {"volume=-nan\nvolume\nVolume=2\nvolume=loud\n", "Dry ", 1, 0, 0, 5},
      {"", "Nowhere", 1, 0, 0, 0},
  };
  for (size_t i = 0; i < starts.size(); i++) {
    const start& s = starts[i];
    Game g;
    fs::create_directories(g.dataDir());
    writeFile(g.dataDir() / "sound.txt", s.sound);
    writeFile(g.dataDir() / "ambience.txt", s.ambience);
    ASSERT_EQ(g.start(), std::nullopt);
    EXPECT_EQ(g.a->volume, s.volume) << i;
    EXPECT_EQ(g.a->bassDB, s.bass) << i;
    EXPECT_EQ(g.a->trebleDB, s.treble) << i;
    EXPECT_EQ(g.a->amb->Space(), s.space) << i;
  }
}

// F8 walks the six versions of the engine's sound from the instance's own values, and a new car
// starts again from its own.
TEST(SoundSettings, TheSoundTest) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  for (int i = 0; i < 10; i++) g.fake->audioParams[i] = 0.01 * (i + 1);
  g.fake->pipeExhausts = 2;
  auto press = [&] {
    g.mark();
    g.tap(vkF8);
    return lastLine(g);
  };
  EXPECT_EQ(press(), "2: Old exhaust: Pistara's recorded pipes, with crack.");
  EXPECT_EQ(g.calls(), (std::vector<std::string>{"pz_get_audio_params 10", "pz_set_audio_param 5 0.06",
                                                 "pz_set_audio_param 3 0.04", "pz_set_audio_param 12 1",
                                                 "pz_set_exhaust_sound 1", "pz_pipe_exhaust_count"}));
  // Later presses keep the values read first, whatever the library holds now.
  for (int i = 0; i < 10; i++) g.fake->audioParams[i] = 9;
  struct version {
    std::string said;
    std::vector<std::string> calls;
  };
  const std::vector<version> versions = {
      {"3: Crack twice as strong.",
       {"pz_set_audio_param 5 0.06", "pz_set_audio_param 3 0.04", "pz_set_audio_param 12 2", "pz_set_exhaust_sound 0",
        "pz_pipe_exhaust_count"}},
      {"4: Crack half as strong.",
       {"pz_set_audio_param 5 0.06", "pz_set_audio_param 3 0.04", "pz_set_audio_param 12 0.5",
        "pz_set_exhaust_sound 0", "pz_pipe_exhaust_count"}},
      {"5: No crack, clean engine only.",
       {"pz_set_audio_param 5 0.06", "pz_set_audio_param 3 0.04", "pz_set_audio_param 12 0", "pz_set_exhaust_sound 0",
        "pz_pipe_exhaust_count"}},
      {"6: Old sound: recorded pipes, flow noise and jitter, no crack.",
       {"pz_set_audio_param 5 1", "pz_set_audio_param 3 0.1", "pz_set_audio_param 12 0", "pz_set_exhaust_sound 1",
        "pz_pipe_exhaust_count"}},
      {"1: Normal sound: exhaust built from the pipes, with crack.",
       {"pz_set_audio_param 5 0.06", "pz_set_audio_param 3 0.04", "pz_set_audio_param 12 1", "pz_set_exhaust_sound 0",
        "pz_pipe_exhaust_count"}},
  };
  for (const version& v : versions) {
    EXPECT_EQ(press(), v.said);
    EXPECT_EQ(g.calls(), v.calls) << v.said;
  }

  // A new car: its own values are the base, and an engine without pipe exhausts says so.
  g.fake->pipeExhausts = 0;
  for (int i = 0; i < 10; i++) g.fake->audioParams[i] = 0.5;
  {
    std::lock_guard l(g.a->mu);
    ASSERT_TRUE(g.a->load(std::make_shared<vuveru::CarSpec>(g.a->spec->Clone())));
  }
  EXPECT_EQ(press(),
            "2: Old exhaust: Pistara's recorded pipes, with crack. This engine plays a recorded exhaust either way.");
  EXPECT_EQ(g.calls().front(), "pz_get_audio_params 10");
  EXPECT_EQ(press(), "3: Crack twice as strong.") << "the sentence is only for the pipe versions";

  {
    std::lock_guard l(g.a->mu);
    std::lock_guard s(g.a->simMu);
    g.a->sim = nullptr;
  }
  g.mark();
  g.tap(vkF8);
  EXPECT_EQ(lastLine(g), "No engine loaded.");
  EXPECT_TRUE(g.calls().empty());
}
