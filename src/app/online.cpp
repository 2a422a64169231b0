// Cloud backup: the online settings, the backup that every career save arms, the backup timer,
// the spoken status of backups, the Online menu and registration.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "app/app.h"
#include "app/files.h"
#include "career/prices.h"
#include "ecu/tune_file.h"
#include "online/archive.h"
#include "online/update.h"
#include "vuveru/car_file.h"
#include "vuveru/file_replace.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// The wait runs from the first save after a quiet spell, since onlineWant leaves a time already
// set alone. Saves at 0, 5 and 15 seconds share one backup, due at 20.
constexpr auto armDelay = std::chrono::seconds(20);
constexpr auto retryDelay = std::chrono::minutes(5);
// The due time is looked at on these beats, so a backup can start up to a beat late.
constexpr auto beat = std::chrono::seconds(5);
// The public page of the boards, for the players who like to read them on the web.
constexpr std::string_view leaderboardPage = "vantory.net/leaderboards";

// The cast matters: tolower is undefined for negative values, and plain char can be negative for
// bytes above 127.
std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The size test must come first, or the unsigned subtraction would wrap and substr would throw.
bool endsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// The regular files under the folder, each folder's entries in name order, depth first. Links are
// neither followed nor packed.
void lexicalWalk(const fs::path& folder, std::vector<fs::path>& out) {
  // With an error code instead of exceptions, a missing or unreadable folder simply adds nothing.
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  // The system lists a folder in no promised order; sorting gives the same files the same order in
  // each backup.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
  for (const auto& e : entries) {
    // This looks at the link itself, not its target, so a link counts as neither folder nor file
    // and can't lead the recursion in circles.
    const auto st = e.symlink_status(ec);
    if (fs::is_directory(st))
      lexicalWalk(e.path(), out);
    else if (fs::is_regular_file(st))
      out.push_back(e.path());
  }
}

