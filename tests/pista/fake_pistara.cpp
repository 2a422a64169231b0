// A stand-in pistara.so that records every call and answers from its state. Compiled once per
// case with FAKE_* definitions choosing which exports it has.
#define PZ_BUILDING_LIBRARY
#include "pz_api.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <initializer_list>
#include <string_view>

#include "fake_pistara.h"

namespace {

// The braces zero the whole struct, and the lines below set the answers that start out different
// from zero. A test reaches this same object through fake_state, so it can change an answer before
// a call and read the record after it.
FakeState state = [] {
    FakeState s{};
    s.frequency = 10000;
    s.features = 7;
    s.dtPresent = 1;
    s.gearboxType = 1;
    s.pipeExhausts = 2;
    return s;
}();

// The game calls from its tick and from each other-lane thread: one call at a time.
std::recursive_mutex callMutex;

// Handles count up from 1000, so none equals 0, the answer for a refused script. A refusal uses up
// no number: the first success gets 1000 and the next 1001, whatever failed in between.
pz_handle nextHandle = 1000;
// Holds the first 64 destroyed handles. Later ones are counted in state.destroys but not listed,
// so isDestroyed doesn't know them.
pz_handle destroyed[64];
int nDestroyed = 0;

// Appends one call to the log, integers and floating-point numbers in separate lists, each in
// argument order. The lists must fit FakeCall's arrays; the calls in this file pass at most two of
// each. Callers hold callMutex, which keeps the index and the entry together.
void rec(const char* name, pz_handle h, std::initializer_list<int32_t> ints = {},
         std::initializer_list<double> nums = {}) {
    // Once 512 calls are logged, further ones are dropped without a sign. A long test should check
    // state.calls before it relies on the last entry.
    if (state.calls >= 512) return;
    FakeCall& c = state.call[state.calls++];
    std::strncpy(c.name, name, sizeof c.name - 1);
    c.h = h;
    c.nInts = 0;
    for (int32_t v : ints) c.ints[c.nInts++] = v;
    c.nNums = 0;
    for (double v : nums) c.nums[c.nNums++] = v;
}

// Copies the smaller of the two counts and leaves the rest of out untouched. With count 20 and
// have 15, out[15] to out[19] keep what the caller had there, and a count of zero or less writes
// nothing.
void fill(double* out, int32_t count, const double* from, int32_t have) {
    for (int32_t i = 0; i < count && i < have; ++i) out[i] = from[i];
}

bool isDestroyed(pz_handle h) {
    for (int i = 0; i < nDestroyed; ++i)
        if (destroyed[i] == h) return true;
    return false;
}

// The size check must come first: with a shorter s the subtraction would wrap around and substr
// would throw.
bool endsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

extern "C" {

// C linkage keeps the name plain for a lookup by name, and the visibility attribute exports it
// even where symbols are hidden by default. No lock is taken here, so read or change the state
// while no other thread is calling in.
__attribute__((visibility("default"))) FakeState* fake_state(void) { return &state; }

int32_t pz_api_version(void) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_api_version", 0);
    // The constant comes from the header this library is built with, so the version follows that
    // header.
    return PZ_API_VERSION;
}

// Logs the call and copies its arguments before it decides, so a refused script leaves its record
// too. The end of the script's path then picks the outcome: one of the refusals, each returning 0,
// or a new handle.
pz_handle pz_create2(const char* script_path, const char* const* search_folders, int32_t folder_count,
                     char* error_buf, int32_t error_buf_size) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_create2", 0, {folder_count, error_buf_size});
    // Copies at most one byte less than the array holds, so the zero at its end stays and a longer
    // path is cut. A later create overwrites this, and the array shows the latest script.
    std::strncpy(state.script, script_path, sizeof state.script - 1);
    // Keeps the full count, though only the first four folders are copied below.
    state.folderCount = folder_count;
    for (int32_t i = 0; i < folder_count && i < 4; ++i)
        std::strncpy(state.folders[i], search_folders[i], sizeof state.folders[i] - 1);
    // Reads the entry after the last folder, so the caller's array must have folder_count + 1
    // entries even when the count is 0.
    state.foldersEndWithNull = search_folders[folder_count] == nullptr;
    state.errorBufSize = error_buf_size;

