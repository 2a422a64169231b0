/*
 * Checks the text of a CSV session log at two levels. The pure helpers for the file name, header
 * time and data row are compared with literal strings and a golden row. The writer is then run in
 * a temporary folder under a frozen clock, so the name of the file it makes is known beforehand.
 * Most writer tests keep the log in an inner block and read the file after that block, once
 * destroying the log has put the buffered lines on disk; the last one reads while the log is still
 * open.
 */
#include "app/session_log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "../support/temp_dir.h"

namespace fs = std::filesystem;
using namespace app;

namespace {

// std::tm counts years from 1900 and months from 0, so March 2025 is stored as 125 and 2. The
// weekday and day of the year stay 0.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// The time is captured by copy and returned on each call, so two starts on one log get the same
// stamp.
LocalClock fixedClock(std::tm t) {
  return [t] { return t; };
}

// Lines of a CRLF file; fails the test on a bare line feed or a missing last CRLF.
std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find("\r\n", from);
    EXPECT_NE(end, std::string::npos) << "last line without CR LF";
    // EXPECT lets the function go on, so this break is needed: npos + 2 wraps round to 1, and the
    // loop would start over near the top of the text without end.
    if (end == std::string::npos) break;
    std::string line = text.substr(from, end - from);
    // The search stops at a full CR LF pair, so a lone CR or LF is still inside the line and is
    // caught here.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    out.push_back(line);
    from = end + 2;
  }
  return out;
}

// The readings behind the golden row in fixtures/row.golden.
LoggedReadings goldenReadings() {
  LoggedReadings r;
  // Some readings use other units than their columns: ChargeTempC of 45 goes under charge_temp_f,
  // where it is 113. The engine's Gear 3 and the drivetrain's Gear 2 differ so that swapped cells
  // show up; the three speeds differ for the same reason.
  r.engine = {.RPM = 6543.21, .ManifoldKPa = 98.76, .DynoTorqueNm = 600, .SpeedKmh = 100, .Throttle = 0.87654,
              .Gear = 3, .Latency = 0.0123, .Ignition = true, .Starter = false, .Dyno = true};
  r.ext = {.BoostPsi = 7.254, .CompressorOutPsi = 20.123, .TurboRPM = 85432.1, .BlowerRPM = 0, .Wastegate = 0.456,
           .Knock = 0.25, .KnockCount = 4, .ChargeTempC = 45, .BlowerDragNm = 10, .NitrousOn = true,
           .NitrousGps = 123.456, .NitrousLeftKg = 2.5, .BlowOff = 1, .Surge = 0, .PressureRatio = 2.3456,
           .CompressorEff = 0.7123, .Damage = 0.1234, .BackPressurePsi = 5.678, .AirFlowKgs = 0.4567, .Misfires = 2,
           .HydraulicLocks = 0, .DeadCylinders = 1, .Enrichment = 1.05, .TimingOffset = -2.5};
  r.dt = {.SpeedMph = 60.5, .DistanceFt = 330.25, .AccelG = 1.23456, .WheelMph = 65.432, .Slip = 0.0712,
          .RearLoad = 0.6543, .ConverterSlip = 0.0567, .TurbineRPM = 5432.4, .InputRPM = 5430.6, .Gear = 2,
          .Shifting = false, .ClutchSlipRPM = 0, .RunTimer = 4.5678, .TireTempC = 65.43, .ClutchTempC = 120.06,
          .ConverterTempC = -3.21, .Wheelie = true, .TractionUsed = 0.9876, .AxleTorqueNm = 3456.7,
          .IgnitionCut = false, .Transbrake = false, .LineLock = true, .GearGrind = true, .OverallRatio = 5.5951,
          .TireRadiusIn = 15.5, .Lockup = true, .Wheelspin = true, .ConverterMult = 1.234};
  return r;
}

LoggedTick goldenTick() {
  // The seconds come out with two decimals, 12.35. With audioGaps at 0 the first row written from
  // this tick brings no gap comment.
  return {.seconds = 12.3456, .brake = 0.5, .clutchPedal = 0.125, .loadAverage = 0.4567, .simHz = 10000, .gas = 0.3,
          .audioGaps = 0};
}

