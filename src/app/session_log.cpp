/*
 * Turns each tick's readings into a line of CSV text and leaves the disk work to one background
 * thread. Callers format their lines and push them on a bounded queue; run takes the whole queue
 * at a time and alone touches the file. Opening a file and flushing it are also lines in that
 * queue, marked "open:" and "flush:", so they take effect in order with the rows around them.
 * start has to come before the first row, since lines met with no file open are discarded. One
 * mutex guards the queue and the flush counters.
 */
#include "app/session_log.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "app/version.h"

namespace fs = std::filesystem;

namespace app {

// formatRow writes its values by position in this same order, in groups of 15, 14, 10, 15 and 15,
// so a column added or moved here needs the same change there. fuel_pct is filled from Enrichment,
// and gas_pedal, clutch_pedal_in and brake from the tick.
const std::array<std::string_view, 69> sessionColumns = {
    "time_s",          "rpm",              "throttle",         "manifold_kpa",     "boost_psi",
    "torque_lbft",     "hp",               "speed_mph",        "gear",             "ignition",
    "starter",         "dyno",             "cpu_load_pct",     "sim_hz",           "latency_ms",
    "turbo_rpm",       "blower_rpm",       "wastegate_pct",    "compressor_out_psi", "back_pressure_psi",
    "pressure_ratio",  "compressor_eff",   "surge",            "blow_off",         "air_flow_kgs",
    "charge_temp_f",   "blower_drag_hp",   "knock",            "knock_count",      "misfires",
    "dead_cylinders",  "hydraulic_locks",  "damage_pct",       "nitrous_on",       "nitrous_gps",
    "nitrous_left_lb", "fuel_pct",         "timing_offset_deg", "gas_pedal",       "car_mph",
    "distance_ft",     "accel_g",          "wheel_mph",        "tire_slip",        "rear_load",
    "wheelspin",       "traction_used",    "axle_torque_nm",   "dt_gear",          "shifting",
    "gear_grind",      "overall_ratio",    "converter_slip",   "converter_mult",   "turbine_rpm",
    "input_rpm",       "clutch_slip_rpm",  "lockup",           "clutch_pedal_in",  "brake",
    "transbrake",      "line_lock",        "ignition_cut",     "run_timer_s",      "tire_temp_c",
    "clutch_temp_c",   "converter_temp_c", "wheelie",          "tire_radius_in",
};

namespace {

constexpr double lbFtPerNm = 0.7376, hpDivisor = 5252, mphPerKmh = 0.6214, lbPerKg = 2.2046;

// Longest file name ext4, NTFS and the rest accept, in bytes (UTF-16 units on NTFS are fewer).
constexpr size_t maxFileName = 255;

// Taking the byte as unsigned keeps the bytes of UTF-8 letters, 0x80 and up, clear of the control
// range, so accented names survive.
bool refusedInFileName(unsigned char c) {
  return c < 32 || std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Control characters would break a line of the CSV in two; they become spaces.
std::string oneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 0x7f) c = ' ';
  return out;
}

std::string columnLine() {
  std::string s;
  for (auto c : sessionColumns) {
    if (!s.empty()) s += ',';
    s += c;
  }
  return s;
}

}  // namespace

std::tm localNow() { return fmt::localtime(std::time(nullptr)); }

