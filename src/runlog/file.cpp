// The run-log file format: writing, reading back (older files with fewer columns too), listing
// and naming.
#include "runlog/file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace runlog {

namespace fs = std::filesystem;

namespace {

constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The order is the file format: Encode writes its values and Decode reads them by position, and
// Decode skips this row unread. A new column therefore goes at the end, with its own size test in
// Decode.
constexpr const char* header[] = {"Time (s)",
                                  "RPM",
                                  "Speed (mph)",
                                  "Distance (ft)",
                                  "Gear",
                                  "Throttle (%)",
                                  "Boost (psi)",
                                  "Timing (deg)",
                                  "Fuel (%)",
                                  "Knock (%)",
                                  "Tire slip (%)",
                                  "Wheel speed (mph)",
                                  "TC timing pull (deg)",
                                  "TC throttle cut (%)",
                                  "Tire temp (F)",
                                  "Nitrous",
                                  "Body pitch (deg)",
                                  "Front tire height (in)",
                                  "Wheelie bar load (%)",
                                  "Water temp (F)",
                                  "Fuel left (gal)",
                                  "Fuel delivered (%)",
                                  "Oil pressure (psi)"};

// The marks in the file's order, with their names there.
struct markName {
  const char* name;
  double Marks::*field;
};
// Encode writes these names and Decode matches them exactly, so renaming one makes Decode pass
// over that mark in files already saved.
constexpr markName markNames[] = {{"Reaction time", &Marks::RT}, {"60 ft", &Marks::T60},
                                  {"330 ft", &Marks::T330},      {"1/8 mile", &Marks::T660},
                                  {"1/8 mile mph", &Marks::MPH660}, {"1000 ft", &Marks::T1000},
                                  {"1/4 mile", &Marks::T1320},   {"1/4 mile mph", &Marks::MPH1320}};

double fahrenheit(double c) { return c * 9 / 5 + 32; }
double celsius(double f) { return (f - 32) * 5 / 9; }

// Fixed decimals; a number that is not finite is written as 0 so the column stays numeric.
void num(std::string& out, double x, int decimals) {
  if (!std::isfinite(x)) x = 0;
  fmt::format_to(std::back_inserter(out), "{:.{}f}", x, decimals);
}

void field(std::string& out, std::string_view f) {
  // A leading blank or tab is quoted too, besides the characters that would break the record.
  // Inside quotes a quote is doubled, so 5" wheel is written as "5"" wheel".
  bool quote = f.find_first_of(",\"\r\n") != std::string_view::npos || (!f.empty() && (f[0] == ' ' || f[0] == '\t'));
  if (!quote) {
    out += f;
    return;
  }
  out += '"';
  for (char c : f) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void line(std::string& out, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (auto f : fields) {
    if (!first) out += ',';
    first = false;
    field(out, f);
  }
  out += "\r\n";
}

std::string text3(double x) {
  std::string s;
  num(s, x, 3);
  return s;
}

// The run's moment in its own zone, as calendar fields.
std::tm civil(time_point when, int zone) {
  // Shifting the moment by the zone first lets gmtime_r give local fields without asking which
  // zone the machine is in now.
  std::time_t t = std::chrono::system_clock::to_time_t(when) + zone;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

std::string rfc3339(time_point when, int zone) {
  std::tm tm = civil(when, zone);
  std::string s = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                              tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (zone == 0) return s + "Z";
  // The offset is written in whole minutes: -19800 seconds is 330 minutes, hence -05:30.
  int a = std::abs(zone) / 60;
  return s + fmt::format("{}{:02}:{:02}", zone < 0 ? '-' : '+', a / 60, a % 60);
}

// Reads exactly n digits from position at, and fails instead of running past the end. On failure
// out may hold a partial value or be untouched, so callers use it only after true.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Days since 1970-01-01 of a civil date (the proleptic Gregorian calendar).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day at the very end of a year. January and
  // February therefore belong to the year before.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is moved down first to land in the right
  // 400-year block: -1 gives block -1, not 0.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the shifted year is 1969: block 4, year 369 in it, day 306. That makes 4 *
  // 146097 + 135080 = 719468, and the result is 0.
  return era * 146097 + doe - 719468;
}

// An RFC 3339 moment and its offset; none when it does not read as one.
std::optional<std::pair<time_point, int>> parseRFC3339(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The length test must come before the first index: digits has only shown that four characters
  // exist.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return std::nullopt;
  // February allows 29 here; the leap-year test below turns it down in other years.
  static constexpr int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1 || d > monthDays[mo - 1] || h > 23 || mi > 59 || se > 59) return std::nullopt;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return std::nullopt;
  size_t i = 19;
  int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    size_t start = ++i;
    int64_t scale = 100'000'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Each digit adds its share of a second: .25 gives 200,000,000 + 50,000,000 nanoseconds.
      // After nine digits the scale has reached 0, so further ones are read but add nothing.
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      i++;
    }
    if (i == start) return std::nullopt;
  }
  int zone = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    i++;
  } else {
    int zh, zm;
    // Exactly six characters must be left, which is checked first because the indexes after it
    // rely on that. A text that ends without any offset fails here as well.
    if (i + 6 != s.size() || (s[i] != '+' && s[i] != '-') || !digits(s, i + 1, 2, zh) || s[i + 3] != ':' ||
        !digits(s, i + 4, 2, zm) || zh > 23 || zm > 59)
      return std::nullopt;
    zone = (zh * 3600 + zm * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  }
  if (i != s.size()) return std::nullopt;
  // The offset is taken away to reach UTC: 19:09 at -05:00 has a zone of -18000, so five hours are
  // added and it becomes 00:09 the next day.
  int64_t secs = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se - zone;
  // The clock counts nanoseconds: a moment before 1678 or after 2261 has no time_point.
  using std::chrono::seconds;
  // One second is kept free at each end of the range, so that adding the fraction below cannot
  // overflow.
  constexpr int64_t latest = std::chrono::duration_cast<seconds>(time_point::duration::max()).count() - 1;
  constexpr int64_t earliest = std::chrono::duration_cast<seconds>(time_point::duration::min()).count() + 1;
  if (secs > latest || secs < earliest) return std::nullopt;
  auto t = time_point(std::chrono::duration_cast<time_point::duration>(std::chrono::seconds(secs) +
                                                                        std::chrono::nanoseconds(nanos)));
  return std::pair{t, zone};
}