// A ghost file of the car: its safe name, a blank, the race length in feet and ".txt".
bool ghostOf(std::string_view file, std::string_view safeCar) {
  // The blank and ".txt" take five characters, so a longer name leaves room for at least one
  // digit. With the car "Nova", "Nova 1320.txt" is 13 characters against 9 and goes on.
  if (file.size() <= safeCar.size() + 5 || file.substr(0, safeCar.size()) != safeCar) return false;
  std::string_view rest = file.substr(safeCar.size());
  if (rest.front() != ' ' || !endsWith(rest, ".txt")) return false;
  std::string_view feet = rest.substr(1, rest.size() - 5);
  // Digits alone are allowed, which keeps similar names apart: for "Nova", the file "Nova SS
  // 1320.txt" leaves "SS 1320" and is refused.
  return !feet.empty() && std::all_of(feet.begin(), feet.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Parts of a unit are dropped: 119 seconds is "a minute ago". Days start at 48 hours, so "1 days"
// never comes up. A negative span, as after the computer's clock is set back, reads "just now".
std::string agoWords(std::chrono::seconds d) {
  using namespace std::chrono;
  if (d < minutes(1)) return "just now";
  if (d < hours(1)) {
    const auto m = duration_cast<minutes>(d).count();
    return m == 1 ? "a minute ago" : fmt::format("{} minutes ago", m);
  }
  const auto h = duration_cast<hours>(d).count();
  if (d < hours(48)) return h == 1 ? "an hour ago" : fmt::format("{} hours ago", h);
  return fmt::format("{} days ago", h / 24);
}

std::string App::defaultServer() const {
  return opts.server.empty() ? std::string(online::DefaultServer()) : opts.server;
}

// The client owns its copy of the settings, so a thread can use it on the network without holding
// the application lock. An empty server is filled in on that copy and ol.cfg stays as it was.
online::Client App::onlineClient(online::Config copy) const {
  online::Client c;
  c.cfg = std::move(copy);
  if (c.cfg.Server.empty()) c.cfg.Server = defaultServer();
  c.CAFile = opts.serverCA;
  return c;
}

void App::sayCode(const std::string& before, const std::string& after) {
  // The code is the key to the player's backups: it is spoken, never printed.
  platform::ConsoleLine(before + "(spoken, not shown)" + after);
  speak(before + online::Spoken(ol.cfg ? ol.cfg->Code() : std::string()) + after);
}

void App::onlineLoad() {
  auto l = online::LoadConfig((career::Path(dir).parent_path() / "online.json").string());
  // A file that can't be loaded or has no ID leaves backup off. The timer starts regardless,
  // because its thread checks ol.cfg at each look.
  if (l.err || l.cfg.ID.empty())
    ol.cfg.reset();
  else
    ol.cfg = std::move(l.cfg);
  onlineTicker();
}

void App::onlineSaveConfig() {
  if (!ol.cfg) return;
  // backupFiles walks this same folder and has to skip both files by name.
  const fs::path folder = career::Path(dir).parent_path();
  (void)vuveru::MakeFolders(folder);
  // Both hold the secret key: readable by the player alone.
  saveLater({(folder / "online.json").string(), ol.cfg->Bytes(), false, 0600});
  saveLater({(folder / "restore code.txt").string(), online::RestoreCodeText(ol.cfg->Code()), false, 0600});
}

void App::onlineWant() {
  // A time already set is kept, so steady saving can't push the backup away forever. backupNow
  // clears it at its start, so a save made during an upload arms another backup.
  if (ol.cfg && ol.due == time_point{}) ol.due = clock->now() + armDelay;
}

void App::onlineTicker() {
  // Both onlineLoad and onlineRegister call this; the flag keeps it to one thread and one chain of
  // beats.
  if (ol.ticking) return;
  ol.ticking = true;
  threads.emplace_back([this](std::stop_token stop) {
    // Beats that pass during a long backup fold into one look: if seen is 3 and beats has reached
    // 15, the thread wakes once and sets seen to 15.
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock l(ol.beatMu);
        // A stop request also ends the wait. It then returns the test's result, which is false
        // without a new beat, and the thread ends.
        if (!ol.beatCv.wait(l, stop, [&] { return ol.beats != seen; })) return;
        seen = ol.beats;
      }
      bool go = false;
      {
        std::lock_guard l(mu);
        // This is decided under the lock, which is released before backupNow takes it. backupNow
        // checks again, in case the player started a backup in between.
        go = ol.cfg && !ol.running && ol.due != time_point{} && clock->now() >= ol.due;
      }
      // In this task, so the next look comes only after this backup has ended.
      if (go) backupNow(false);
    }
  });
  timers.after(beat, [this] { onlineBeat(); });
}

// The backup timer's beats come from the game's timers, on the game's clock.
void App::onlineBeat() {
  {
    // The count changes under the mutex the waiting thread uses, so a beat can't slip in unseen
    // between its test and its sleep.
    std::lock_guard l(ol.beatMu);
    ol.beats++;
  }
  ol.beatCv.notify_all();
  timers.after(beat, [this] { onlineBeat(); });
}