// The date leads, zero-padded from year to second, so sorting names as text sorts them by time;
// prune relies on this.
std::string sessionFileName(const std::tm& t, std::string_view carName) {
  std::string name = fmt::format("{:04}-{:02}-{:02} {:02}{:02}{:02} ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                                 t.tm_hour, t.tm_min, t.tm_sec);
  std::string car;
  for (char c : carName)
    if (!refusedInFileName(static_cast<unsigned char>(c))) car += c;
  // With a four-digit year the stamp takes 18 bytes and ".csv" 4, leaving 255 - 18 - 4 = 233 for
  // the car.
  size_t room = maxFileName - name.size() - 4;
  if (car.size() > room) {
    // car[cut] is the first byte dropped. If a two-byte letter sits at 232 and 233, byte 233 is a
    // continuation, so cut moves to 232 and the whole letter goes.
    size_t cut = room;
    // Back up to the start of a character so no UTF-8 sequence is split.
    while (cut > 0 && (static_cast<unsigned char>(car[cut]) & 0xC0) == 0x80) --cut;
    car.resize(cut);
  }
  return name + car + ".csv";
}

std::string headerTime(const std::tm& t) {
  static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Hour 0 becomes 12 AM, 12 stays 12 PM and 14 becomes 2 PM.
  int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
  return fmt::format("{} {}, {:04} {}:{:02}:{:02} {}", months[std::clamp(t.tm_mon, 0, 11)], t.tm_mday,
                     t.tm_year + 1900, hour, t.tm_min, t.tm_sec, t.tm_hour < 12 ? "AM" : "PM");
}

// fmt ignores the locale here, so a decimal comma can't split a field. Flags go through int to
// print as 0 or 1, and each group but the last ends in the comma that joins it to the next.
std::string formatRow(const LoggedTick& k, const LoggedReadings& r) {
  const auto& e = r.engine;
  const auto& x = r.ext;
  const auto& d = r.dt;
  // 400 Nm gives 295.0 lb-ft, and at 6000 rpm 295.04 * 6000 / 5252 = 337.1 hp.
  double torqueLbFt = e.DynoTorqueNm * lbFtPerNm;
  fmt::memory_buffer b;
  auto out = std::back_inserter(b);
  fmt::format_to(out, "{:.2f},{:.0f},{:.3f},{:.1f},{:.2f},{:.1f},{:.1f},{:.1f},{},{:d},{:d},{:d},{:.0f},{},{:.0f},",
                 k.seconds, e.RPM, e.Throttle, e.ManifoldKPa, x.BoostPsi, torqueLbFt, torqueLbFt * e.RPM / hpDivisor,
                 e.SpeedKmh * mphPerKmh, e.Gear, int(e.Ignition), int(e.Starter), int(e.Dyno), k.loadAverage * 100,
                 k.simHz, e.Latency * 1000);
  fmt::format_to(out, "{:.0f},{:.0f},{:.0f},{:.2f},{:.2f},{:.2f},{:.2f},{:.2f},{:.2f},{:.3f},{:.0f},{:.1f},{:.2f},{},",
                 x.TurboRPM, x.BlowerRPM, x.Wastegate * 100, x.CompressorOutPsi, x.BackPressurePsi, x.PressureRatio,
                 x.CompressorEff, x.Surge, x.BlowOff, x.AirFlowKgs, x.ChargeTempC * 9 / 5 + 32,
                 x.BlowerDragNm * lbFtPerNm * e.RPM / hpDivisor, x.Knock, x.KnockCount);
  fmt::format_to(out, "{},{},{},{:.1f},{:d},{:.1f},{:.2f},{:.0f},{:.1f},{:.2f},", x.Misfires, x.DeadCylinders,
                 x.HydraulicLocks, x.Damage * 100, int(x.NitrousOn), x.NitrousGps, x.NitrousLeftKg * lbPerKg,
                 x.Enrichment * 100, x.TimingOffset, k.gas);
  fmt::format_to(out, "{:.2f},{:.2f},{:.3f},{:.2f},{:.3f},{:.3f},{:d},{:.3f},{:.0f},{},{:d},{:d},{:.3f},{:.3f},{:.3f},",
                 d.SpeedMph, d.DistanceFt, d.AccelG, d.WheelMph, d.Slip, d.RearLoad, int(d.Wheelspin), d.TractionUsed,
                 d.AxleTorqueNm, d.Gear, int(d.Shifting), int(d.GearGrind), d.OverallRatio, d.ConverterSlip,
                 d.ConverterMult);
  fmt::format_to(out, "{:.0f},{:.0f},{:.0f},{:d},{:.3f},{:.2f},{:d},{:d},{:d},{:.3f},{:.1f},{:.1f},{:.1f},{:d},{:.2f}",
                 d.TurbineRPM, d.InputRPM, d.ClutchSlipRPM, int(d.Lockup), k.clutchPedal, k.brake, int(d.Transbrake),
                 int(d.LineLock), int(d.IgnitionCut), d.RunTimer, d.TireTempC, d.ClutchTempC, d.ConverterTempC,
                 int(d.Wheelie), d.TireRadiusIn);
  return fmt::to_string(b);
}

sessionLog::sessionLog(fs::path logsDir, LocalClock c)
    : dir(std::move(logsDir)), clock(std::move(c)), writer([this](std::stop_token st) { run(st); }) {}

// The stop request also wakes a waiting writer, which empties the queue before it ends; joining
// here keeps the members alive until then.
sessionLog::~sessionLog() {
  writer.request_stop();
  if (writer.joinable()) writer.join();
}

// A folder that can't be made is not reported: the later open fails and the lines are dropped.
std::unique_ptr<sessionLog> newSessionLog(const fs::path& logsDir, LocalClock clock) {
  std::error_code ec;
  fs::create_directories(logsDir, ec);
  return std::make_unique<sessionLog>(logsDir, std::move(clock));
}

void sessionLog::send(std::string line) {
  {
    std::lock_guard lk(mu);  // held only to push; the writer swaps the whole queue out at once
    if (ch.size() >= capacity) return;
    ch.push_back(std::move(line));
  }
  wake.notify_one();
}

// The leading "#" also keeps the text from being taken for an "open:" or "flush:" command.
void sessionLog::event(double seconds, std::string_view text) {
  send(fmt::format("# {:.2f} {}", seconds, oneLine(text)));
}

// The clock is read once, so the file name and the header show the same second. The header keeps
// characters the file name loses, such as slashes.
void sessionLog::start(std::string_view carName) {
  std::tm t = clock();
  send("open:" + sessionFileName(t, carName));
  send(fmt::format("# Vantory {}, {}, {}", gameVersion, oneLine(carName), headerTime(t)));
  send(columnLine());
}

// The gap comment goes ahead of its row. A count that jumps from 3 to 5 gives one comment, saying
// 5.
void sessionLog::row(const LoggedTick& tick, const LoggedReadings& r) {
  if (tick.audioGaps != reportedGaps) {
    event(tick.seconds, fmt::format("audio gap: the engine's sound ran dry ({} so far)", tick.audioGaps));
    reportedGaps = tick.audioGaps;
  }
  send(formatRow(tick, r));
}

// Runs just after an open, so the new file is among the 30 kept. Any file here named "20....csv"
// counts.
void sessionLog::prune() {
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    if (n.size() >= 6 && n.starts_with("20") && n.ends_with(".csv")) names.push_back(std::move(n));
  }
  std::sort(names.begin(), names.end());
  // Adding on the left avoids unsigned wraparound with fewer than 30 names; with 32, the oldest
  // two go.
  for (size_t k = 0; k + keepFiles < names.size(); ++k) fs::remove(dir / names[k], ec);
}