    const std::string_view script(script_path);
    // Refuses without writing to error_buf, so the caller finds there whatever it put in
    // beforehand.
    if (endsWith(script, refuseEmpty)) return 0;
    if (endsWith(script, refuseFullBuffer)) {
        // Fills the buffer to its last byte with no terminating zero, so a caller must limit its
        // read by the size it passed.
        std::memset(error_buf, 'e', std::size_t(error_buf_size));
        return 0;
    }
    // An empty refuseContaining turns this check off. Otherwise the script is read from disk, and
    // what it contains decides, not its name. A file that can't be opened reads as empty text and
    // isn't refused here.
    if (state.refuseContaining[0]) {
        std::ifstream f(script_path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (text.find(state.refuseContaining) != std::string::npos) {
            // The message has a second line, so a caller that shows one line has to cut it.
            // snprintf ends the text with a zero even if it must shorten it.
            std::snprintf(error_buf, std::size_t(error_buf_size), "%s\nthe whole story, line two", refusalMessage);
            return 0;
        }
    }
    if (endsWith(script, refuseWithMessage)) {
        // The last byte of the buffer isn't written, so a message that fills the rest is
        // terminated only if the caller zeroed that byte.
        std::strncpy(error_buf, refusalMessage, std::size_t(error_buf_size) - 1);
        return 0;
    }
    return nextHandle++;
}

// Accepts every handle, also one that was never created or is already destroyed. A second destroy
// raises the count again and lists the handle twice, which lets a test notice it.
int32_t pz_destroy(pz_handle h) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_destroy", h);
    state.destroys++;
    if (nDestroyed < 64) destroyed[nDestroyed++] = h;
    return 0;
}

// The setters from here on log their arguments as given and keep no value: nothing is clamped, and
// no reading changes as a result. A test finds what was sent in the call log.
int32_t pz_set_throttle(pz_handle h, double throttle) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_set_throttle", h, {}, {throttle});
    return 0;
}
int32_t pz_set_ignition(pz_handle h, int32_t on) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_set_ignition", h, {on});
    return 0;
}
int32_t pz_set_starter(pz_handle h, int32_t on) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_set_starter", h, {on});
    return 0;
}
// In the log, on is ints[0], hold is ints[1] and rpm is nums[0].
int32_t pz_set_dyno(pz_handle h, int32_t on, int32_t hold, double rpm) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_set_dyno", h, {on, hold}, {rpm});
    return 0;
}
int32_t pz_set_gear(pz_handle h, int32_t gear) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_set_gear", h, {gear});
    return 0;
}
#ifndef FAKE_WITHOUT_SET_CLUTCH
// Built with FAKE_WITHOUT_SET_CLUTCH, the library lacks this export altogether, so a lookup by
// name fails instead of finding a function that does nothing.
int32_t pz_set_clutch(pz_handle h, double engagement) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_set_clutch", h, {}, {engagement});
    return 0;
}
#endif
int32_t pz_set_volume(pz_handle h, double volume) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_set_volume", h, {}, {volume});
    return 0;
}
int32_t pz_update(pz_handle h, double dt_seconds) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_update", h, {}, {dt_seconds});
    state.updates++;
    // Makes one update slow. The wait is cleared before the sleep, so the next update runs at full
    // speed unless a test sets it again. The lock is held throughout, so calls from other threads
    // wait as well.
    if (state.updateSleepSeconds > 0) {
        double s = state.updateSleepSeconds;
        state.updateSleepSeconds = 0;
        std::this_thread::sleep_for(std::chrono::duration<double>(s));
    }
    return 0;
}
int32_t pz_read_audio(pz_handle h, int16_t* samples, int32_t frames) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_read_audio", h, {frames});
    // A read after destroy is counted but still answered, so the test can report it instead of the
    // process ending.
    if (isDestroyed(h)) state.readsAfterDestroy++;
    // The samples rise by one from 100, so a lost, repeated or shifted frame shows in the values:
    // frame 5 holds 105.
    for (int32_t i = 0; i < frames; ++i) samples[i] = int16_t(100 + i);
    // The override changes only the number returned. The buffer is filled for all requested frames
    // even if the answer is smaller, zero or negative.
    return state.overrideAnswer ? state.answerFrames : frames;
}
int32_t pz_get_readings(pz_handle h, double* out, int32_t count) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_get_readings", h, {count});
    // Gives up to 15 values from state.engine, which a test fills in beforehand.
    fill(out, count, state.engine, 15);
    return 0;
}
int32_t pz_get_name(pz_handle h, char* buf, int32_t size) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_get_name", h, {size});
    // The name is empty. The size check keeps the zero from being written into a buffer with no
    // room.
    if (size > 0) buf[0] = 0;
    return 0;
}
int32_t pz_set_audio_param(pz_handle h, int32_t param, double value) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_set_audio_param", h, {param}, {value});
    return 0;
}
int32_t pz_get_audio_params(pz_handle h, double* out, int32_t count) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_get_audio_params", h, {count});
    // These ten values come from the state, so pz_set_audio_param has no effect on them.
    fill(out, count, state.audioParams, 10);
    return 0;
}
int32_t pz_set_simulation_frequency(pz_handle h, int32_t hz) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_set_simulation_frequency", h, {hz});
    // Keeps the first 32 requests in order. state.frequency isn't touched, so
    // pz_get_simulation_frequency goes on answering 10000 until a test changes it.
    if (state.nFrequencySets < 32) state.frequencySets[state.nFrequencySets++] = hz;
    return 0;
}
int32_t pz_get_simulation_frequency(pz_handle h) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_get_simulation_frequency", h);
    return state.frequency;
}
int32_t pz_set_simulation_speed(pz_handle h, double speed) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_set_simulation_speed", h, {}, {speed});
    return 0;
}
int32_t pz_set_fluid_steps(pz_handle h, int32_t steps) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_set_fluid_steps", h, {steps});
    return 0;
}
// Answers 0 whatever pz_set_fluid_steps was given.
int32_t pz_get_fluid_steps(pz_handle h) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_get_fluid_steps", h);
    return 0;
}
int32_t pz_set_target_latency(pz_handle h, double seconds) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_set_target_latency", h, {}, {seconds});
    return 0;
}

