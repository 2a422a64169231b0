#pragma once
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// The session log: one CSV file per car load in the logs folder, written by a background writer.
namespace app {

// What one session-log row takes of the simulator's readings of a tick. Field names follow the
// binding's reading records, so it fills each part field by field. The defaults are the empty
// readings of a library without the extension or drivetrain (gear -1: neutral).
struct LoggedReadings {
  struct Engine {
    double RPM = 0, ManifoldKPa = 0, DynoTorqueNm = 0, SpeedKmh = 0, Throttle = 0;
    int Gear = 0;
    double Latency = 0;  // seconds
    bool Ignition = false, Starter = false, Dyno = false;
  } engine;
  struct Ext {
    double BoostPsi = 0, CompressorOutPsi = 0, TurboRPM = 0, BlowerRPM = 0, Wastegate = 0, Knock = 0;
    int KnockCount = 0;
    double ChargeTempC = 0, BlowerDragNm = 0;
    bool NitrousOn = false;
    double NitrousGps = 0, NitrousLeftKg = 0, BlowOff = 0, Surge = 0, PressureRatio = 0, CompressorEff = 0,
           Damage = 0, BackPressurePsi = 0, AirFlowKgs = 0;
    int Misfires = 0, HydraulicLocks = 0, DeadCylinders = 0;
    double Enrichment = 0, TimingOffset = 0;
  } ext;
  struct Drivetrain {
    double SpeedMph = 0, DistanceFt = 0, AccelG = 0, WheelMph = 0, Slip = 0, RearLoad = 0, ConverterSlip = 0,
           TurbineRPM = 0, InputRPM = 0;
    int Gear = -1;
    bool Shifting = false;
    double ClutchSlipRPM = 0, RunTimer = 0, TireTempC = 0, ClutchTempC = 0, ConverterTempC = 0;
    bool Wheelie = false;
    double TractionUsed = 0, AxleTorqueNm = 0;
    bool IgnitionCut = false, Transbrake = false, LineLock = false, GearGrind = false;
    double OverallRatio = 0, TireRadiusIn = 0;
    bool Lockup = false, Wheelspin = false;
    double ConverterMult = 0;
  } dt;
};

// The tick's own values for a row.
struct LoggedTick {
  double seconds = 0;      // since start-up
  double brake = 0;        // the strip driving state's brake
  double clutchPedal = 0;  // the strip driving state's clutch pedal
  double loadAverage = 0;  // smoothed share of the tick's period the simulation step takes
  int simHz = 0;           // current simulation rate
  double gas = 0;          // keyboard gas 0..1
  int64_t audioGaps = 0;   // the sound output's running count of dry buffers
};

// The 69 columns of a row, in order.
extern const std::array<std::string_view, 69> sessionColumns;

// Local wall-clock time; the platform's clock in the game, a fixed one in tests.
using LocalClock = std::function<std::tm()>;
std::tm localNow();

// "2025-03-07 141503 BlueRed 2.csv": the load's time and the car's name without the characters
// file systems refuse, cut to a length every file system accepts.
std::string sessionFileName(const std::tm& t, std::string_view carName);
// "Mar 7, 2025 2:15:03 PM".
std::string headerTime(const std::tm& t);
// The row line for one tick (no line ending).
std::string formatRow(const LoggedTick& tick, const LoggedReadings& r);

struct sessionLog {
  static constexpr size_t capacity = 4096;
  static constexpr size_t bufferBytes = 65536;
  static constexpr size_t keepFiles = 30;

  const std::filesystem::path dir;

  sessionLog(std::filesystem::path logsDir, LocalClock clock);
  // The game never ends the writer; tests do, and get the last lines flushed.
  ~sessionLog();
  sessionLog(const sessionLog&) = delete;
  sessionLog& operator=(const sessionLog&) = delete;

  // Begins a new file for the car: the control line, the header and the column line.
  void start(std::string_view carName);
  // Never waits; a line that finds the queue full is dropped.
  void send(std::string line);
  // A comment line "# <seconds> <text>", from any thread.
  void event(double seconds, std::string_view text);
  // At most one gap comment and one row; the tick's thread only.
  void row(const LoggedTick& tick, const LoggedReadings& r);
  // Waits until every line sent so far is on the disk, at most the timeout (at quit).
  bool flush(std::chrono::milliseconds timeout);

 private:
  void run(std::stop_token stop);
  void prune();

  LocalClock clock;
  std::mutex mu;
  std::condition_variable_any wake;
  std::deque<std::string> ch;
  int64_t reportedGaps = 0;  // touched by row alone
  int64_t flushAsked = 0, flushDone = 0;
  std::condition_variable_any flushed;
  std::jthread writer;       // last: starts once everything above is ready
};

// Creates the logs folder and starts the writer.
std::unique_ptr<sessionLog> newSessionLog(const std::filesystem::path& logsDir, LocalClock clock = localNow);

}  // namespace app