// A field as a number; anything else reads as 0.
double number(const std::string& f) {
  if (f.empty()) return 0;
  const char* b = f.c_str();
  char* end = nullptr;
  double v = std::strtod(b, &end);
  // strtod stops at the first character it can't use, so the end must be the end of the field:
  // 12abc reads as 0, not 12. Infinity and NaN, which strtod accepts as words, are turned down
  // too.
  if (end != b + f.size() || !std::isfinite(v)) return 0;
  return v;
}

// Comma-separated records, any number of fields each, quotes strict; CR LF ends a line as LF
// does, and empty lines give nothing.
Result<std::vector<std::vector<std::string>>> parseCSV(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  // The CR of each CR LF goes before any parsing, inside quoted fields as well, so a line break in
  // a quoted text comes back as LF alone. A CR without an LF after it stays.
  for (size_t i = 0; i < text.size(); i++)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) s += text[i];
  std::vector<std::vector<std::string>> rows;
  size_t i = 0, lineNo = 1;
  while (i < s.size()) {
    if (s[i] == '\n') {
      i++, lineNo++;
      continue;
    }
    std::vector<std::string> row;
    for (;;) {
      std::string f;
      if (i < s.size() && s[i] == '"') {
        // The opening line is remembered because a quoted field can span lines, and the error
        // should point at where the quote began.
        size_t from = lineNo;
        for (i++;; i++) {
          if (i >= s.size()) return vuveru::fail(fmt::format("line {}: a quoted field is not closed", from));
          if (s[i] == '"') {
            if (i + 1 < s.size() && s[i + 1] == '"') {
              f += '"';
              i++;
              continue;
            }
            i++;
            break;
          }
          if (s[i] == '\n') lineNo++;
          f += s[i];
        }
        // After the closing quote only a comma, a line end or the end of the text may follow;
        // "ab"c is an error.
        if (i < s.size() && s[i] != ',' && s[i] != '\n')
          return vuveru::fail(fmt::format("line {}: a quote inside a quoted field is not doubled", lineNo));
      } else {
        for (; i < s.size() && s[i] != ',' && s[i] != '\n'; i++) {
          if (s[i] == '"') return vuveru::fail(fmt::format("line {}: a quote inside a field that is not quoted", lineNo));
          f += s[i];
        }
      }
      row.push_back(std::move(f));
      // A comma promises another field, so a line ending in one gets an empty last field: "a,"
      // gives two.
      if (i < s.size() && s[i] == ',') {
        i++;
        continue;
      }
      // The last record may end with the text instead of a line break.
      if (i < s.size()) i++, lineNo++;
      break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Zero-padded fields, largest first, make the names sort by time as plain text, which List relies
// on. DisplayName reads this same layout back, so the two must change together.
std::string fileStem(time_point when, int zone) {
  std::tm tm = civil(when, zone);
  return fmt::format("{:04}-{:02}-{:02} {:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

// Asks for the offset at that moment, not today's, so daylight saving counts as it stood then.
int localZone(time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  return int(tm.tm_gmtoff);
}

}  // namespace

std::string SafeName(std::string_view carName) {
  std::string s(carName);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = ' ';
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  // The last loop takes dots and blanks together, since removing a dot can uncover a blank: "My
  // Car. ." becomes "My Car". A name of dots alone ends up empty and so becomes "car", never the
  // parent folder.
  size_t b = 0, e = s.size();
  while (b < e && space(s[b])) b++;
  while (e > b && space(s[e - 1])) e--;
  while (e > b && (s[e - 1] == '.' || s[e - 1] == ' ')) e--;
  s = s.substr(b, e - b);
  return s.empty() ? "car" : s;
}

std::string Encode(const Run& r) {
  // The byte order mark tells a spreadsheet that the text is UTF-8; Decode takes it off again.
  std::string out = "\xEF\xBB\xBF";
  out.reserve(r.Samples.size() * 160 + 4096);
  for (size_t i = 0; i < std::size(header); i++) {
    if (i > 0) out += ',';
    out += header[i];
  }
  out += "\r\n";
  for (const Sample& s : r.Samples) {
    // The decimals chosen here limit what a saved run gets back: time returns to the millisecond,
    // and a throttle of 0.7564 is written as 75.6 and returns as 0.756. AccelG and OilLow have no
    // column.
    auto n = [&](double x, int d) {
      num(out, x, d);
      out += ',';
    };
    n(s.T, 3);
    n(s.RPM, 0);
    n(s.MPH, 2);
    n(s.Feet, 2);
    out += GearWord(s.Gear);
    out += ',';
    n(s.Throttle * 100, 1);
    n(s.BoostPsi, 2);
    n(s.TimingDeg, 2);
    n(s.FuelPct, 2);
    n(s.Knock * 100, 1);
    n(s.Slip * 100, 1);
    n(s.WheelMph, 2);
    n(s.TCPullDeg, 2);
    n(s.TCCut * 100, 1);
    n(fahrenheit(s.TireTempC), 1);
    out += s.Nitrous ? "on," : "off,";
    n(s.PitchDeg, 2);
    n(s.FrontLiftIn, 1);
    n(s.BarLoad * 100, 1);
    n(fahrenheit(s.CoolantC), 1);
    n(s.FuelGal, 2);
    n(s.FuelSupply * 100, 1);
    // The last column goes through num directly, because n would add a comma and with it an extra
    // empty field.
    num(out, s.OilPsi, 1);
    out += "\r\n";
  }
  // The empty line sets the samples apart in a spreadsheet; parseCSV drops it. In the rows after
  // it the first field names the kind of row, which is how Decode tells them from samples.
  out += "\r\n";
  line(out, {"Info", "Car", r.Car});
  line(out, {"Info", "Tune", r.Tune});
  line(out, {"Info", "Kind", r.Kind});
  line(out, {"Info", "When", rfc3339(r.When, r.Zone)});
  // A mark of 0 was not reached and gets no row; on reading, the field simply keeps its default of
  // 0.
  for (const auto& m : markNames)
    if (r.Marks.*m.field != 0) line(out, {"Mark", m.name, text3(r.Marks.*m.field)});
  for (const Event& e : r.Events) line(out, {"Event", text3(e.T), e.Text});
  return out;
}

Result<fs::path> Save(const fs::path& runLogsDir, const Run& run) {
  // Works on a copy, so filling in a missing time does not change the caller's run.
  Run r = run;
  if (r.When == time_point{}) {
    r.When = std::chrono::time_point_cast<time_point::duration>(std::chrono::system_clock::now());
    r.Zone = localZone(r.When);
  }
  fs::path dir = runLogsDir / SafeName(r.Car);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return vuveru::fail("could not make the folder " + dir.string() + ": " + ec.message());
  std::string data = Encode(r);
  std::string stem = fileStem(r.When, r.Zone);
  // Never over an earlier run: a second pass within the same second takes the next free number.
  for (int n = 1; n < 1000; n++) {
    fs::path p = dir / (n == 1 ? stem + ".csv" : fmt::format("{}_{}.csv", stem, n));
    // The x makes opening fail if the file exists, so checking for a free name and taking it are
    // one step, and two writers can't both get it. The b keeps the CR LF bytes as encoded.
    std::FILE* f = std::fopen(p.c_str(), "wbx");
    if (!f) {
      if (errno == EEXIST) continue;
      return vuveru::fail("could not write " + p.string() + ": " + std::strerror(errno));
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // Closing flushes what is still buffered, so its failure counts as a failed write. fclose
    // stands first in the condition so that the file is closed even after a short write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
      // A partly written file is removed, or List would show it as a run.
      fs::remove(p, ec);
      return vuveru::fail("could not write " + p.string());
    }
    return p;
  }
  // Reached only when the plain name and the numbers 2 to 999 are all taken.
  return vuveru::fail("too many runs in " + dir.string() + " at " + stem);
}

Result<Run> Decode(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto rows = parseCSV(text);
  if (!rows) return std::unexpected(rows.error());
  Run r;
  bool first = true;
  for (const auto& f : *rows) {
    if (first) {
      first = false;
      continue;
    }
    // Empty lines are already gone; this drops a line holding just an empty quoted field.
    if (f.size() == 1 && f[0].empty()) continue;
    // A tagged row with fewer than three fields matches none of these branches and is dropped by
    // the column count below.
    if (f[0] == "Info" && f.size() >= 3) {
      if (f[1] == "Car") r.Car = f[2];
      else if (f[1] == "Tune") r.Tune = f[2];
      else if (f[1] == "Kind") r.Kind = f[2];
      else if (f[1] == "When") {
        auto w = parseRFC3339(f[2]);
        // An unreadable moment becomes the zero time, which Save takes as unknown and replaces
        // with the present.
        r.When = w ? w->first : time_point{};
        r.Zone = w ? w->second : 0;
      }
      continue;
    }
    if (f[0] == "Mark" && f.size() >= 3) {
      for (const auto& m : markNames)
        if (f[1] == m.name) r.Marks.*m.field = number(f[2]);
      continue;
    }
    if (f[0] == "Event" && f.size() >= 3) {
      r.Events.push_back({number(f[1]), f[2]});
      continue;
    }
    // Sixteen columns are the least a sample can have. Later columns are read only when the row is
    // long enough, and otherwise those fields keep their defaults.
    if (f.size() < 16) continue;
    Sample s;
    s.T = number(f[0]);
    s.RPM = number(f[1]);
    s.MPH = number(f[2]);
    s.Feet = number(f[3]);
    s.Gear = gearFromWord(f[4]);
    s.Throttle = number(f[5]) / 100;
    s.BoostPsi = number(f[6]);
    s.TimingDeg = number(f[7]);
    s.FuelPct = number(f[8]);
    s.Knock = number(f[9]) / 100;
    s.Slip = number(f[10]) / 100;
    s.WheelMph = number(f[11]);
    s.TCPullDeg = number(f[12]);
    s.TCCut = number(f[13]) / 100;
    s.TireTempC = celsius(number(f[14]));
    s.Nitrous = f[15] == "on";
    if (f.size() >= 22) {
      s.PitchDeg = number(f[16]);
      s.FrontLiftIn = number(f[17]);
      s.BarLoad = number(f[18]) / 100;
      s.CoolantC = celsius(number(f[19]));
      s.FuelGal = number(f[20]);
      s.FuelSupply = number(f[21]) / 100;
    }
    if (f.size() >= 23) {
      s.OilPsi = number(f[22]);
      // The limit is 7 psi per 1000 rpm: at 6000 rpm it is 42, so 40 psi counts as low and 45 does
      // not. A reading of 0 and engine speeds under 1500 rpm are not flagged.
      s.OilLow = s.OilPsi > 0 && s.OilPsi < 7 * s.RPM / 1000 && s.RPM >= 1500;
    }
    r.Samples.push_back(s);
  }
  return r;
}

Result<Run> Load(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return vuveru::fail("could not read " + path.string());
  std::stringstream ss;
  ss << in.rdbuf();
  // An empty file sets a failure flag on ss, not on in, so it passes this test and decodes to a
  // run with no samples.
  if (in.bad()) return vuveru::fail("could not read " + path.string());
  return Decode(ss.str());
}

Result<std::vector<fs::path>> List(const fs::path& runLogsDir, std::string_view carName) {
  fs::path dir = runLogsDir / SafeName(carName);
  std::vector<fs::path> out;
  std::error_code ec;
  // A folder that can't be examined also answers false here and gives an empty list.
  if (!fs::exists(dir, ec)) return out;
  fs::directory_iterator it(dir, ec);
  if (ec) return vuveru::fail("could not list " + dir.string() + ": " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return vuveru::fail("could not list " + dir.string() + ": " + ec.message());
    if (it->path().filename().string().ends_with(".csv")) out.push_back(it->path());
  }
  // Compares names, not file times: 2025-03-05 190901.csv comes before 2025-03-05 190900.csv. An
  // underscore sorts above a dot, so a second run of the same second precedes the first.
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.string() > b.string(); });
  return out;
}

std::string DisplayName(const fs::path& path) {
  std::string stem = path.stem().string();
  int y, mo, d, h, mi, se, n = 1;
  const std::string_view s = stem;
  // The length test comes first because the fixed positions after it are indexed directly. Days
  // are checked only against 31, whatever the month.
  bool ok = s.size() >= 17 && digits(s, 0, 4, y) && s[4] == '-' && digits(s, 5, 2, mo) && s[7] == '-' &&
            digits(s, 8, 2, d) && s[10] == ' ' && digits(s, 11, 2, h) && digits(s, 13, 2, mi) && digits(s, 15, 2, se) &&
            mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h <= 23 && mi <= 59 && se <= 60;
  // A later run of the same second carries its number after an underscore.
  if (ok && s.size() > 17)
    ok = s[17] == '_' && s.size() > 18 && s.size() <= 21 && digits(s, 18, s.size() - 18, n) && n >= 2;
  // The number after the underscore has one to three digits and starts at 2, as Save writes it; a
  // name ending in _1 is shown bare.
  if (!ok) return stem;
  // Hour 0 shows as 12 AM, 12 as 12 PM and 19 as 7 PM.
  int h12 = h % 12 == 0 ? 12 : h % 12;
  std::string out = fmt::format("{} {}, {} {}:{:02} {}", months[mo - 1], d, y, h12, mi, h < 12 ? "AM" : "PM");
  if (n >= 2) out += fmt::format(", run {}", n);
  return out;
}

}  // namespace runlog
