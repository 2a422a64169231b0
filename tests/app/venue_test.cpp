// The venue against the stand-in library: choosing a track sets the race length, keeps it in
// "game.txt", sends the track's air and then its grip, and says so; the grip is the car's times
// the surface's; the Track menu's regions, states and tracks.
#include <gtest/gtest.h>

#include "app/files.h"
#include "game_fixture.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkEnter = 13, vkF1 = 112;

// choose() changes the venue, which queues commands for the simulator; sent() runs the tick that
// carries them out and returns them. Both work with the running game, so a test must let go of the
// app's lock before calling choose().
struct Venue : ::testing::Test {
  Game g;
  void SetUp() override {
    ASSERT_EQ(g.start(), std::nullopt);
    g.ticks(1);  // the start car's set-up reaches its instance
  }

  // An unknown name is reported with EXPECT, since ASSERT can't be used in a function that returns
  // a value. The test goes on with whatever Find returned.
  tracks::Track track(const std::string& name) {
    auto f = tracks::Find(name);
    EXPECT_TRUE(f.found) << name;
    return f.track;
  }
  void choose(const std::string& name) {
    // The game's own strip comes from TestTrack() and is not looked up by name in the list.
    tracks::Track t = name == "Test track" ? tracks::TestTrack() : track(name);
    std::lock_guard l(g.a->mu);
    g.a->chooseVenue(t);
  }
  // The air and grip calls the queued command made at the next tick, in order.
  std::vector<FakeCall> sent() {
    // The mark comes before the tick, so calls made by earlier ticks are left out of the result.
    g.mark();
    g.ticks(1);
    std::vector<FakeCall> out;
    for (int i = 0; i < g.fake->calls; i++) {
      std::string n = g.fake->call[i].name;
      if (n == "pz_ext_set_atmosphere" || n == "pz_dt_set_track_grip") out.push_back(g.fake->call[i]);
    }
    return out;
  }
  app::stripSettings saved() {
    // Saves are finished in the background. Without this wait the file read next could still hold
    // the settings from before the change.
    EXPECT_TRUE(app::waitForSaves(2s));
    return app::parseGameFile(readFile(g.dataDir() / "game.txt")).strip;
  }
  static std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The menu is built from the state at the time of the call, and its ", chosen" labels with it.
  // Fetch it again after choosing another track.
  menu::Menu venueMenu() {
    std::lock_guard l(g.a->mu);
    return g.a->venueMenu();
  }
};

std::vector<std::string> labels(const menu::Menu& m) {
  std::vector<std::string> out;
  for (const auto& it : m.Items) out.push_back(it.Label);
  return out;
}

// The result refers into m, so m must outlive it, and m needs at least one item. A missing label
// is reported and the first item stands in for it, which keeps a negative index from reading
// outside the list.
const menu::Item& item(const menu::Menu& m, const std::string& label) {
  int i = m.find(label);
  EXPECT_GE(i, 0) << label;
  return m.Items[size_t(std::max(i, 0))];
}

}  // namespace

