/*
 * Wraps the library's C functions for one simulator handle. New creates the handle and Sim owns it
 * until Close sets it to 0, after which setters do nothing and getters answer with defaults.
 * Functions a library may lack are called only when their slot is filled, tested through ext,
 * dtCall or a direct null check. Readings are fetched into arrays that already hold sensible
 * defaults and then go through the converters of readings.cpp. Only Close and ReadAudioStereo take
 * the lock.
 */
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "pista/exports.h"
#include "pista/pista.h"

namespace pista {

namespace {

constexpr int32_t errorBufferSize = 4096;

int32_t flag(bool on) { return on ? 1 : 0; }

const Exports& fn() { return exports(); }

// Extension calls need the group and, in case a library ships it incomplete, the function itself.
template <class F>
bool ext(F f) {
    return hasExt() && f != nullptr;
}

}  // namespace

Result<std::unique_ptr<Sim>> New(const std::filesystem::path& script,
                                 std::span<const std::filesystem::path> searchFolders) {
    // The table starts out with null slots, so creating an instance before a successful load would
    // call through a null pointer.
    if (!loaded()) return std::unexpected(Error("the engine simulation library is not loaded"));

    // Zero-filled, so a library that fails without writing a message leaves an empty text and the
    // general message below is used.
    std::vector<char> errorBuf(errorBufferSize, 0);
    const std::string scriptCopy = script.string();
    // The pointers passed to the library point into these strings. The vector has to be complete
    // before the first c_str is taken and has to live until pz_create2 returns.
    std::vector<std::string> folderCopies;
    folderCopies.reserve(searchFolders.size());
    for (const auto& f : searchFolders) folderCopies.push_back(f.string());
    std::vector<const char*> folders;
    folders.reserve(folderCopies.size() + 1);
    for (const auto& f : folderCopies) folders.push_back(f.c_str());
    // A null closes the list but is not counted: two folders give three pointers and a count of 2.
    folders.push_back(nullptr);
    const auto count = static_cast<int32_t>(
        std::min<std::size_t>(folderCopies.size(), std::numeric_limits<int32_t>::max()));

    const pz_handle h =
        fn().pz_create2(scriptCopy.c_str(), folders.data(), count, errorBuf.data(), errorBufferSize);
    if (h != 0) return std::make_unique<Sim>(h);

    // A message that fills the whole buffer without its terminator is taken whole.
    std::string msg(errorBuf.begin(), std::find(errorBuf.begin(), errorBuf.end(), '\0'));
    if (msg.empty()) msg = "the engine could not be loaded";
    return std::unexpected(Error(std::move(msg)));
}

// Clearing h under the lock makes a second Close, such as the destructor's after an explicit one,
// return early. An audio read running at the same time either finishes before the handle is freed
// or finds 0 and delivers nothing.
void Sim::Close() {
    std::lock_guard lock(mu);
    if (h == 0) return;
    if (fn().pz_destroy != nullptr) fn().pz_destroy(h);
    h = 0;
}

// Like the other setters, this tests h without the lock, relying on the rule that one thread at a
// time drives an instance, apart from the audio read.
void Sim::SetThrottle(double throttle) {
    if (h != 0) fn().pz_set_throttle(h, throttle);
}

void Sim::SetIgnition(bool on) {
    if (h != 0) fn().pz_set_ignition(h, flag(on));
}

void Sim::SetStarter(bool on) {
    if (h != 0) fn().pz_set_starter(h, flag(on));
}

void Sim::SetDyno(bool on, bool hold, double rpm) {
    if (h != 0) fn().pz_set_dyno(h, flag(on), flag(hold), rpm);
}

void Sim::SetClutch(double engagement) {
    if (h != 0) fn().pz_set_clutch(h, engagement);
}

void Sim::SetVolume(double volume) {
    if (h != 0) fn().pz_set_volume(h, volume);
}

void Sim::Update(double seconds) {
    if (h != 0) fn().pz_update(h, seconds);
}

// A closed instance leaves the array at zero, which gives the same result as a default Readings.
Readings Sim::Read() {
    std::array<double, engineReadingCount> raw{};
    if (h != 0) fn().pz_get_readings(h, raw.data(), engineReadingCount);
    return readingsFrom(raw);
}

void Sim::SetAudio(int param, double value) {
    if (h != 0) fn().pz_set_audio_param(h, param, value);
}

std::array<double, audioParamCount> Sim::Audio() {
    std::array<double, audioParamCount> params{};
    if (h != 0) fn().pz_get_audio_params(h, params.data(), audioParamCount);
    // These values do not pass through the converters of readings.cpp, so NaN and infinity are
    // replaced here.
    for (double& p : params) p = finiteOr0(p);
    return params;
}

// 3.7 asks for 3 steps, and NaN asks for 0.
void Sim::SetFluidSteps(double steps) {
    if (h != 0) fn().pz_set_fluid_steps(h, toInt(steps));
}

int Sim::SimulationFrequency() { return h != 0 ? fn().pz_get_simulation_frequency(h) : 0; }

void Sim::SetSimulationFrequency(int hz) {
    if (h != 0) fn().pz_set_simulation_frequency(h, hz);
}

int Sim::ReadAudioStereo(std::span<std::int16_t> samples) {
    // Taken against Close, which the car load may run while this thread is reading.
    std::lock_guard lock(mu);
    // Only whole frames count: 9 samples make 4 frames and the ninth is left alone. An empty or
    // one-sample buffer makes 0 frames and returns before the library is called.
    const auto frames = static_cast<int32_t>(
        std::min<std::size_t>(samples.size() / 2, std::numeric_limits<int32_t>::max()));
    if (h == 0 || frames == 0) return 0;

    int32_t got = 0;
    if (fn().pz_read_audio_stereo != nullptr) {
        got = fn().pz_read_audio_stereo(h, samples.data(), frames);
    } else {
        got = fn().pz_read_audio(h, samples.data(), frames);
        // Mono in the first half, widened in place from the back so no sample is overwritten
        // before it is copied.
        for (int32_t i = frames - 1; i >= 0; --i) {
            // With 3 frames, i = 2 writes samples 5 and 4, i = 1 writes 3 and 2, and i = 0 writes
            // 1 and 0. The full requested length is widened, even when fewer frames were
            // delivered.
            const std::int16_t s = samples[i];
            samples[2 * std::size_t(i) + 1] = s;
            samples[2 * std::size_t(i)] = s;
        }
    }
    // A negative answer becomes 0 and one above the request is held to frames, so the caller never
    // counts past its own buffer.
    return std::clamp(got, int32_t{0}, frames);
}

int Sim::SetExhaustSound(bool recorded) {
    if (h == 0 || fn().pz_set_exhaust_sound == nullptr) return 0;
    return fn().pz_set_exhaust_sound(h, flag(recorded));
}

int Sim::PipeExhausts() {
    if (h == 0 || fn().pz_pipe_exhaust_count == nullptr) return 0;
    return fn().pz_pipe_exhaust_count(h);
}

int Sim::Features() {
    if (h == 0 || !ext(fn().pz_ext_features)) return 0;
    return fn().pz_ext_features(h);
}

void Sim::SetNitrous(bool on) {
    if (h != 0 && ext(fn().pz_ext_set_nitrous)) fn().pz_ext_set_nitrous(h, flag(on));
}

void Sim::SetTimingOffset(double degrees) {
    if (h != 0 && ext(fn().pz_ext_set_timing_offset)) fn().pz_ext_set_timing_offset(h, degrees);
}

// Converted to kPa for the library: 10 psi is passed as about 68.9.
void Sim::SetBoostTarget(double psi) {
    if (h != 0 && ext(fn().pz_ext_set_boost_target)) fn().pz_ext_set_boost_target(h, psi * psiToKPa);
}

void Sim::SetFuelEnrichment(double factor) {
    if (h != 0 && ext(fn().pz_ext_set_fuel_enrichment)) fn().pz_ext_set_fuel_enrichment(h, factor);
}

void Sim::ResetDamage() {
    if (h != 0 && ext(fn().pz_ext_reset_damage)) fn().pz_ext_reset_damage(h);
}

// Without the extension group, or once closed, the result is all zeros except FuelSupply, which
// stays 1 so that the engine does not look starved of fuel.
ExtReadings Sim::Ext() {
    std::array<double, extReadingCount> raw{};
    raw[29] = 1;  // a full fuel supply unless the library says otherwise
    if (h != 0 && hasExt()) {
        // Only a library with the fuel supply control fills the fuel elements.
        const int32_t count =
            fn().pz_ext_set_fuel_supply != nullptr ? extReadingCount : extReadingCountBasic;
        fn().pz_ext_get_readings(h, raw.data(), count);
    }
    return extReadingsFrom(raw);
}

// This and the next three setters test their own slot and not the group, so they do not depend on
// pz_ext_get_readings being there.
void Sim::SetFuelSupply(double kgPerSecond) {
    if (h != 0 && fn().pz_ext_set_fuel_supply != nullptr) fn().pz_ext_set_fuel_supply(h, kgPerSecond);
}

void Sim::SetKnockFactor(double factor) {
    if (h != 0 && fn().pz_ext_set_knock_factor != nullptr) fn().pz_ext_set_knock_factor(h, factor);
}

void Sim::AddDamage(double amount) {
    if (h != 0 && fn().pz_ext_add_damage != nullptr) fn().pz_ext_add_damage(h, amount);
}

void Sim::SetAtmosphere(double dryAirPa, double kelvin) {
    if (h != 0 && fn().pz_ext_set_atmosphere != nullptr) fn().pz_ext_set_atmosphere(h, dryAirPa, kelvin);
}

// Asks about this instance, whereas HasDrivetrainAPI asks about the library. A missing function
// makes dtCall answer 0, which counts as no drivetrain.
bool Sim::HasDrivetrain() { return h != 0 && dtCall(fn().pz_dt_present, h) == 1; }

// -1 is kept for a library without the group; a closed instance gives 0, the same number as a
// manual gearbox.
int Sim::GearboxType() {
    if (!HasDrivetrainAPI()) return -1;
    return h != 0 ? dtCall(fn().pz_dt_gearbox_type, h) : 0;
}

// The answer of dtCall is dropped here and in the setters below, so a missing function passes
// silently. SetParachuteArea and SetRearGrip test the slot themselves because their callers need
// to know.
void Sim::RequestGear(int gear) {
    if (h != 0) dtCall(fn().pz_dt_request_gear, h, int32_t{gear});
}

void Sim::ShiftUp() {
    if (h != 0) dtCall(fn().pz_dt_shift_up, h);
}

void Sim::ShiftDown() {
    if (h != 0) dtCall(fn().pz_dt_shift_down, h);
}

void Sim::SetBrake(double brake) {
    if (h != 0) dtCall(fn().pz_dt_set_brake, h, brake);
}

void Sim::SetLineLock(bool on) {
    if (h != 0) dtCall(fn().pz_dt_set_line_lock, h, flag(on));
}

void Sim::SetTransbrake(bool on) {
    if (h != 0) dtCall(fn().pz_dt_set_transbrake, h, flag(on));
}

void Sim::ResetRun(double feetBehindStage) {
    if (h != 0) dtCall(fn().pz_dt_reset_run, h, feetBehindStage);
}

void Sim::SetAutoShift(bool on) {
    if (h != 0) dtCall(fn().pz_dt_set_auto_shift, h, flag(on));
}

void Sim::SetShiftRPM(int index, double rpm) {
    if (h != 0) dtCall(fn().pz_dt_set_shift_rpm, h, int32_t{index}, rpm);
}

void Sim::SetLaunchRPM(double rpm) {
    if (h != 0) dtCall(fn().pz_dt_set_launch_rpm, h, rpm);
}

void Sim::SetParachute(bool out) {
    if (h != 0) dtCall(fn().pz_dt_set_parachute, h, flag(out));
}

// True means that the call was made; the library's own answer is not looked at. 100 square feet
// are passed as about 9.29 square metres.
bool Sim::SetParachuteArea(double sqFt) {
    if (h == 0 || fn().pz_dt_set_parachute_area == nullptr) return false;
    fn().pz_dt_set_parachute_area(h, sqFt * sqFtToSqM);
    return true;
}

void Sim::SetConverter(double stallRPM, double torqueNm) {
    if (h != 0) dtCall(fn().pz_dt_set_converter, h, stallRPM, torqueNm);
}

void Sim::SetTrackGrip(double grip) {
    if (h != 0) dtCall(fn().pz_dt_set_track_grip, h, grip);
}

bool Sim::SetRearGrip(double factor) {
    if (h == 0 || fn().pz_dt_set_rear_grip == nullptr) return false;
    fn().pz_dt_set_rear_grip(h, factor);
    return true;
}

void Sim::SetTirePressure(double psi) {
    if (h != 0) dtCall(fn().pz_dt_set_tire_pressure, h, psi);
}

void Sim::SetMass(double kg, double rearShare) {
    if (h != 0) dtCall(fn().pz_dt_set_mass, h, kg, rearShare);
}

// Element 9 is the gear, where a plain 0 would mean first. The preset makes a closed instance or a
// library without the group read as neutral.
DrivetrainReadings Sim::Drivetrain() {
    std::array<double, drivetrainReadingCount> raw{};
    raw[9] = -1;  // neutral unless the library says otherwise
    if (h != 0 && HasDrivetrainAPI()) fn().pz_dt_get_readings(h, raw.data(), drivetrainReadingCount);
    return drivetrainReadingsFrom(raw);
}

}  // namespace pista