#ifdef FAKE_OPTIONAL
// Samples are interleaved, so the buffer must hold two per frame. The second channel is the first
// with its sign turned: frame 3 puts 1003 in samples[6] and -1003 in samples[7], which shows up
// swapped or mixed channels.
int32_t pz_read_audio_stereo(pz_handle h, int16_t* samples, int32_t frames) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_read_audio_stereo", h, {frames});
    if (isDestroyed(h)) state.readsAfterDestroy++;
    for (int32_t i = 0; i < frames; ++i) {
        samples[2 * i] = int16_t(1000 + i);
        samples[2 * i + 1] = int16_t(-(1000 + i));
    }
    return state.overrideAnswer ? state.answerFrames : frames;
}
int32_t pz_set_exhaust_sound(pz_handle h, int32_t recorded) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_set_exhaust_sound", h, {recorded});
    // Returns 5 for either argument, unlike the setters that return 0, so a test can tell whether
    // this answer is passed on.
    return 5;
}
int32_t pz_pipe_exhaust_count(pz_handle h) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_pipe_exhaust_count", h);
    // Starts at 2, and a test can change it through the state.
    return state.pipeExhausts;
}
#endif

#ifdef FAKE_EXT
int32_t pz_ext_features(pz_handle h) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_ext_features", h);
    // The answer is read from the state at each call, so a test that wants other features must set
    // them before the caller asks.
    return state.features;
}
int32_t pz_ext_set_nitrous(pz_handle h, int32_t on) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_ext_set_nitrous", h, {on});
    return 0;
}
int32_t pz_ext_set_timing_offset(pz_handle h, double degrees) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_ext_set_timing_offset", h, {}, {degrees});
    return 0;
}
int32_t pz_ext_set_boost_target(pz_handle h, double kpa) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_ext_set_boost_target", h, {}, {kpa});
    return 0;
}
int32_t pz_ext_set_fuel_enrichment(pz_handle h, double factor) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_ext_set_fuel_enrichment", h, {}, {factor});
    return 0;
}
// Leaves state.ext as it is: readings taken after a reset still show the values the test put
// there.
int32_t pz_ext_reset_damage(pz_handle h) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_ext_reset_damage", h);
    return 0;
}
int32_t pz_ext_get_readings(pz_handle h, double* out, int32_t count) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_ext_get_readings", h, {count});
    // Up to 32 values from state.ext; a larger count leaves the rest of the caller's array
    // unchanged.
    fill(out, count, state.ext, 32);
    return 0;
}
#endif