TEST_F(Venue, AnEighthMileTrackSetsItsLengthSendsAirThenGripAndSaysSo) {
  // The first eighth-mile track of the list, a real one.
  tracks::Track eighth;
  for (const tracks::Track& t : tracks::List())
    if (t.Length == "eighth") {
      eighth = t;
      break;
    }
  ASSERT_FALSE(eighth.Name.empty());
  {
    std::lock_guard l(g.a->mu);
    // Starts at neither of the lengths expected later (2 for the eighth mile, 0 for the quarter),
    // so each of them has to be set by choosing a track.
    g.a->strip.track = 1;  // 1000 ft
  }
  choose(eighth.Name);
  EXPECT_EQ(g.a->strip.track, 2);
  EXPECT_EQ(g.a->strip.venue, eighth.Name);
  EXPECT_EQ(g.console().back(), "Now racing at " + eighth.Words() + " Race length: Eighth mile.");
  app::stripSettings file = saved();
  EXPECT_EQ(file.track, 2);
  EXPECT_EQ(file.venue, eighth.Name);
  auto calls = sent();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(std::string(calls[0].name), "pz_ext_set_atmosphere");
  EXPECT_DOUBLE_EQ(calls[0].nums[0], eighth.DryPa());
  EXPECT_DOUBLE_EQ(calls[0].nums[1], eighth.TempK());
  EXPECT_EQ(std::string(calls[1].name), "pz_dt_set_track_grip");
  EXPECT_DOUBLE_EQ(calls[1].nums[0], g.a->venueGrip());

  // A quarter-mile track puts the quarter mile back; the test track stores no venue.
  choose("Gainesville Raceway");
  EXPECT_EQ(g.a->strip.track, 0);
  // The first 33 characters are exactly "Now racing at Gainesville Raceway": 14 for the opening
  // words with their space and 19 for the name.
  EXPECT_EQ(g.console().back().substr(0, 33), "Now racing at Gainesville Raceway");
  EXPECT_TRUE(g.console().back().ends_with(" Race length: Quarter mile."));
  choose("Test track");
  EXPECT_EQ(g.a->strip.venue, "");
  EXPECT_EQ(g.a->strip.track, 0);
  EXPECT_EQ(saved().venue, "");
  EXPECT_EQ(g.console().back(),
            "Now racing at The game's own strip: sea level, 77 degrees, dry air, a perfect surface. Race length: "
            "Quarter mile.");
  EXPECT_EQ(venueMenu().Items.front().Label, "Test track, chosen");
}

TEST_F(Venue, AirSentForTheHighDesertAndTheTestTrack) {
  struct row {
    const char* track;
    double pa, paWithin, kelvin, kWithin;
  };
  // The listed track is checked within a band, 82500 to 83500 Pa and 303.5 to 304.5 K. The test
  // track must match its figures: 298.15 K is 25 degrees Celsius, the 77 degrees Fahrenheit the
  // game speaks.
  for (row r : {row{"Albuquerque Dragway", 83000, 500, 304, 0.5}, row{"Test track", 101325, 0, 298.15, 0}}) {
    SCOPED_TRACE(r.track);
    choose(r.track);
    auto calls = sent();
    ASSERT_FALSE(calls.empty());
    EXPECT_NEAR(calls[0].nums[0], r.pa, r.paWithin + 1e-9);
    EXPECT_NEAR(calls[0].nums[1], r.kelvin, r.kWithin + 1e-9);
  }
  // A new car is a new simulator instance: the venue's air reaches it too.
  choose("Albuquerque Dragway");
  (void)sent();
  // The sent() just before has used up the commands from choosing the track, so the air found next
  // must come from loading the car.
  g.loadCar(vuveru::CarModelByName("1996 Kestrel Prairie 454 Race Cam")->NewCar());
  auto calls = sent();
  ASSERT_FALSE(calls.empty());
  EXPECT_NEAR(calls[0].nums[0], 83000, 500);
}

