/*
 * Drives Sim against fake libraries and checks what reaches them and what comes back. The fake
 * logs its calls in a shared FakeState; a test makes one Sim call, takes the logged call with
 * only(), which also clears the log, and compares the arguments. Readings go the other way: the
 * test fills the state's arrays and looks at the structs returned. Three libraries are used: full
 * has all the exports these tests exercise, partial lacks some of the optional ones and required
 * has none of them. Each body runs in a fresh process, since a process can load just one library.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "pista/pista.h"
#include "support.h"

namespace pista {
namespace {

using testing::callNames;
using testing::callsNamed;
using testing::fakeFolder;
using testing::fakeState;
using testing::InFreshProcess;

const double nan = std::numeric_limits<double>::quiet_NaN();

// Loads the stand-in of that folder and makes one instance of it.
std::unique_ptr<Sim> start(const std::string& fake) {
    // This function returns a value, so the ASSERT macros cannot be used in it. It records a
    // failure and returns null, and the caller's ASSERT_TRUE then ends the test.
    if (auto loaded = Load(fakeFolder(fake)); !loaded) {
        ADD_FAILURE() << loaded.error().msg;
        return nullptr;
    }
    const std::vector<std::filesystem::path> folders = {"/game", "/game/pz"};
    auto sim = New("/game/work/engine.mr", folders);
    if (!sim) {
        ADD_FAILURE() << sim.error().msg;
        return nullptr;
    }
    // Creating the instance is itself a logged call. Clearing the count here lets the first only()
    // in a test see just the call under test.
    fakeState(fake).calls = 0;
    return std::move(*sim);
}

// The one call made since the log was cleared, which must have that name.
FakeCall only(FakeState& s, const char* name) {
    // Checks the total as well as the name, so an extra call of another name fails too. If nothing
    // matched, the result is an all-zero FakeCall rather than a read past the end of an empty
    // vector. Clearing the count readies the log for the next step.
    EXPECT_EQ(s.calls, 1) << "expected only " << name;
    const auto calls = callsNamed(s, name);
    EXPECT_EQ(calls.size(), 1u) << name;
    s.calls = 0;
    return calls.empty() ? FakeCall{} : calls[0];
}

// Names the first unexpected call. The count is tested first because clearing it leaves old
// entries in the array, and their names would mislead. The reset keeps one failure from spoiling
// later checks.
void expectNothingCalled(FakeState& s, const char* what) {
    EXPECT_EQ(s.calls, 0) << what << " called " << (s.calls ? s.call[0].name : "");
    s.calls = 0;
}

TEST(Sim, NewHandsTheScriptAndFoldersToTheLibraryAndCloseFreesOnce) {
    InFreshProcess([] {
        // Goes without start(), because that clears the log and uses its own folders, while this
        // test looks at what creation passed.
        ASSERT_TRUE(Load(fakeFolder("full")));
        FakeState& s = fakeState("full");
        const std::vector<std::filesystem::path> folders = {"/game", "/game/pz", "/game/engines/orvel/v8"};
        auto made = New("/data/work/engine.mr", folders);
        ASSERT_TRUE(made) << made.error().msg;
        std::unique_ptr<Sim> sim = std::move(*made);
        EXPECT_STREQ(s.script, "/data/work/engine.mr");
        ASSERT_EQ(s.folderCount, 3);
        EXPECT_STREQ(s.folders[0], "/game");
        EXPECT_STREQ(s.folders[1], "/game/pz");
        EXPECT_STREQ(s.folders[2], "/game/engines/orvel/v8");
        EXPECT_TRUE(s.foldersEndWithNull);
        EXPECT_EQ(s.errorBufSize, 4096);
        // Kept in a variable because Close sets the member to zero, and the later checks need the
        // handle the library gave.
        const std::uintptr_t h = sim->h;
        EXPECT_NE(h, 0u);

        s.calls = 0;
        sim->SetThrottle(0.5);
        EXPECT_EQ(only(s, "pz_set_throttle").h, h);

        sim->Close();
        EXPECT_EQ(only(s, "pz_destroy").h, h);
        // A zero handle marks the instance as closed; the second Close sees it and does not free
        // again.
        EXPECT_EQ(sim->h, 0u);
        sim->Close();
        expectNothingCalled(s, "a second Close");

        // A closed instance is left alone; the sound thread's read gives nothing.
        std::vector<std::int16_t> buf(64, 7);
        EXPECT_EQ(sim->ReadAudioStereo(buf), 0);
        EXPECT_EQ(buf, std::vector<std::int16_t>(64, 7));
        sim->SetThrottle(1);
        sim->Update(1.0 / 60);
        sim->SetBrake(1);
        EXPECT_FALSE(sim->SetParachuteArea(10));
        EXPECT_FALSE(sim->SetRearGrip(0.5));
        // With no instance to ask, the structs hold their defaults. These are not all zero: fuel
        // supply is 1 and gear is -1, so a caller can tell a missing gear from gear 0.
        EXPECT_EQ(sim->Read().RPM, 0);
        EXPECT_EQ(sim->Ext().FuelSupply, 1);
        EXPECT_EQ(sim->Drivetrain().Gear, -1);
        expectNothingCalled(s, "an operation on a closed instance");

        // Dropping an instance that was never closed frees it.
        auto other = New("/data/work/engine.mr", folders);
        ASSERT_TRUE(other);
        const std::uintptr_t h2 = (*other)->h;
        s.calls = 0;
        // Resets the unique_ptr inside the result, which runs the Sim destructor without a Close
        // before it.
        other->reset();
        EXPECT_EQ(only(s, "pz_destroy").h, h2);
        // One destroy came from the explicit Close and one from the destructor. The first Sim
        // still exists here, but its handle is already zero.
        EXPECT_EQ(s.destroys, 2);
    });
}

TEST(Sim, RefusedScriptsGiveTheLibrarysMessageWhole) {
    InFreshProcess([] {
        ASSERT_TRUE(Load(fakeFolder("full")));
        struct refusal {
            const char* script;
            std::string msg;
        };
        // An empty message is replaced by a general one, so the caller has something to show. The
        // last case is 4096 characters long, the size of the error buffer handed over, so the
        // length must be bounded by the buffer and not by a search for a terminator.
        const refusal cases[] = {
            {refuseWithMessage, refusalMessage},
            {refuseEmpty, "the engine could not be loaded"},
            // No terminator: the whole buffer is the message, and nothing past it is read.
            {refuseFullBuffer, std::string(4096, 'e')},
        };
        const std::vector<std::filesystem::path> none;
        for (const auto& c : cases) {
            const auto sim = New(std::string("/work/") + c.script, none);
            ASSERT_FALSE(sim) << c.script;
            EXPECT_EQ(sim.error().msg, c.msg) << c.script;
        }
        // These describe the latest refused creation: an empty folder list still arrives as a
        // valid list holding just the closing null.
        EXPECT_EQ(fakeState("full").folderCount, 0);
        EXPECT_TRUE(fakeState("full").foldersEndWithNull);
    });
}

TEST(Sim, CoreCallsPassTheirArguments) {
    InFreshProcess([] {
        auto sim = start("full");
        ASSERT_TRUE(sim);
        FakeState& s = fakeState("full");
        const std::uintptr_t h = sim->h;

        sim->SetIgnition(true);
        // Bools cross the C interface as 32-bit integers, 1 for true and 0 for false.
        EXPECT_EQ(only(s, "pz_set_ignition").ints[0], 1);
        sim->SetStarter(false);
        EXPECT_EQ(only(s, "pz_set_starter").ints[0], 0);
        sim->SetDyno(true, false, 3250.5);
        {
            const FakeCall c = only(s, "pz_set_dyno");
            EXPECT_EQ(c.h, h);
            EXPECT_EQ(c.ints[0], 1);
            EXPECT_EQ(c.ints[1], 0);
            // Exact comparison is right here, because the value is handed on without arithmetic.
            // Where a unit is converted, the tests use EXPECT_DOUBLE_EQ instead.
            EXPECT_EQ(c.nums[0], 3250.5);
        }
        sim->SetClutch(0.25);
        EXPECT_EQ(only(s, "pz_set_clutch").nums[0], 0.25);
        sim->SetVolume(0.7);
        EXPECT_EQ(only(s, "pz_set_volume").nums[0], 0.7);
        sim->Update(1.0 / 60);
        EXPECT_EQ(only(s, "pz_update").nums[0], 1.0 / 60);
        sim->SetAudio(12, 0.5);
        {
            const FakeCall c = only(s, "pz_set_audio_param");
            EXPECT_EQ(c.ints[0], 12);
            EXPECT_EQ(c.nums[0], 0.5);
        }
        EXPECT_EQ(sim->SimulationFrequency(), 10000);
        only(s, "pz_get_simulation_frequency");
        sim->SetSimulationFrequency(7500);
        EXPECT_EQ(only(s, "pz_set_simulation_frequency").ints[0], 7500);

        // Fluid steps come as a double and go as a whole number.
        struct stepCase {
            double in;
            std::int32_t out;
        };
        // The same rules as for readings: 7.9 becomes 7 and -3.9 becomes -3, both towards zero,
        // NaN becomes 0, and values beyond the int range stop at its limits.
        const stepCase steps[] = {{8, 8}, {7.9, 7}, {-3.9, -3}, {nan, 0}, {1e12, INT_MAX}, {-1e12, INT_MIN}};
        for (const auto& c : steps) {
            sim->SetFluidSteps(c.in);
            EXPECT_EQ(only(s, "pz_set_fluid_steps").ints[0], c.out) << c.in;
        }

        // Every element differs, so a shifted copy would show. Element 3 is then made NaN to check
        // that audio parameters are cleaned like the other readings.
        for (int i = 0; i < 10; ++i) s.audioParams[i] = i + 0.5;
        s.audioParams[3] = nan;
        const auto params = sim->Audio();
        EXPECT_EQ(only(s, "pz_get_audio_params").ints[0], 10);
        EXPECT_EQ(params[0], 0.5);
        EXPECT_EQ(params[3], 0);
        EXPECT_EQ(params[9], 9.5);

        s.engine[0] = 812.5;
        // Exercises the conversion through the real call path: 2.9 truncates to gear 2, and the
        // infinite physics time below comes out as 0.
        s.engine[7] = 2.9;
        s.engine[12] = 1;
        s.engine[11] = std::numeric_limits<double>::infinity();
        const Readings r = sim->Read();
        EXPECT_EQ(only(s, "pz_get_readings").ints[0], 15);
        EXPECT_EQ(r.RPM, 812.5);
        EXPECT_EQ(r.Gear, 2);
        EXPECT_TRUE(r.Ignition);
        EXPECT_EQ(r.PhysicsTime, 0);

        // Exports that must exist but that the game has no use for are never called.
        sim->Close();
        for (const auto& n : callNames(s))
            for (const char* never : {"pz_api_version", "pz_set_gear", "pz_get_name", "pz_set_simulation_speed",
                                      "pz_get_fluid_steps", "pz_set_target_latency"})
                EXPECT_NE(n, never);
    });
}

TEST(Sim, ExtensionCallsAndReadingsWithTheFuelPart) {
    InFreshProcess([] {
        auto sim = start("full");
        ASSERT_TRUE(sim);
        FakeState& s = fakeState("full");

        EXPECT_EQ(sim->Features(), 7);
        only(s, "pz_ext_features");
        sim->SetNitrous(true);
        EXPECT_EQ(only(s, "pz_ext_set_nitrous").ints[0], 1);
        sim->SetTimingOffset(-4);
        EXPECT_EQ(only(s, "pz_ext_set_timing_offset").nums[0], -4);
        sim->SetBoostTarget(10);
        // Pounds per square inch in, kilopascals out: 10 times 6.894757 is 68.94757.
        EXPECT_DOUBLE_EQ(only(s, "pz_ext_set_boost_target").nums[0], 68.94757);
        sim->SetFuelEnrichment(1.1);
        EXPECT_EQ(only(s, "pz_ext_set_fuel_enrichment").nums[0], 1.1);
        sim->ResetDamage();
        only(s, "pz_ext_reset_damage");
        sim->SetFuelSupply(0.02);
        EXPECT_EQ(only(s, "pz_ext_set_fuel_supply").nums[0], 0.02);
        // Zero is a real setting and must be passed on, not taken for "nothing to set".
        sim->SetFuelSupply(0);
        EXPECT_EQ(only(s, "pz_ext_set_fuel_supply").nums[0], 0);
        sim->SetKnockFactor(1.5);
        EXPECT_EQ(only(s, "pz_ext_set_knock_factor").nums[0], 1.5);
        sim->AddDamage(0.25);
        EXPECT_EQ(only(s, "pz_ext_add_damage").nums[0], 0.25);
        sim->SetAtmosphere(99000, 293.15);
        {
            const FakeCall c = only(s, "pz_ext_set_atmosphere");
            EXPECT_EQ(c.nums[0], 99000);
            EXPECT_EQ(c.nums[1], 293.15);
        }

        // A common value everywhere, then different ones in 29 and 30, so the two fuel fields can
        // be told apart from their neighbours.
        for (int i = 0; i < 32; ++i) s.ext[i] = 0.5;
        s.ext[29] = 0.75;
        s.ext[30] = 1.25;
        const ExtReadings r = sim->Ext();
        // With the fuel part present all 32 elements are requested; the next test shows the
        // shorter request.
        EXPECT_EQ(only(s, "pz_ext_get_readings").ints[0], 32);
        EXPECT_EQ(r.FuelSupply, 0.75);
        EXPECT_EQ(r.FuelUsedKg, 1.25);
        EXPECT_DOUBLE_EQ(r.BoostPsi, 0.5 * kPaToPsi);
    });
}

TEST(Sim, AnExtensionWithoutItsFuelPartFillsTheFirst24) {
    InFreshProcess([] {
        auto sim = start("partial");
        ASSERT_TRUE(sim);
        FakeState& s = fakeState("partial");

        EXPECT_EQ(sim->Features(), 7);
        only(s, "pz_ext_features");
        // All 32 elements hold 2, also those beyond the 24 that should be requested. A fuel supply
        // of 2 would mean that too many were asked for; the expected 1 is the default left in
        // place.
        for (int i = 0; i < 32; ++i) s.ext[i] = 2;
        const ExtReadings r = sim->Ext();
        EXPECT_EQ(only(s, "pz_ext_get_readings").ints[0], 24);
        EXPECT_EQ(r.TimingOffset, 2);  // element 23, the last one asked for
        EXPECT_EQ(r.FuelSupply, 1);
        EXPECT_EQ(r.FuelGps, 0);
        EXPECT_EQ(r.FuelMJkg, 0);

        // These four belong to the fuel part, so without it they must do nothing, although the
        // rest of the extension works.
        sim->SetFuelSupply(0.01);
        sim->SetKnockFactor(2);
        sim->AddDamage(1);
        sim->SetAtmosphere(101325, 288);
        expectNothingCalled(s, "a fuel-part operation");
    });
}

TEST(Sim, WithoutOptionalExportsTheEngineStillRuns) {
    InFreshProcess([] {
        auto sim = start("required");
        ASSERT_TRUE(sim);
        FakeState& s = fakeState("required");

        EXPECT_EQ(sim->Features(), 0);
        sim->SetNitrous(true);
        sim->SetTimingOffset(5);
        sim->SetBoostTarget(20);
        sim->SetFuelEnrichment(1.2);
        sim->ResetDamage();
        sim->SetFuelSupply(0.05);
        sim->AddDamage(1);
        // Defaults again, not a failure: a fuel supply of 1 and zero for damage and boost.
        const ExtReadings x = sim->Ext();
        EXPECT_EQ(x.FuelSupply, 1);
        EXPECT_EQ(x.Damage, 0);
        EXPECT_EQ(x.BoostPsi, 0);

        EXPECT_FALSE(sim->HasDrivetrain());
        // -1 means no answer is available, which sets it apart from the type 1 that the full
        // library reports.
        EXPECT_EQ(sim->GearboxType(), -1);
        // The setters that return a bool say whether the value was handed over, so the caller
        // learns that this library cannot take it.
        EXPECT_FALSE(sim->SetParachuteArea(12));
        EXPECT_FALSE(sim->SetRearGrip(0.5));
        sim->RequestGear(0);
        sim->SetBrake(1);
        sim->ShiftUp();
        const DrivetrainReadings d = sim->Drivetrain();
        EXPECT_EQ(d.Gear, -1);
        EXPECT_EQ(d.SpeedMph, 0);
        EXPECT_FALSE(d.Staged);

        EXPECT_EQ(sim->SetExhaustSound(true), 0);
        EXPECT_EQ(sim->PipeExhausts(), 0);
        // One check at the end covers the whole test, because the log has not been cleared since
        // start().
        expectNothingCalled(s, "an optional operation");
    });
}

TEST(Sim, DrivetrainCallsPassTheirArguments) {
    InFreshProcess([] {
        auto sim = start("full");
        ASSERT_TRUE(sim);
        FakeState& s = fakeState("full");

        EXPECT_TRUE(sim->HasDrivetrain());
        only(s, "pz_dt_present");
        // Being non-zero is not enough: an answer of 2 counts as no drivetrain, just like 0. The
        // changed answer is seen at once and each question logs one call, so the result is not
        // cached.
        for (std::int32_t present : {0, 2}) {
            s.dtPresent = present;
            EXPECT_FALSE(sim->HasDrivetrain()) << present;
            only(s, "pz_dt_present");
        }
        EXPECT_EQ(sim->GearboxType(), 1);
        only(s, "pz_dt_gearbox_type");

        // Negative gears go through unchanged, without clamping.
        sim->RequestGear(-2);
        EXPECT_EQ(only(s, "pz_dt_request_gear").ints[0], -2);
        sim->ShiftUp();
        only(s, "pz_dt_shift_up");
        sim->ShiftDown();
        only(s, "pz_dt_shift_down");
        sim->SetBrake(0.4);
        EXPECT_EQ(only(s, "pz_dt_set_brake").nums[0], 0.4);
        sim->SetLineLock(true);
        EXPECT_EQ(only(s, "pz_dt_set_line_lock").ints[0], 1);
        sim->SetTransbrake(false);
        EXPECT_EQ(only(s, "pz_dt_set_transbrake").ints[0], 0);
        sim->ResetRun(2.5);
        EXPECT_EQ(only(s, "pz_dt_reset_run").nums[0], 2.5);
        sim->SetAutoShift(true);
        EXPECT_EQ(only(s, "pz_dt_set_auto_shift").ints[0], 1);
        sim->SetShiftRPM(2, 6800);
        {
            const FakeCall c = only(s, "pz_dt_set_shift_rpm");
            EXPECT_EQ(c.ints[0], 2);
            EXPECT_EQ(c.nums[0], 6800);
        }
        // Zero is passed on here as well, not dropped.
        sim->SetLaunchRPM(0);
        EXPECT_EQ(only(s, "pz_dt_set_launch_rpm").nums[0], 0);
        sim->SetParachute(true);
        EXPECT_EQ(only(s, "pz_dt_set_parachute").ints[0], 1);
        EXPECT_TRUE(sim->SetParachuteArea(10));  // square feet in, square metres out
        // One square foot is 0.09290304 square metres, so 10 become 0.9290304.
        EXPECT_DOUBLE_EQ(only(s, "pz_dt_set_parachute_area").nums[0], 0.9290304);
        sim->SetConverter(3500, 400);
        {
            const FakeCall c = only(s, "pz_dt_set_converter");
            EXPECT_EQ(c.nums[0], 3500);
            EXPECT_EQ(c.nums[1], 400);
        }
        sim->SetTrackGrip(1.1);
        EXPECT_EQ(only(s, "pz_dt_set_track_grip").nums[0], 1.1);
        EXPECT_TRUE(sim->SetRearGrip(0.12));
        EXPECT_EQ(only(s, "pz_dt_set_rear_grip").nums[0], 0.12);
        sim->SetTirePressure(12);
        EXPECT_EQ(only(s, "pz_dt_set_tire_pressure").nums[0], 12);
        sim->SetMass(1500, 0.55);
        {
            const FakeCall c = only(s, "pz_dt_set_mass");
            EXPECT_EQ(c.nums[0], 1500);
            EXPECT_EQ(c.nums[1], 0.55);
        }

        // Below the -0.05 limit, so it shows up twice: as a speed of 1.5 and as backing.
        s.dt[0] = -1.5;
        s.dt[9] = 3;
        s.dt[26] = 1;
        s.dt[35] = std::numeric_limits<double>::quiet_NaN();
        const DrivetrainReadings d = sim->Drivetrain();
        EXPECT_EQ(only(s, "pz_dt_get_readings").ints[0], 54);
        EXPECT_EQ(d.SpeedMph, 1.5);
        EXPECT_TRUE(d.Backing);
        EXPECT_EQ(d.Gear, 3);
        EXPECT_TRUE(d.Staged);
        EXPECT_EQ(d.Gears, 0);

        // The library's own answer is returned, here 5, even when the sound is being switched off.
        EXPECT_EQ(sim->SetExhaustSound(false), 5);
        EXPECT_EQ(only(s, "pz_set_exhaust_sound").ints[0], 0);
        EXPECT_EQ(sim->PipeExhausts(), 2);
        only(s, "pz_pipe_exhaust_count");
    });
}

TEST(Sim, EachDrivetrainExportStandsOnItsOwn) {
    InFreshProcess([] {
        // This library has the drivetrain controls but neither its readings, the parachute area
        // nor the rear tyres' own grip.
        auto sim = start("partial");
        ASSERT_TRUE(sim);
        FakeState& s = fakeState("partial");

        EXPECT_EQ(sim->GearboxType(), -1);
        EXPECT_FALSE(sim->SetParachuteArea(10));
        EXPECT_FALSE(sim->SetRearGrip(0.5));
        // Nines everywhere would give gear 9 if this memory were read. The expected -1 shows that
        // the default stands when the readings export is absent.
        for (int i = 0; i < 54; ++i) s.dt[i] = 9;
        EXPECT_EQ(sim->Drivetrain().Gear, -1);
        expectNothingCalled(s, "an absent drivetrain export");

        // The missing readings do not hide the drivetrain: presence is asked through its own
        // export, and the controls keep working.
        EXPECT_TRUE(sim->HasDrivetrain());
        only(s, "pz_dt_present");
        sim->SetBrake(1);
        EXPECT_EQ(only(s, "pz_dt_set_brake").nums[0], 1);
        sim->RequestGear(-1);
        EXPECT_EQ(only(s, "pz_dt_request_gear").ints[0], -1);
    });
}

// 7777 lies outside the values the fake writes in these tests, which start at 100 or 1000, so
// untouched samples stand out.
std::vector<std::int16_t> filled(std::size_t n) { return std::vector<std::int16_t>(n, 7777); }

// This library has only the mono read, so the result must be turned into left and right pairs
// within the caller's buffer. When that is done in the same memory it has to run from the last
// frame to the first: writing frame 0 to samples 0 and 1 first would overwrite mono sample 1
// before it is read.
TEST(Sim, MonoSoundIsWidenedInPlace) {
    InFreshProcess([] {
        auto sim = start("required");
        ASSERT_TRUE(sim);
        FakeState& s = fakeState("required");

        // Nine samples hold four frames; the ninth is left alone.
        auto buf = filled(9);
        EXPECT_EQ(sim->ReadAudioStereo(buf), 4);
        EXPECT_EQ(only(s, "pz_read_audio").ints[0], 4);
        EXPECT_EQ(buf, (std::vector<std::int16_t>{100, 100, 101, 101, 102, 102, 103, 103, 7777}));

        // A frame needs two samples, so sizes 0 and 1 hold none, and the library is not called at
        // all.
        for (std::size_t n : {0u, 1u}) {
            buf = filled(n);
            EXPECT_EQ(sim->ReadAudioStereo(buf), 0);
            EXPECT_EQ(buf, filled(n));
            expectNothingCalled(s, "a read with no whole frame");
        }

        // Whatever the library answers, the first half is widened and the answer kept to what fits.
        struct answerCase {
            std::int32_t answer;
            int frames;
        };
        // Four frames fit in eight samples. An answer of 99 is cut to 4 and negative ones become
        // 0, down to INT_MIN.
        for (const auto& c : {answerCase{2, 2}, answerCase{4, 4}, answerCase{99, 4}, answerCase{-3, 0},
                              answerCase{INT_MIN, 0}}) {
            s.overrideAnswer = true;
            s.answerFrames = c.answer;
            buf = filled(8);
            EXPECT_EQ(sim->ReadAudioStereo(buf), c.frames) << c.answer;
            // All four frames are widened even when the answer is 2 or negative, because the
            // widening goes by the frames requested and the answer sets only the return value.
            EXPECT_EQ(buf, (std::vector<std::int16_t>{100, 100, 101, 101, 102, 102, 103, 103})) << c.answer;
            s.calls = 0;
        }
    });
}

TEST(Sim, StereoSoundComesStraightThrough) {
    InFreshProcess([] {
        auto sim = start("full");
        ASSERT_TRUE(sim);
        FakeState& s = fakeState("full");

        auto buf = filled(7);
        // Seven samples hold three whole frames; the odd last sample must stay as it was.
        EXPECT_EQ(sim->ReadAudioStereo(buf), 3);
        EXPECT_EQ(only(s, "pz_read_audio_stereo").ints[0], 3);
        EXPECT_EQ(buf, (std::vector<std::int16_t>{1000, -1000, 1001, -1001, 1002, -1002, 7777}));

        buf = filled(1);
        EXPECT_EQ(sim->ReadAudioStereo(buf), 0);
        expectNothingCalled(s, "a one-sample read");

        // The answer is limited just as for mono: 99 becomes 3, -1 becomes 0, and 1 is within
        // range and kept.
        for (const auto& [answer, frames] : {std::pair{99, 3}, std::pair{-1, 0}, std::pair{1, 1}}) {
            s.overrideAnswer = true;
            s.answerFrames = answer;
            buf = filled(6);
            EXPECT_EQ(sim->ReadAudioStereo(buf), frames) << answer;
            s.calls = 0;
        }
    });
}

// Runs reads and Close on two threads at once, as a game with a separate sound thread would. Close
// must not destroy the handle while a read is using it, and a read that starts later must see the
// zero handle and give 0.
TEST(Sim, CloseWaitsForTheSoundThreadsRead) {
    InFreshProcess([] {
        auto sim = start("full");
        ASSERT_TRUE(sim);
        FakeState& s = fakeState("full");

        std::atomic<int> reads{0};
        std::thread sound([&] {
            std::vector<std::int16_t> buf(2048);
            while (true) {
                // A zero result is the loop's only way out, so the thread ends once it notices the
                // closed instance.
                if (sim->ReadAudioStereo(buf) == 0) return;
                reads.fetch_add(1);
            }
        });
        while (reads.load() < 200) std::this_thread::yield();
        // By now 200 reads have completed, so the thread is in full swing. Close is used rather
        // than dropping the Sim, because the thread still uses the object until it is joined.
        sim->Close();
        // Joining first means that no read is still running when the counters are compared.
        sound.join();
        EXPECT_EQ(s.destroys, 1);
        EXPECT_EQ(s.readsAfterDestroy, 0);
    });
}

}  // namespace
}  // namespace pista