#ifdef FAKE_EXT_FUEL
// FAKE_EXT_FUEL guards this group apart from FAKE_EXT, so a build can have the functions above and
// lack these four.
int32_t pz_ext_set_fuel_supply(pz_handle h, double cap) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_ext_set_fuel_supply", h, {}, {cap});
    return 0;
}
int32_t pz_ext_set_knock_factor(pz_handle h, double factor) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_ext_set_knock_factor", h, {}, {factor});
    return 0;
}
int32_t pz_ext_add_damage(pz_handle h, double amount) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_ext_add_damage", h, {}, {amount});
    return 0;
}
// Dry pressure is logged as nums[0] and temperature as nums[1].
int32_t pz_ext_set_atmosphere(pz_handle h, double dry_pa, double kelvin) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_ext_set_atmosphere", h, {}, {dry_pa, kelvin});
    return 0;
}
#endif

#ifdef FAKE_DT
// Having these exports and having a drivetrain are separate matters: a test can set dtPresent to 0
// while the functions are still there to be found.
int32_t pz_dt_present(pz_handle h) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_present", h);
    return state.dtPresent;
}
int32_t pz_dt_gearbox_type(pz_handle h) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_gearbox_type", h);
    return state.gearboxType;
}
int32_t pz_dt_set_brake(pz_handle h, double brake) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_set_brake", h, {}, {brake});
    return 0;
}
int32_t pz_dt_set_line_lock(pz_handle h, int32_t on) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_set_line_lock", h, {on});
    return 0;
}
int32_t pz_dt_set_transbrake(pz_handle h, int32_t on) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_set_transbrake", h, {on});
    return 0;
}
// Logged under its own name, so a test can tell a request made here from one through pz_set_gear.
int32_t pz_dt_request_gear(pz_handle h, int32_t gear) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_request_gear", h, {gear});
    return 0;
}
// A shift is only logged. No gear is tracked, and state.dt changes only when a test writes to it.
int32_t pz_dt_shift_up(pz_handle h) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_shift_up", h);
    return 0;
}
int32_t pz_dt_shift_down(pz_handle h) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_shift_down", h);
    return 0;
}
int32_t pz_dt_set_auto_shift(pz_handle h, int32_t on) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_set_auto_shift", h, {on});
    return 0;
}
// The index goes to the integer list and the speed to the number list, so both sit at position 0
// of their own list.
int32_t pz_dt_set_shift_rpm(pz_handle h, int32_t index, double rpm) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_set_shift_rpm", h, {index}, {rpm});
    return 0;
}
int32_t pz_dt_set_launch_rpm(pz_handle h, double rpm) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_set_launch_rpm", h, {}, {rpm});
    return 0;
}
// Here out is an on/off flag, not an output array as in the functions that return readings.
int32_t pz_dt_set_parachute(pz_handle h, int32_t out) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_set_parachute", h, {out});
    return 0;
}
int32_t pz_dt_set_converter(pz_handle h, double stall_rpm, double torque_nm) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_set_converter", h, {}, {stall_rpm, torque_nm});
    return 0;
}
int32_t pz_dt_set_track_grip(pz_handle h, double grip) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_set_track_grip", h, {}, {grip});
    return 0;
}
int32_t pz_dt_set_tire_pressure(pz_handle h, double psi) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_set_tire_pressure", h, {}, {psi});
    return 0;
}
// Doesn't clear state.dt, so a test that needs fresh readings after a reset must set them itself.
int32_t pz_dt_reset_run(pz_handle h, double feet) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_reset_run", h, {}, {feet});
    return 0;
}
int32_t pz_dt_set_mass(pz_handle h, double kg, double rear_share) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_set_mass", h, {}, {kg, rear_share});
    return 0;
}
#endif

#if defined(FAKE_DT) && !defined(FAKE_DT_WITHOUT_READINGS)
// FAKE_DT_WITHOUT_READINGS removes this and the two setters after it while the rest of the
// drivetrain functions stay, which gives a library with only part of the group.
int32_t pz_dt_get_readings(pz_handle h, double* out, int32_t count) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_get_readings", h, {count});
    // Up to 54 values from state.dt, the longest of the reading arrays here.
    fill(out, count, state.dt, 54);
    return 0;
}
int32_t pz_dt_set_parachute_area(pz_handle h, double m2) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_set_parachute_area", h, {}, {m2});
    return 0;
}
int32_t pz_dt_set_rear_grip(pz_handle h, double factor) {
    const std::lock_guard<std::recursive_mutex> one(callMutex);
    rec("pz_dt_set_rear_grip", h, {}, {factor});
    return 0;
}
#endif

}  // extern "C"