// Lists what goes into the archive, as paths relative to dir: the career folder, then each career
// car's tunes and ghosts. It reads the live career, so backupNow calls it with mu held.
std::vector<std::string> App::backupFiles() {
  std::vector<std::string> names;
  std::set<std::string> listed;
  auto add = [&](const fs::path& file) {
    // Forward slashes on every system let one computer's backup name its files as another would.
    std::string rel = file.lexically_relative(dir).generic_string();
    // A file two cars both match goes in once.
    if (listed.insert(rel).second) names.push_back(std::move(rel));
  };
  std::vector<fs::path> files;
  lexicalWalk(career::Path(dir).parent_path(), files);
  for (const auto& f : files) {
    const std::string leaf = lower(f.filename().string());
    // The first two hold the secret key, which would otherwise travel inside each backup. Names
    // are compared in lower case, so a change of case doesn't let them in.
    if (leaf == "online.json" || leaf == "restore code.txt" || endsWith(leaf, ".tmp") || endsWith(leaf, ".restoring"))
      continue;
    add(f);
  }
  if (!cr.c) return names;
  for (const career::Car& car : cr.c->Cars) {
    files.clear();
    lexicalWalk(ecu::Dir(dir / "tunes", car.Name), files);
    for (const auto& f : files) add(f);
    files.clear();
    std::error_code ec;
    // The ghosts of different cars share one folder, so it is searched again for each car and
    // matched by name.
    for (fs::directory_iterator it(dir / "ghosts", ec), end; !ec && it != end; it.increment(ec))
      if (fs::is_regular_file(it->symlink_status(ec)) && ghostOf(it->path().filename().string(), vuveru::SafeName(car.Name)))
        files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) add(f);
  }
  return names;
}

// Works in three steps: copy what is needed under the lock, pack and send without it, then record
// the outcome under it again. A slow network therefore doesn't hold the lock.
void App::backupNow(bool asked) {
  std::vector<std::string> names;
  online::Config copy;
  std::string summary;
  online::Stats stats;
  {
    std::lock_guard l(mu);
    if (!ol.cfg || ol.running || !cr.c) return;
    // Set under the same lock as the test above, so two backups can't overlap. It stays set until
    // the outcome is recorded, on failure as well.
    ol.running = true;
    ol.due = time_point{};
    names = backupFiles();
    copy = *ol.cfg;
    summary = fmt::format("{}, {}, {}", career::Dollars(cr.c->Money), cr.c->Car, cr.c->Venue);
    stats = {cr.c->Stats.Earned, cr.c->Stats.EventWins};
  }
  std::optional<online::Error> err;
  // Every save is a whole file renamed into place, so what is read here is one save or the next.
  auto packed = online::Pack(dir, names);
  if (!packed) {
    err = packed.error();
  } else {
    // Stats go out after a successful upload, and their own failure is ignored: the backup still
    // counts as done.
    auto client = onlineClient(copy);
    if (auto up = client.Upload(*packed, summary); !up)
      err = up.error();
    else
      (void)client.SendStats(stats);
  }
  std::lock_guard l(mu);
  ol.running = false;
  if (err) {
    ol.lastErr = err->msg;
    // One the player asked for waits for the next career save instead.
    if (!asked) ol.due = clock->now() + retryDelay;
    if (asked) say("The backup didn't go through: " + err->msg + ". The game tries again in the background.");
    return;
  }
  ol.lastErr.clear();
  // Two times are kept: lastOK on the game's clock for this run, and Last as calendar time, saved
  // with the settings for the next start.
  ol.lastOK = clock->now();
  if (ol.cfg) ol.cfg->Last = career::Now();
  onlineSaveConfig();
  if (asked) say(fmt::format("Backed up: {}, {} files.", summary, names.size()));
}

// The first state that fits wins, so a failure hides an older success until a later backup clears
// lastErr.
std::string App::backupWords() {
  if (!ol.cfg) return "off";
  if (ol.running) return "backing up now";
  if (!ol.lastErr.empty()) return "the last try failed: " + ol.lastErr;
  if (ol.lastOK != time_point{})
    return "last backup " + agoWords(std::chrono::duration_cast<std::chrono::seconds>(clock->now() - ol.lastOK));
  if (ol.cfg->Last == online::Time{}) return "on, no backup yet";
  return "last backup " + agoWords(std::chrono::seconds(career::Now().unixSeconds - ol.cfg->Last.unixSeconds));
}

