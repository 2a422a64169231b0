// The replay file: its name, its text and its reader. What is read back is a stranger's as much as
// the player's (replays are passed around), so every number and index is checked where it enters.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

#include "app/replay.h"
#include "racing/number.h"
#include "vuveru/file_replace.h"
#include "vuveru/json_writer.h"

namespace app {

namespace {

// No value may break its line.
std::string oneLine(std::string_view v) {
  std::string s(v);
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

std::string carLine(const vuveru::CarSpec& car) { return vuveru::WriteJSON(vuveru::CarJSON(car), 0); }

// Returns null both for broken JSON and for JSON that isn't a car. parseReplay then leaves the car
// unset: without the player's car the file is refused, without the other's only that lane is
// missing from the playback.
std::shared_ptr<const vuveru::CarSpec> readCar(std::string_view json) {
  auto j = vuveru::ReadJSON(json);
  if (!j) return nullptr;
  auto car = std::make_shared<vuveru::CarSpec>();
  if (!vuveru::DecodeCar(*j, *car)) return nullptr;
  return car;
}

// Empty fields are kept so that positions hold: "1,,3" gives three fields, and "1," gives two, the
// second empty. The views point into the caller's text and must not outlive it.
std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t i = s.find(',');
    out.push_back(s.substr(0, i));
    if (i == std::string_view::npos) return out;
    s.remove_prefix(i + 1);
  }
}

}  // namespace