TEST_F(Venue, GripIsTheCarsTimesTheSurfaces) {
  struct row {
    const char* track;
    double carPercent;  // < 0: the car's file has no value
    double grip;
  };
  // The car's percentage is divided by 100 and multiplied by the surface's factor: 110 on a 0.92
  // surface gives 1.1 * 0.92 = 1.012. A value of 0 counts as 100 percent; taken literally it would
  // leave the car no grip at all.
  const row rows[] = {
      {"Gainesville Raceway", 110, 1.1},   // a national event track
      {"Gainesville Raceway", 0, 1.0},     // 0 is no value
      {"Gainesville Raceway", -1, 1.0},
      {"Darlington Dragway", 100, 0.92},   // asphalt, no event, medium stands
      {"Darlington Dragway", 110, 1.1 * 0.92},
      {"Albuquerque Dragway", 100, 0.94},  // surface unknown
      {"Test track", 90, 0.9},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.track << " " << r.carPercent);
    vuveru::CarSpec car = vuveru::CarModelByName("1996 Kestrel Prairie 454 Race Cam")->NewCar();
    // A missing key is a different case from a stored 0, so the negative rows remove the entry
    // instead of writing a number.
    if (r.carPercent >= 0) car.Drivetrain->Values["drivetrain/track_grip"] = r.carPercent;
    else car.Drivetrain->Values.erase("drivetrain/track_grip");
    g.loadCar(car);
    choose(r.track);
    // Taken after choose(), which locks the same mutex itself.
    std::lock_guard l(g.a->mu);
    EXPECT_NEAR(g.a->venueGrip(), r.grip, 1e-12);
  }
}

TEST_F(Venue, AStoredNameNoLongerListedRacesAtTheTestTrack) {
  {
    std::lock_guard l(g.a->mu);
    // Written straight into the settings, as a name read from an old file would be, because
    // choose() needs a track that exists.
    g.a->strip.venue = "Closed Dragway";
    EXPECT_EQ(g.a->venueShort(), "Test track");
    EXPECT_DOUBLE_EQ(g.a->venueGrip(), 1.0);
    g.a->applyVenue();
  }
  auto calls = sent();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_DOUBLE_EQ(calls[0].nums[0], 101325);
  // Falling back to the test track's air leaves the stored name as it was.
  EXPECT_EQ(g.a->strip.venue, "Closed Dragway");
  std::lock_guard l(g.a->mu);
  EXPECT_EQ(g.a->venueSetting().Value(), "Test track");
  EXPECT_EQ(g.a->venueShort(), "Test track");
}

TEST_F(Venue, TheTrackMenuByRegionStateAndTrack) {
  choose("Gainesville Raceway");
  menu::Menu m = venueMenu();
  EXPECT_EQ(m.Title, "Track");
  EXPECT_EQ(m.Intro,
            "Now: Gainesville Raceway, Gainesville, Florida. Choose a region, then a state, then a track. F1 on a "
            "track describes it; Enter races there.");
  // The region that holds the chosen track carries the mark "chosen track here", and so does its
  // state one level down. The track itself is marked just "chosen".
  EXPECT_EQ(labels(m), (std::vector<std::string>{"Test track", "National event tracks", "Northeast",
                                                 "Southeast, chosen track here", "South", "Midwest", "Great Plains",
                                                 "Southwest", "Mountain West", "Pacific"}));
  // Only states that have tracks, and only tracks counted.
  size_t northeast = 0;
  // Counted from the track list, so adding a track there doesn't break the expected help text. The
  // state names below are fixed and would need changing by hand.
  for (const tracks::Track& t : tracks::List()) northeast += tracks::RegionOf(t.State) == "Northeast";
  EXPECT_EQ(item(m, "Northeast").Help,
            std::to_string(northeast) + " tracks in Maine, New Hampshire, New York, New Jersey, Pennsylvania, "
                                        "Delaware, Maryland.");
  menu::Menu events = item(m, "National event tracks").Open();
  EXPECT_EQ(events.Items.size(), 19u);
  EXPECT_EQ(item(events, "Gainesville Raceway, NHRA Gatornationals, chosen").Help, track("Gainesville Raceway").Words());

  menu::Menu southwest = item(m, "Southwest").Open();
  EXPECT_EQ(labels(southwest), (std::vector<std::string>{"Texas", "Oklahoma", "New Mexico", "Arizona"}));
  EXPECT_EQ(item(southwest, "New Mexico").Help, "1 track.");
  menu::Menu nm = item(southwest, "New Mexico").Open();
  EXPECT_EQ(nm.Title, "New Mexico");
  EXPECT_EQ(labels(nm), (std::vector<std::string>{"Albuquerque Dragway, Albuquerque"}));
  // The inner menus are temporaries that live until the end of this statement, long enough for
  // item() to refer into them. The last Open() returns the menu that is kept.
  menu::Menu florida = item(item(m, "Southeast, chosen track here").Open(), "Florida, chosen track here").Open();
  EXPECT_GE(florida.find("Gainesville Raceway, Gainesville, chosen"), 0);
}