// Builds one of two menus, by whether backup is on at this moment; onlineRegister refreshes the
// menu after turning it on. Network work runs on its own threads, so the menu stays usable.
menu::Menu App::onlineMenu() {
  menu::Menu m;
  m.Title = "Online";
  if (!ol.cfg) {
    m.Intro = "Cloud backup keeps a copy of your career, car, tunes and best passes on the game's server, so a broken "
              "or new computer never loses it. The same server has the leaderboards, and later racing other players.";
    m.Items.push_back({.Label = "Turn on cloud backup",
                       .Help = "The server gives your career a restore code. Keep it: it brings your career back on any "
                               "computer.",
                       .Do = [this] {
                         say("Turning on cloud backup.");
                         threads.emplace_back([this] { onlineRegister(); });
                       }});
    return m;
  }
  m.Items.push_back({.Label = "Back up now",
                     .Help = "Backups also happen on their own, about 20 seconds after anything in your career changes.",
                     .Do =
                         [this] {
                           say("Backing up.");
                           threads.emplace_back([this] { backupNow(true); });
                         },
                     .Value = [this] { return backupWords(); }});
  m.Items.push_back({.Label = "Your restore code",
                     .Help = "Read letter by letter, in groups of four. It's also in the file restore code.txt in the "
                             "game's career folder. Anyone with it can read your backups.",
                     .Do = [this] {
                       sayCode("Your restore code: ", ". It's also in the file restore code dot t x t, in the career folder.");
                     }});
  m.Items.push_back({.Label = "Leaderboards",
                     .Help = fmt::format("The best career passes of every racer: by race length, by car class and by "
                                         "track, and career earnings. They're on the web too, at {}.",
                                         leaderboardPage),
                     .Do = [this] {
                       say("Getting the leaderboards.");
                       // The thread gets its own copy of the settings, taken at the key press, and
                       // so doesn't read ol.cfg while it may change.
                       if (ol.cfg) threads.emplace_back([this, copy = *ol.cfg] { boardList(copy); });
                     }});
  m.Items.push_back({.Label = "Your racing name",
                     .Help = "The name the leaderboards show for you: 3 to 20 letters, numbers, spaces, dashes, periods "
                             "or apostrophes.",
                     .Do = [this] { askRacingName(); },
                     .Value = [this] {
                       // Spelled out as a string because all returns of this lambda must have the
                       // same type.
                       if (!ol.cfg) return std::string();
                       if (!ol.cfg->Name.empty()) return ol.cfg->Name;
                       return "not set: the boards call you Racer " + ol.cfg->ID.substr(0, 4);
                     }});
  m.Items.push_back({.Label = "Restore a backup",
                     .Help = "Choose one of your backups to bring back. It replaces your career on this computer; what's "
                             "here now is kept in a folder first.",
                     .Do = [this] {
                       say("Getting your backups.");
                       if (ol.cfg) threads.emplace_back([this, copy = *ol.cfg] { onlineList(copy); });
                     }});
  return m;
}

void App::onlineRegister() {
  online::Config fresh;
  fresh.Server = defaultServer();
  auto client = onlineClient(fresh);
  // The server is asked before the lock is taken, so the game doesn't wait on the answer.
  auto r = client.Register();
  {
    std::lock_guard l(mu);
    if (!r) return say("Cloud backup couldn't be turned on: " + r.error().msg + ".");
    // Starts from blank settings, so Last is unset and the status says no backup yet.
    online::Config cfg;
    cfg.Server = defaultServer();
    cfg.ID = client.cfg.ID;
    cfg.Key = client.cfg.Key;
    cfg.Since = client.cfg.Since;
    ol.cfg = std::move(cfg);
    ol.lastErr.clear();
    ol.lastOK = time_point{};
    onlineSaveConfig();
    onlineTicker();
    if (nav && inMenu) nav->Refresh();
    sayCode("Cloud backup is on. Your restore code is ",
            ". It's saved in the file restore code dot t x t in the game's career folder; keep a copy somewhere safe. "
            "Making the first backup now.");
  }
  // Outside the block above, because backupNow takes the same lock. Passing true makes the first
  // backup's outcome spoken.
  backupNow(true);
}

}  // namespace app