// Spelled out by hand instead of being joined from sessionColumns, so renaming or reordering a
// column there fails the file test. The cell numbers 25 and 48 used below count from 0 in this
// order.
const std::string columns =
    "time_s,rpm,throttle,manifold_kpa,boost_psi,torque_lbft,hp,speed_mph,gear,ignition,starter,dyno,cpu_load_pct,"
    "sim_hz,latency_ms,turbo_rpm,blower_rpm,wastegate_pct,compressor_out_psi,back_pressure_psi,pressure_ratio,"
    "compressor_eff,surge,blow_off,air_flow_kgs,charge_temp_f,blower_drag_hp,knock,knock_count,misfires,"
    "dead_cylinders,hydraulic_locks,damage_pct,nitrous_on,nitrous_gps,nitrous_left_lb,fuel_pct,timing_offset_deg,"
    "gas_pedal,car_mph,distance_ft,accel_g,wheel_mph,tire_slip,rear_load,wheelspin,traction_used,axle_torque_nm,"
    "dt_gear,shifting,gear_grind,overall_ratio,converter_slip,converter_mult,turbine_rpm,input_rpm,clutch_slip_rpm,"
    "lockup,clutch_pedal_in,brake,transbrake,line_lock,ignition_cut,run_timer_s,tire_temp_c,clutch_temp_c,"
    "converter_temp_c,wheelie,tire_radius_in";

}  // namespace