TEST_F(Venue, EnterOnATrackRacesThereFromTheSettingsMenu) {
  {
    // The walk below starts with a main menu item, so open submenus are closed first. The lock
    // ends with this block, before the keys are tapped.
    std::unique_lock l(g.a->mu);
    while (g.a->nav->Depth() > 1) g.a->nav->Back();
    for (const char* label : {"Settings", "Drag strip", "Track", "Southwest", "New Mexico"}) {
      g.a->nav->Select(label);
      ASSERT_NE(g.a->nav->Current(), nullptr);
      g.a->nav->Key(menu::CodeChoose);
    }
  }
  EXPECT_EQ(g.console().back().rfind("New Mexico. Albuquerque Dragway, Albuquerque, 1 of 1", 0), 0u)
      << g.console().back();
  // F1 reads the description and leaves the selection where it is, so the Enter after it still
  // acts on the same track.
  g.tap(vkF1);
  EXPECT_EQ(g.console().back(), track("Albuquerque Dragway").Words());
  g.tap(vkEnter);
  EXPECT_FALSE(g.a->inMenu) << "keys go to the engine stand again";
  EXPECT_EQ(g.a->strip.venue, "Albuquerque Dragway");
  EXPECT_EQ(saved().venue, "Albuquerque Dragway");
  EXPECT_TRUE(g.console().back().starts_with("Now racing at Albuquerque Dragway, Albuquerque, New Mexico. "));
}

TEST_F(Venue, InACareerTheTrackSettingOnlyPointsToTravel) {
  // Held for the whole test, which neither ticks nor calls choose().
  std::lock_guard l(g.a->mu);
  g.a->cr.on = true;
  menu::Menu m = g.a->venueSetting().Open();
  EXPECT_EQ(m.Title, "Track");
  ASSERT_EQ(m.Items.size(), 1u);
  EXPECT_EQ(m.Items[0].Label, "In your career you tow the car there: Career menu, Travel to another track.");
  // With neither an action nor a submenu the line is there to be read, and the venue can't be
  // changed from here.
  EXPECT_FALSE(m.Items[0].Do || m.Items[0].Open);
}

TEST_F(Venue, TheCarStandsInTheTracksAirAndARunningEngineKeepsItsHeat) {
  const tracks::Track abq = track("Albuquerque Dragway"), gville = track("Gainesville Raceway");
  // The engine isn't running yet, so coolant and oil take on the track's air temperature at once,
  // along with the ambient value.
  choose("Albuquerque Dragway");
  {
    std::lock_guard l(g.a->mu);
    EXPECT_DOUBLE_EQ(g.a->ch.ambientC, abq.TempC());
    EXPECT_DOUBLE_EQ(g.a->ch.cool.TempC, abq.TempC());
    EXPECT_DOUBLE_EQ(g.a->ch.oil.TempC, abq.TempC());
    g.a->running = true;
    // Coolant and oil get different temperatures, both far from the air's, so a value that was
    // overwritten or swapped would show up below.
    g.a->ch.cool.TempC = 90;
    g.a->ch.oil.TempC = 80;
  }
  choose("Gainesville Raceway");
  std::lock_guard l(g.a->mu);
  EXPECT_DOUBLE_EQ(g.a->ch.ambientC, gville.TempC());
  EXPECT_DOUBLE_EQ(g.a->ch.cool.TempC, 90);
  EXPECT_DOUBLE_EQ(g.a->ch.oil.TempC, 80);
}