Clock::time_point replay::readyAt(Clock::time_point now) const {
  // Being over 3,999,999,999 ns means that exactly four seconds is already enough.
  return now - started > std::chrono::nanoseconds(3'999'999'999) ? now : Clock::time_point{};
}

// The fields are zero-padded and run from year to second, so comparing two names as text compares
// their local times. listReplays sorts by name on that ground.
std::string replayName(int64_t unixNs) {
  std::tm tm = fmt::localtime(std::time_t(unixNs / 1'000'000'000));
  return fmt::format("{:04}-{:02}-{:02} {:02}{:02}{:02}.txt", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

bool isReplayName(std::string_view name) {
  constexpr std::string_view form = "dddd-dd-dd dddddd.txt";
  // With the lengths equal, the loop below can index the name by the form's positions.
  if (name.size() != form.size()) return false;
  // Only the shape is checked, so "9999-99-99 999999.txt" passes too. The cast is needed because
  // isdigit is undefined for negative char values.
  for (size_t i = 0; i < form.size(); i++)
    if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != form[i]) return false;
  return true;
}

// Writes the key lines first and the rows after them. parseReplay reads in one go and needs the
// other lane's offset before the first row, so that order must stay.
std::string replayText(const replayFile& f) {
  std::string s = "# Vantory race replay. Records, Race replays plays it.\r\n";
  // A timeslip or name with a line break would otherwise spill onto a new line, which the reader
  // could take for a key or a row of its own.
  auto put = [&s](std::string_view key, std::string_view value) {
    s += fmt::format("{}={}\r\n", key, oneLine(value));
  };
  put("title", f.title);
  put("date", f.date);
  put("tree", fmt::format("{}", f.tree));
  put("track", fmt::format("{}", f.track));
  put("rt", fmt::format("{:.4f}", f.rtn));
  put("et", fmt::format("{:.4f}", f.et));
  put("mph", fmt::format("{:.2f}", f.mph));
  put("red", f.red ? "true" : "false");
  put("slip", f.slip);
  if (!f.result.empty()) {
    put("result", f.result);
    put("resultat", fmt::format("{:.3f}", f.resultAt));
  }
  if (f.mySpec) put("myspec", carLine(*f.mySpec));
  if (f.oppKind > 0) {
    put("oppname", f.oppName);
    put("oppkind", fmt::format("{}", f.oppKind));
    put("oppoffset", fmt::format("{:.4f}", f.oppOffset));
    put("opprt", fmt::format("{:.4f}", f.oppRtn));
    put("oppet", fmt::format("{:.4f}", f.oppET));
    put("oppmph", fmt::format("{:.2f}", f.oppMph));
    if (f.oppSpec) put("oppspec", carLine(*f.oppSpec));
  }
  s += "# seconds from your green; your car: feet, mph, rpm, throttle; the other lane: the same\r\n";
  for (size_t i = 0; i < f.my.size(); i++) {
    const racing::ghostRow& m = f.my[i];
    // Each row has nine fields even when the other lane is empty, since the reader skips shorter
    // ones; missing rows are written as zeros. The other lane's own time isn't written, as the
    // reader works it out from the player's time and the offset.
    const racing::ghostRow o = i < f.opp.size() ? f.opp[i] : racing::ghostRow{};
    s += fmt::format("{:.4f},{:.2f},{:.2f},{:.0f},{:.3f},{:.2f},{:.2f},{:.0f},{:.3f}\r\n", m.t, m.ft, m.mph, m.rpm,
                     m.thr, o.ft, o.mph, o.rpm, o.thr);
  }
  return s;
}

// Lenient about details, strict about the whole: unknown keys and short rows are skipped and a bad
// number keeps its default, but an index out of range, too few rows or no car for the player
// refuses the file.
std::expected<replayFile, std::string> parseReplay(std::string_view text) {
  replayFile f;
  // An index keeps its default unless the file gives a number; one the game has no meaning for
  // refuses the file.
  auto index = [](std::string_view value, int top, int& out) -> bool {
    auto x = racing::finiteNumber(value);
    if (!x) return true;
    // The range is checked before the cast, because turning a double too large for an int into one
    // is undefined. With a top of 2, "1.9" gives 1, "-0.5" gives 0, and "3" refuses the file.
    const double whole = std::trunc(*x);
    if (whole < 0 || whole > top) return false;
    out = int(whole);
    return true;
  };
  size_t at = 0;
  // After a last line without a line feed, at is set to one past the size, which ends the loop. If
  // the text ends in a line feed, at equals the size and one empty line is read and skipped.
  while (at <= text.size()) {
    const size_t lf = text.find('\n', at);
    std::string_view line = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    at = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const size_t eq = line.find('=');
    // A comma before the equals sign means the line isn't a key, while commas after it belong to
    // the value, as in a title of several parts.
    if (eq != std::string_view::npos && line.substr(0, eq).find(',') == std::string_view::npos) {
      const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
      // A value that isn't a finite number leaves the field as it was.
      auto number = [&](double& out) { out = racing::finiteNumber(value).value_or(out); };
      if (key == "et") number(f.et);
      else if (key == "rt") number(f.rtn);
      else if (key == "mph") number(f.mph);
      else if (key == "oppet") number(f.oppET);
      else if (key == "opprt") number(f.oppRtn);
      else if (key == "oppmph") number(f.oppMph);
      else if (key == "resultat") number(f.resultAt);
      else if (key == "oppoffset") number(f.oppOffset);
      else if ((key == "tree" && !index(value, 1, f.tree)) || (key == "track" && !index(value, 2, f.track)) ||
               (key == "oppkind" && !index(value, 2, f.oppKind)))
        return std::unexpected(fmt::format("bad {}", key));
      else if (key == "red") f.red = value == "true";
      else if (key == "date") f.date = value;
      else if (key == "slip") f.slip = value;
      else if (key == "title") f.title = value;
      else if (key == "result") f.result = value;
      else if (key == "oppname") f.oppName = value;
      else if (key == "myspec") { if (auto c = readCar(value)) f.mySpec = c; }
      else if (key == "oppspec") { if (auto c = readCar(value)) f.oppSpec = c; }
      continue;
    }
    const auto parts = fields(line);
    // Fields beyond the ninth are ignored. A field that isn't a finite number becomes 0 and the
    // row is still kept, so the two lanes stay equal in length.
    if (parts.size() < 9) continue;
    double v[9];
    for (size_t i = 0; i < 9; i++) v[i] = racing::finiteNumber(parts[i]).value_or(0);
    f.my.push_back({v[0], v[1], v[2], v[3], v[4]});
    // Brings the other lane onto its own green: a row at 3.0 with an offset of 1.5 is 1.5 for that
    // lane.
    f.opp.push_back({v[0] - f.oppOffset, v[5], v[6], v[7], v[8]});
  }
  // Playback reads the player's car and the first and last rows without asking whether they exist,
  // so this check must come before it.
  if (f.my.size() < racing::ghostMinRows || !f.mySpec) return std::unexpected(std::string("not a replay file"));
  return f;
}

std::vector<std::filesystem::path> listReplays(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  // A folder that doesn't exist sets ec at once and gives an empty list; an error while stepping
  // ends the walk with what was found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".txt" && it->is_regular_file(ec)) out.push_back(it->path());
  // Descending by name, which for names from replayName is newest first. The pruning in saveReplay
  // relies on this order to delete from the old end; other ".txt" files are sorted in among them.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.filename() > b.filename(); });
  return out;
}

std::expected<replayFile, std::string> loadReplay(const std::filesystem::path& path) {
  auto text = vuveru::ReadWholeFile(path);
  if (!text) return std::unexpected("cannot read " + path.filename().string());
  auto f = parseReplay(*text);
  if (!f) return f;
  f->path = path;
  // The menu uses the title as its label, so a file without one goes by its file name.
  if (f->title.empty()) f->title = path.filename().string();
  return f;
}

}  // namespace app