TEST(SessionLog, FileNames) {
  std::tm t = at(2025, 3, 7, 14, 15, 3);
  // Forbidden and control characters are dropped, not replaced. A name made of nothing else leaves
  // the stamp, its space and the extension; letters outside ASCII stay.
  struct Case {
    std::string car, want;
  } cases[] = {
      {"Blue/Red: 2?", "2025-03-07 141503 BlueRed 2.csv"},
      {"\\/:*?\"<>|\n\t", "2025-03-07 141503 .csv"},
      {"Škoda 130 RS", "2025-03-07 141503 Škoda 130 RS.csv"},
      {"Line\r\nBreak", "2025-03-07 141503 LineBreak.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(sessionFileName(t, c.car), c.want) << c.car;
  EXPECT_EQ(sessionFileName(at(1999, 12, 31, 0, 5, 9), "X"), "1999-12-31 000509 X.csv");

  // Too long for a file system: cut to 255 bytes, never inside a character.
  std::string ascii = sessionFileName(t, std::string(400, 'a'));
  // The stamp with its space takes 18 bytes and ".csv" takes 4, which leaves 233 for the car.
  EXPECT_EQ(ascii.size(), 255u);
  EXPECT_TRUE(ascii.ends_with("aaa.csv"));
  std::string wide;
  // Each of these letters is two bytes in UTF-8. 233 is odd, so 116 letters fit and the name ends
  // up at 254 bytes, hence the looser bounds below.
  for (int k = 0; k < 200; ++k) wide += "é";
  std::string cut = sessionFileName(t, wide);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_GE(cut.size(), 254u);
  std::string car = cut.substr(18, cut.size() - 18 - 4);
  EXPECT_EQ(car.size() % 2, 0u);
  EXPECT_EQ(car, wide.substr(0, car.size()));
}

TEST(SessionLog, HeaderTimes) {
  // On the 12-hour clock, hour 0 is 12 AM and hour 12 is 12 PM. Day and hour carry no leading
  // zero, minutes and seconds do.
  EXPECT_EQ(headerTime(at(2025, 3, 7, 14, 15, 3)), "Mar 7, 2025 2:15:03 PM");
  EXPECT_EQ(headerTime(at(2024, 1, 1, 0, 5, 9)), "Jan 1, 2024 12:05:09 AM");
  EXPECT_EQ(headerTime(at(1999, 12, 31, 12, 0, 0)), "Dec 31, 1999 12:00:00 PM");
  EXPECT_EQ(headerTime(at(2030, 9, 30, 11, 59, 59)), "Sep 30, 2030 11:59:59 AM");
}

TEST(SessionLog, RowMatchesGolden) {
  std::string golden = readFile(fs::path(VANTORY_FIXTURES) / "row.golden");
  // Stops the test here if the fixture is missing or empty, since pop_back on an empty string is
  // undefined.
  ASSERT_FALSE(golden.empty());
  golden.pop_back();  // the fixture's own line feed
  EXPECT_EQ(formatRow(goldenTick(), goldenReadings()), golden);

  // A library without the extension and drivetrain: zeros, and neutral (-1) as the drivetrain gear.
  std::string empty = formatRow({}, {});
  std::vector<std::string> cells;
  for (size_t from = 0;;) {
    size_t comma = empty.find(',', from);
    // For the last cell comma is npos, and substr clamps the huge count to the rest of the row, so
    // the cell is stored before the loop ends.
    cells.push_back(empty.substr(from, comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  ASSERT_EQ(cells.size(), sessionColumns.size());
  EXPECT_EQ(cells[48], "-1");  // dt_gear
  EXPECT_EQ(cells[25], "32");  // charge_temp_f of 0 C
  for (size_t k = 0; k < cells.size(); ++k)
    if (k != 48 && k != 25) {
      // Accepts zeros of any precision, such as 0 or 0.00, but not a minus sign.
      EXPECT_EQ(cells[k].find_first_not_of("0."), std::string::npos) << sessionColumns[k];
    }
}

TEST(SessionLog, WritesTheFileForACarLoad) {
  TempDir t;
  // Two levels deep, so the log has to create the parent folder as well.
  fs::path logs = t.path / "data" / "logs";
  {
    auto log = newSessionLog(logs, fixedClock(at(2025, 3, 7, 14, 15, 3)));
    ASSERT_TRUE(fs::is_directory(logs));
    log->event(0.5, "before any file");  // nothing is open yet: dropped
    log->start("Blue/Red: 2?");
    // CR and LF each become a space, which gives the two spaces in the expected line; the commas
    // stay.
    log->event(1.5, "car load failed: line 3\r\nbad,1,2");
    LoggedTick tick = goldenTick();
    log->row(tick, goldenReadings());
    // audioGaps is a running total. A comment is written ahead of the row when it has risen since
    // the previous row, and it quotes the total, not the increase.
    tick.audioGaps = 2;
    log->row(tick, goldenReadings());
    log->row(tick, goldenReadings());  // no new gap: no comment
    tick.audioGaps = 3;
    tick.seconds = 20;
    log->row(tick, goldenReadings());
  }
  std::string golden = readFile(fs::path(VANTORY_FIXTURES) / "row.golden");
  golden.pop_back();
  std::string later = golden;
  // Swaps the five characters of 12.35 for the new time; the other cells must not change with it.
  later.replace(0, 5, "20.00");
  ASSERT_TRUE(fs::exists(logs / "2025-03-07 141503 BlueRed 2.csv"));
  EXPECT_EQ(crlfLines(readFile(logs / "2025-03-07 141503 BlueRed 2.csv")),
            (std::vector<std::string>{
                "# Vantory 0.25.2, Blue/Red: 2?, Mar 7, 2025 2:15:03 PM",
                columns,
                "# 1.50 car load failed: line 3  bad,1,2",
                golden,
                "# 12.35 audio gap: the engine's sound ran dry (2 so far)",
                golden,
                golden,
                "# 20.00 audio gap: the engine's sound ran dry (3 so far)",
                later,
            }));
}

TEST(SessionLog, ControlCharactersInTheCarNameStayOnOneLine) {
  TempDir t;
  {
    auto log = newSessionLog(t.path, fixedClock(at(2025, 3, 7, 14, 15, 3)));
    log->start("Evil\r\n1,2,3\nCar");
  }
  // The file name loses the control characters, while the header line turns each into a space.
  // Otherwise the car's name could add lines of its own that look like data.
  auto lines = crlfLines(readFile(t.path / "2025-03-07 141503 Evil1,2,3Car.csv"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "# Vantory 0.25.2, Evil  1,2,3 Car, Mar 7, 2025 2:15:03 PM");
}

TEST(SessionLog, ReloadInTheSameSecondEmptiesTheFile) {
  TempDir t;
  {
    auto log = newSessionLog(t.path, fixedClock(at(2025, 3, 7, 14, 15, 3)));
    log->start("Car");
    log->event(1, "first load");
    // The frozen clock and the same car give the same file name, so this start truncates the first
    // file; the header, the columns and the second event remain.
    log->start("Car");
    log->event(2, "second load");
  }
  auto lines = crlfLines(readFile(t.path / "2025-03-07 141503 Car.csv"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "# 2.00 second load");
}

TEST(SessionLog, FailedOpenDropsLinesUntilTheNextOpen) {
  TempDir t;
  // A folder in the way of the file makes its creation fail.
  fs::create_directories(t.path / "2025-03-07 141503 Lost.csv" / "in the way");
  {
    auto log = newSessionLog(t.path, fixedClock(at(2025, 3, 7, 14, 15, 3)));
    log->start("Lost");
    log->event(1, "dropped");
    log->start("Kept");
    log->event(2, "kept");
  }
  EXPECT_TRUE(fs::is_directory(t.path / "2025-03-07 141503 Lost.csv" / "in the way"));
  auto lines = crlfLines(readFile(t.path / "2025-03-07 141503 Kept.csv"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "# 2.00 kept");
}

TEST(SessionLog, KeepsTheThirtyNewest) {
  TempDir t;
  std::vector<std::string> old;
  // Thirty old logs and the new one make 31, so just the oldest, January 1, has to go.
  for (int day = 1; day <= 30; ++day) {
    old.push_back(fmt::format("2024-01-{:02} 120000 Old.csv", day));
    writeFile(t.path / old.back(), "x");
  }
  // None of these has the form of a log name: wrong extension, no dashes in the date, or capitals
  // in the extension. They must survive and also not count towards the thirty, or more old logs
  // would be deleted.
  for (const char* other : {"notes.txt", "19991231 old.csv", "crash.txt", "2024-01-01 stall.txt", "20.CSV"})
    writeFile(t.path / other, "keep");
  {
    auto log = newSessionLog(t.path, fixedClock(at(2025, 3, 7, 14, 15, 3)));
    log->start("New");
  }
  EXPECT_FALSE(fs::exists(t.path / old[0]));
  for (size_t k = 1; k < old.size(); ++k) EXPECT_TRUE(fs::exists(t.path / old[k])) << old[k];
  EXPECT_TRUE(fs::exists(t.path / "2025-03-07 141503 New.csv"));
  for (const char* other : {"notes.txt", "19991231 old.csv", "crash.txt", "2024-01-01 stall.txt", "20.CSV"})
    EXPECT_TRUE(fs::exists(t.path / other)) << other;
}

TEST(SessionLog, FileGrowsWithinASecondAndAHalfWhileOpen) {
  TempDir t;
  auto log = newSessionLog(t.path, fixedClock(at(2025, 3, 7, 14, 15, 3)));
  log->start("Car");
  fs::path file = t.path / "2025-03-07 141503 Car.csv";
  // The writer holds lines in its buffer until its once-a-second flush.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  std::error_code ec;
  // The error_code overload doesn't throw, so a file that isn't there yet counts as empty and the
  // wait goes on.
  auto empty = [&] {
    auto size = fs::file_size(file, ec);
    return ec || size == 0;
  };
  while (std::chrono::steady_clock::now() < deadline && empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string text = readFile(file);
  EXPECT_TRUE(text.starts_with("# Vantory 0.25.2, Car, ")) << text;
  // The header and the column line have to be in the file together as soon as it is seen to hold
  // anything.
  EXPECT_TRUE(text.ends_with(columns + "\r\n"));
}
