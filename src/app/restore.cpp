// Bringing a backup back: the list of the player's backups, the restore itself, and a restore by
// a typed restore code.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/files.h"
#include "online/archive.h"
#include "platform/safe_files.h"
#include "vuveru/file_replace.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// "Saturday, December 27, 4:05 PM" in local time.
std::string backupWhen(const online::Time& t) {
  static const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
  const std::tm tm = fmt::localtime(std::time_t(t.unixSeconds));
  // Hours 0 and 12 both leave a remainder of 0 and are said as 12: 0:05 is 12:05 AM, 12:05 is
  // 12:05 PM, and 16:05 is 4:05 PM.
  const int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  return fmt::format("{}, {} {}, {}:{:02} {}", days[tm.tm_wday], months[tm.tm_mon], tm.tm_mday, hour, tm.tm_min,
                     tm.tm_hour < 12 ? "AM" : "PM");
}

// "2026-12-27 160502": the moment a career was moved aside, in local time.
std::string asideStamp() {
  const std::tm tm = fmt::localtime(std::time(nullptr));
  return fmt::format("{:04}-{:02}-{:02} {:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

// The system's message is set into the middle of a spoken sentence, so its first letter is made
// small. An empty message is left alone.
std::string systemText(const std::error_code& ec) {
  std::string s = ec.message();
  if (!s.empty()) s[0] = char(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// Moves the staged files of one folder over those of the data folder, each through its own
// ".restoring" file; a link in the way is replaced, never written through.
std::expected<void, std::string> moveOver(const fs::path& staged, const fs::path& dataDir, const std::string& top) {
  std::error_code ec;
  const fs::path from = staged / top;
  // A backup without this folder is no error; there is simply nothing to move. symlink_status
  // looks at the entry itself, so a link to a folder doesn't count as one.
  if (!fs::is_directory(fs::symlink_status(from, ec))) return {};
  for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    if (!fs::is_regular_file(it->symlink_status(ec))) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // Catches a file that couldn't be opened. An empty file sets the fail bit on ss only, not on
    // the input, so it passes and is written out empty.
    if (!in) return std::unexpected("can't read " + it->path().filename().string());
    // The path is handed over in pieces beneath the data folder: a staged "tunes/a/b.txt" becomes
    // "tunes", "a", "b.txt".
    std::vector<std::string> parts{top};
    for (const auto& p : it->path().lexically_relative(from)) parts.push_back(p.string());
    if (auto w = platform::WriteUnder(dataDir, parts, ss.str()); !w) return std::unexpected(w.error().message);
  }
  // An error while stepping through the folder ends the loop early and is reported here, so a
  // half-finished walk doesn't pass for a complete one.
  if (ec) return std::unexpected(systemText(ec));
  return {};
}

}  // namespace

// The list is fetched before the lock is taken, so the rest of the game doesn't wait on the
// network. The settings come by value and go on into the menu items, so a restore uses the ones
// the list was fetched with.
void App::onlineList(online::Config copy) {
  auto r = onlineClient(copy).List();
  std::lock_guard l(mu);
  if (!r) return say("Couldn't get your backups: " + r.error().msg + ".");
  if (r->empty()) return say("There are no backups yet.");
  // The player may have left the menu while the list was on its way; then nothing is opened.
  if (!nav || !inMenu) return;
  // The menu is built from the list captured here, so building it needs no second request.
  nav->Open([this, list = std::move(*r), copy] {
    menu::Menu m;
    m.Title = "Your backups";
    m.Intro = fmt::format("{} backups, newest first. Enter restores one.", list.size());
    for (const online::Backup& b : list) {
      std::string label = backupWhen(b.When);
      if (!b.Summary.empty()) label += ": " + b.Summary;
      m.Items.push_back({.Label = label, .Open = [this, name = b.Name, copy] {
                           menu::Menu c;
                           c.Title = "Restore this backup?";
                           c.Items.push_back({.Label = "Yes, restore it",
                                              .Help = "Your career on this computer is replaced; what's here now is kept "
                                                      "in the folder career before restore.",
                                              .Do = [this, name, copy] {
                                                say("Restoring.");
                                                // The restore downloads first and then takes mu
                                                // itself, so it gets its own thread rather than
                                                // running inside the menu action.
                                                threads.emplace_back([this, name, copy] { onlineRestore(name, copy); });
                                              }});
                           return c;
                         }});
    }
    return m;
  });
}

// Runs on a thread of its own and takes mu only once the download and unpacking are over. From
// there the order matters: the old career moves aside, the new one takes its place, tunes and
// ghosts follow, then the online settings are adopted and the career is loaded.
void App::onlineRestore(std::string name, online::Config use) {
  // The whole archive is fetched, checked and unpacked into a folder of its own first: a bad
  // backup is found before anything of the career changes.
  const fs::path staged = dir / "career restoring";
  std::error_code ec;
  // Files left by a restore that broke off would otherwise be mixed into this backup.
  fs::remove_all(staged, ec);
  // Holds the first failure: each step below runs only if the one before it succeeded. It is
  // spoken further down, once the lock is held.
  std::optional<std::string> err;
  auto bytes = onlineClient(use).Download(name);
  if (!bytes) {
    err = bytes.error().msg;
  } else if (auto made = vuveru::MakeFolders(staged); !made) {
    err = made.error().msg;
  } else if (auto un = online::Unpack(*bytes, staged); !un) {
    err = un.error().msg;
  }

  std::lock_guard l(mu);
  if (err) {
    fs::remove_all(staged, ec);
    return say("The restore didn't work: " + *err + ". Nothing was changed.");
  }
  if (cr.on) leaveCareerNow();
  // The old career's last save, queued by leaving it, lands in the old folder, not the restored one.
  waitForSaves(std::chrono::seconds(10));

  const fs::path careerDir = career::Path(dir).parent_path();
  const fs::path aside = dir / ("career before restore " + asideStamp());
  // A link counts as an existing career even if its target is gone, and the rename then moves the
  // link itself.
  const bool hadCareer = fs::exists(fs::symlink_status(careerDir, ec));
  if (hadCareer) {
    // A rename takes the whole folder in one step, so if it fails the career is still in its old
    // place.
    fs::rename(careerDir, aside, ec);
    if (ec) {
      const std::string why = systemText(ec);
      fs::remove_all(staged, ec);
      return say("The restore didn't work: the career folder couldn't be moved aside (" + why + "). Nothing was changed.");
    }
  }
  // A backup that holds no career folder leaves an empty one, so the place exists either way.
  if (fs::is_directory(fs::symlink_status(staged / "career", ec)))
    fs::rename(staged / "career", careerDir, ec);
  else
    fs::create_directories(careerDir, ec);
  if (ec) {
    // Nothing of the backup is in place yet: the old career goes back where it was.
    const std::string why = systemText(ec);
    // The reason was put into words first, because this rename and the clean-up after it reuse ec.
    if (hadCareer) fs::rename(aside, careerDir, ec);
    fs::remove_all(staged, ec);
    return say("The restore didn't work: " + why + ". Nothing was changed.");
  }
  // Unlike the career, which is replaced whole, these two folders are written over file by file,
  // so tunes and ghosts that aren't in the backup stay. Ghosts are tried only if the tunes went
  // in.
  std::expected<void, std::string> placed = moveOver(staged, dir, "tunes");
  if (placed) placed = moveOver(staged, dir, "ghosts");
  fs::remove_all(staged, ec);
  if (!placed)
    return say("The restore didn't finish: " + placed.error() + ". Your old career is in the folder career before restore.");

  // The settings are adopted only here, after the files are in place. Each failure above returns
  // earlier and so keeps the player's present online settings.
  ol.cfg = std::move(use);
  ol.lastErr.clear();
  onlineSaveConfig();
  onlineTicker();

  // The career in memory is dropped before the load, so if the restored file doesn't load, the old
  // one doesn't stay on as the current career.
  cr.c.reset();
  shopForget();
  if (auto loaded = career::Load(career::Path(dir)); !loaded) {
    say("The backup was restored, but its career file didn't load: " + loaded.error().msg);
  } else {
    cr.c = std::make_shared<career::Career>(std::move(*loaded));
    say("Restored: " + cr.c->Status() + " Choose Career, Continue to drive.");
  }
  // Done whether or not the career loaded, so the player ends up in a new menu in both cases.
  nav = newNav();
  inMenu = true;
}

// Only sets up the text entry; the work happens in onText once the code is typed. The settings
// made from the code are local until onlineRestore succeeds, so a wrong code doesn't disturb the
// present ones.
void App::restoreWithCode() {
  say("Type your restore code: 32 letters and numbers. Dashes and spaces don't matter. Enter when done, Escape to "
      "cancel, Backspace to fix a mistake.");
  entry = numEntry{};
  entry->text = true;
  // Leaves room for 16 dashes or spaces beside the 32 letters and numbers.
  entry->max = 48;
  entry->onText = [this](const std::string& typed) {
    auto code = online::ParseCode(typed);
    if (!code) {
      // Dashes and spaces are left out of the count, so "ABCD-EFGH 12" is reported as 10.
      const auto n = std::count_if(typed.begin(), typed.end(), [](char c) { return c != '-' && c != ' '; });
      return say(fmt::format("That isn't a restore code: it needs 32 letters and numbers, and I got {}. Try again from "
                             "the Career menu.",
                             n));
    }
    say("Looking for that career.");
    online::Config use;
    use.Server = defaultServer();
    use.ID = code->ID;
    use.Key = code->Key;
    use.Since = career::Now();
    // No list is shown on this path; "latest" is handed over in place of a backup's name.
    threads.emplace_back([this, use] { onlineRestore("latest", use); });
  };
}

}  // namespace app
