// The binding to pistara.so, the engine simulation library: loaded once from the program folder,
// its functions resolved by name, each simulator instance wrapped in a Sim with its own lock.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "pista/readings.h"

namespace pista {

struct Error {
    std::string msg;
    Error() = default;
    explicit Error(std::string m) : msg(std::move(m)) {}
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline constexpr const char* libraryFile = "pistara.so";

// psi to kPa, square feet to square metres.
inline constexpr double psiToKPa = 6.894757;
inline constexpr double sqFtToSqM = 0.09290304;

// Loads pistara.so from the program folder and resolves its functions. Only the first call does the
// work; every later call, from any thread, returns the first call's outcome.
Result<void> Load(const std::filesystem::path& programFolder);

// Whether a function of the library was resolved by the load.
bool Resolved(std::string_view name);
// The extension group (forced induction, nitrous, timing, fuel, damage) is present.
bool hasExt();
// The drivetrain group is present.
bool HasDrivetrainAPI();

// One simulator instance.
//
// Calls for one instance come from one thread at a time (the tick, or a lane's own thread), except the
// sound thread's audio read; the lock guards the handle between that read and Close.
struct Sim {
    std::uintptr_t h = 0;  // the library's handle; 0 once closed
    std::mutex mu;

    explicit Sim(std::uintptr_t handle) : h(handle) {}
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;
    ~Sim() { Close(); }

    // Frees the instance once; later calls on it do nothing and audio reads give 0.
    void Close();

    void SetThrottle(double throttle);  // 0..1
    void SetIgnition(bool on);
    void SetStarter(bool on);
    void SetDyno(bool on, bool hold, double rpm);
    void SetClutch(double engagement);  // 0 released .. 1 engaged
    void SetVolume(double volume);
    void Update(double seconds);
    Readings Read();
    void SetAudio(int param, double value);
    std::array<double, audioParamCount> Audio();
    void SetFluidSteps(double steps);  // truncated toward zero
    int SimulationFrequency();         // Hz
    void SetSimulationFrequency(int hz);

    // Fills the buffer with interleaved left and right samples, up to half its length in frames;
    // answers the frames delivered. Safe from the sound thread at any moment.
    int ReadAudioStereo(std::span<std::int16_t> samples);

    // Recorded exhaust on, or the exhaust built from the engine's pipes.
    int SetExhaustSound(bool recorded);
    int PipeExhausts();

    int Features();  // 1 blower, 2 turbocharger, 4 nitrous kit
    void SetNitrous(bool on);
    void SetTimingOffset(double degrees);
    void SetBoostTarget(double psi);
    void SetFuelEnrichment(double factor);  // 1 as built
    void ResetDamage();
    ExtReadings Ext();
    void SetFuelSupply(double kgPerSecond);  // 0: no limit
    void SetKnockFactor(double factor);      // 1 neutral
    void AddDamage(double amount);
    void SetAtmosphere(double dryAirPa, double kelvin);

    bool HasDrivetrain();
    int GearboxType();  // 0 manual, 1 automatic, 2 clutchless; -1 without the drivetrain group
    void RequestGear(int gear);  // -2 reverse, -1 neutral, 0 first, 1 second, ...
    void ShiftUp();
    void ShiftDown();
    void SetBrake(double brake);  // 0..1
    void SetLineLock(bool on);
    void SetTransbrake(bool on);
    void ResetRun(double feetBehindStage);
    void SetAutoShift(bool on);
    void SetShiftRPM(int index, double rpm);
    void SetLaunchRPM(double rpm);  // 0 for none
    void SetParachute(bool out);
    // False, without effect, when the library cannot take a parachute area.
    bool SetParachuteArea(double sqFt);
    void SetConverter(double stallRPM, double torqueNm);
    void SetTrackGrip(double grip);
    // The rear tyres' own grip factor (wet from the water box, 1 dry); false, without effect,
    // when the library has only the whole track's grip.
    bool SetRearGrip(double factor);
    void SetTirePressure(double psi);
    void SetMass(double kg, double rearShare);
    DrivetrainReadings Drivetrain();
};

// A new instance of the engine the script describes, the search folders looked in for its imports;
// fails with the library's message.
Result<std::unique_ptr<Sim>> New(const std::filesystem::path& script,
                                 std::span<const std::filesystem::path> searchFolders);

}  // namespace pista