// The marker is pushed past the capacity check, so a full queue can't lose it. Each caller waits
// for its own number or a later one, and gets false on timeout.
bool sessionLog::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu);
  int64_t want = ++flushAsked;
  ch.push_back("flush:" + std::to_string(want));
  wake.notify_one();
  return flushed.wait_for(lk, timeout, [&] { return flushDone >= want; });
}

void sessionLog::run(std::stop_token stop) {
  using clk = std::chrono::steady_clock;
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::vector<char> buffer(bufferBytes);  // declared first: it must outlive the file set on it
  std::unique_ptr<std::FILE, Closer> file;
  auto nextFlush = clk::now() + std::chrono::seconds(1);
  for (;;) {
    std::deque<std::string> lines;
    {
      std::unique_lock lk(mu);
      wake.wait_until(lk, stop, nextFlush, [&] { return !ch.empty(); });
      // Swapping empties the queue at once, so senders have its full capacity back while the disk
      // is busy.
      lines.swap(ch);
    }
    for (auto& line : lines) {
      // Answered even with no file open, so the caller needn't wait out its timeout.
      if (line.starts_with("flush:")) {
        if (file) std::fflush(file.get());
        std::lock_guard lk(mu);
        flushDone = std::stoll(line.substr(6));
        flushed.notify_all();
        continue;
      }
      if (line.starts_with("open:")) {
        // Closing first also frees the shared buffer before the next file is set on it.
        file.reset();  // flushes and closes the previous car's file
        file.reset(std::fopen((dir / line.substr(5)).c_str(), "wb"));
        if (!file) continue;  // lines are dropped until an open succeeds
        // Must come before the first write to the file.
        std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());
        prune();
      } else if (file) {
        line += "\r\n";
        std::fwrite(line.data(), 1, line.size(), file.get());
      }
    }
    auto now = clk::now();
    // Quiet or busy, the file is flushed about once a second, which limits what a crash can lose.
    // After a stall the schedule restarts from now: due at 2 s but reached at 5 s, the next is at
    // 6 s, not 3.
    if (now >= nextFlush) {
      if (file) std::fflush(file.get());
      nextFlush += std::chrono::seconds(1);
      if (nextFlush <= now) nextFlush = now + std::chrono::seconds(1);
    }
    // Lines sent while the last batch was being written still get another pass before the thread
    // ends.
    if (stop.stop_requested()) {
      std::lock_guard lk(mu);
      if (ch.empty()) break;
    }
  }
}

}  // namespace app
