// Race replays: the save after a pass, the Race replays menu, and the playback, which runs both
// cars again in lanes of their own while the player's car waits off the strip, unheard.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "app/app.h"
#include "app/files.h"
#include "vuveru/file_replace.h"

namespace app {

namespace {

// In the order of the track codes, 0 to 2, so the code itself is the index; saveReplay clamps it
// before using it here.
constexpr const char* lengthWords[] = {"quarter mile", "1000 feet", "eighth mile"};
constexpr size_t replaysKept = 49;  // besides the one just saved
constexpr uint16_t vkEscape = 0x1B, vkT = 0x54;

}  // namespace

// May be called more than once for a pass. The saved flag is set only after the checks succeed, so
// a call that comes before the timeslip text exists leaves a later one free to save, and a call
// after a save does nothing.
void App::saveReplay() {
  if (race.saved || race.myET <= 0) return;
  if (race.myGreen == 0 || race.rec.size() < racing::ghostMinRows || race.slipText.empty()) return;
  race.saved = true;

  // The clamped track indexes both laneFeet and lengthWords, and parseReplay refuses a file whose
  // track is outside 0 to 2.
  const int track = std::clamp(strip.track, 0, 2);
  const int64_t nowNs = clock->wallNs();
  replayFile f;
  f.date = slipDate(nowNs);
  f.tree = race.kindAt;
  f.track = track;
  // Times in the file count from the player's green, not from the wall clock: a green at 100.0 and
  // a start at 100.5 give 0.5.
  f.rtn = race.myStart - race.myGreen;
  f.et = race.myET;
  // The speed is that of the first row at or past the finish line; if no row reaches it, mph stays
  // 0.
  for (const racing::ghostRow& r : race.rec)
    if (r.ft >= laneFeet[track]) {
      f.mph = r.mph;
      break;
    }
  f.red = race.redAt;
  f.slip = race.slipText;
  if (!race.resultText.empty()) {
    f.result = race.resultText;
    f.resultAt = race.resultAt - race.myGreen;
  }
  f.mySpec = spec;
  if (opp && opp->kind != 0 && opp->ready.load()) {
    auto [ln, rc] = opp->snapshot();
    // Without a green in the other lane its fields keep their defaults. oppKind then stays 0,
    // which titles the file a test pass and makes replayText leave out the other lane's lines.
    if (rc.greenAt > 0) {
      f.oppName = opp->name;
      f.oppKind = opp->kind;
      // Positive when the other lane's green comes later: greens at 100.0 for the player and 101.5
      // for the other lane give 1.5. Playback adds it to the player's green to start the other
      // car.
      f.oppOffset = rc.greenAt - race.myGreen;
      f.oppRtn = ln.rtn;
      f.oppET = ln.et;
      f.oppMph = ln.mph;
      f.oppSpec = opp->spec;
    }
  }
  const std::string car = spec ? spec->Name : "";
  if (f.oppKind == 0) {
    f.title = fmt::format("Test pass, {}, {}", car, fmt3(f.et));
  } else {
    // Winner counts only once the race is decided. Undecided races, and winners other than 0 and
    // 1, fall through to the time trial or plain race wording.
    const char* lead = race.decided && race.result.Winner == 0   ? "Win against "
                       : race.decided && race.result.Winner == 1 ? "Loss to "
                       : race.timeTrial                          ? "Time trial with "
                                                                 : "Race with ";
    f.title = fmt::format("{}{}, {}, {}", lead, f.oppName, car, fmt3(f.et));
  }
  f.title += fmt::format(", {}, {}", lengthWords[track], f.date);
  // rec and recAbs are read side by side, so the shorter one sets how many rows are kept.
  const size_t n = std::min(race.rec.size(), race.recAbs.size());
  for (size_t i = 0; i < n; i++) {
    racing::ghostRow mine = race.rec[i];
    // The row's own time is replaced by the recorded wall time less the green, so rows from before
    // the green come out negative.
    mine.t = race.recAbs[i] - race.myGreen;
    f.my.push_back(mine);
    // The other lane is padded with zero rows to the player's length, since each line of the file
    // holds both cars. playReplay tells such padding from a real run by its rpm of 0.
    f.opp.push_back(i < race.oppRec.size() ? race.oppRec[i] : racing::ghostRow{});
  }

  const std::filesystem::path folder = dir / replaysDir;
  (void)vuveru::MakeFolders(folder);
  const std::string name = replayName(nowNs);
  saveLater({(folder / name).string(), replayText(f), false});
  event("replay saved: " + f.title);

  // The newest older replays stay; the one just posted may not be on the disk yet, so it is left
  // out of the count either way. Files of other names are the player's.
  std::vector<std::filesystem::path> older;
  for (auto& p : listReplays(folder))
    if (const std::string file = p.filename().string(); isReplayName(file) && file != name) older.push_back(p);
  // listReplays gives the newest name first, so whatever lies from index 49 on is oldest. With 52
  // older replays, the last three go and 49 stay beside the new one. A file that can't be removed
  // is passed over and comes up again after the next save.
  for (size_t i = replaysKept; i < older.size(); i++) {
    std::error_code ec;
    std::filesystem::remove(older[i], ec);
  }
}

// Both the menu and playReplay open files through here, so a file that changed after the menu was
// built is checked again before it plays. A replay without a car for the other lane skips that
// car's check.
std::expected<replayFile, std::string> App::openReplay(const std::filesystem::path& path) {
  auto f = loadReplay(path);
  if (!f) return f;
  // The cars come from outside: their engines must stay inside the engines folder.
  for (const auto& car : {f->mySpec, f->oppSpec})
    if (car)
      if (auto p = laneEnginePath(enginesDir, car->Engine); !p) return std::unexpected(p.error());
  return f;
}

// Each file is read in full to get its title and timeslip; one that can't be read or is refused is
// left out without a word. The item keeps only the path, so choosing it reads the file afresh.
menu::Menu App::replayMenu() {
  menu::Menu m;
  m.Title = "Race replays";
  for (const auto& path : listReplays(dir / replaysDir)) {
    auto f = openReplay(path);
    if (!f) continue;
    m.Items.push_back({.Label = f->title, .Help = f->slip, .Do = [this, path] { playReplay(path); }});
  }
  if (m.Items.empty()) {
    const std::string help =
        "Every pass you drive to the finish line with the tree on is saved here, the newest first.";
    m.Items.push_back({.Label = "No replays yet", .Help = help, .Do = [this, help] { say("No replays yet. " + help); }});
  }
  return m;
}

std::shared_ptr<opponent> App::replayLane(std::shared_ptr<const vuveru::CarSpec> car,
                                          const std::vector<racing::ghostRow>& rows, double rtn, double et,
                                          double mph, const std::string& script, double pan) {
  // The lane comes back before its car is loaded: the loading runs in the job given to
  // lanes.start, and replayTick watches ready and failed to learn how it went. The car must not be
  // null, as its name is read here.
  auto op = std::make_shared<opponent>();
  op->a = this;
  op->kind = 2;
  op->replay = true;
  op->script = script;
  op->src = spatial::New(44100);
  op->handStepped = clock->manual;
  // A pan of 0 marks the player's own car, which is centred; op->pan is then set to 1, so it is
  // never 0. The other car passes -1 or 1 for its side.
  op->center = pan == 0;
  op->pan = pan == 0 ? 1 : pan;
  op->name = car->Name;
  op->ghost.car = car->Name;
  op->ghost.rtn = rtn;
  op->ghost.et = et;
  op->ghost.mph = mph;
  op->ghost.rows = rows;
  // The loader gets a clone, so it shares no CarSpec with the replay file held by the playback.
  auto copy = std::make_shared<const vuveru::CarSpec>(car->Clone());
  // fetch_add returns the value before the addition, so the 1 is added again to get this lane's
  // own number: a counter at 4 becomes 5, and the lane gets 5.
  const uint64_t generation = lanes.generation.fetch_add(1) + 1;
  // The folders, program and volume are copied now, so the job needn't read them from App later.
  // Holding op keeps the lane alive for as long as the job exists, even if the replay is stopped
  // meanwhile.
  lanes.start(op, [op, e = enginesDir, w = workDir, p = prog, copy, v = volume, generation] {
    op->loadAndRun(e, w, p, copy, v, generation);
  });
  return op;
}

void App::playReplay(const std::filesystem::path& path) {
  // The file is opened before anything else changes, so a refused replay leaves the player where
  // they were, on the strip or in the menu.
  auto f = openReplay(path);
  if (!f) {
    event("replay refused: " + path.filename().string() + ": " + f.error());
    say("That replay can't be read.");
    return;
  }
  if (drv.on) leaveStrip();
  inMenu = false;
  saveGameFile();
  lanes.reap();

  auto r = std::make_shared<app::replay>();
  r->f = std::move(*f);
  // Each playback gets a new number. Cues already queued for an earlier one compare it and stay
  // silent.
  r->gen = ++replaysStarted;
  r->started = clock->now();
  const replayFile& rf = r->f;
  r->lanes[0] = replayLane(rf.mySpec, rf.my, rf.rtn, rf.et, rf.mph, "replay your car", 0);
  // A pass without an opponent still has as many other-lane rows as the player's, all zero, so the
  // number of rows says nothing. One row with rpm above 0 shows that a car ran there.
  const bool otherRan = std::any_of(rf.opp.begin(), rf.opp.end(), [](const auto& row) { return row.rpm > 0; });
  if (rf.oppSpec && otherRan)
    r->lanes[1] =
        replayLane(rf.oppSpec, rf.opp, rf.oppRtn, rf.oppET, rf.oppMph, "replay other lane", strip.lane == 1 ? -1 : 1);

  replay = r;
  replayOn.store(true);
  replayAudio.store(r);
  event("replay: " + rf.title);
  say("Replay: " + rf.title + ". Loading the cars; it starts when you hear the engines. Escape stops it, T repeats the "
      "timeslip.");
}

// Works in two phases told apart by greenAt: while it is 0 the lanes are still loading, and once
// startReplayClock has set it, each tick moves the other car's sound and watches for the end.
void App::replayTick() {
  if (!replay) return;
  const std::shared_ptr<app::replay> r = replay;  // stopReplay lets go of the member
  const double now = clock->wallSeconds();
  if (r->greenAt == 0) {
    for (const auto& lane : r->lanes) {
      if (!lane) continue;
      std::string failed;
      {
        // Only the text is copied under the lane's lock, so the lock is free again before
        // stopReplay closes the lane.
        std::lock_guard l(lane->mu);
        failed = lane->failed;
      }
      if (!failed.empty()) return stopReplay("The replay's cars could not be loaded.");
      if (!lane->ready.load()) {
        // The 30 seconds count from the start of the playback and cover both lanes together, not
        // each in turn.
        if (clock->now() - r->started > std::chrono::seconds(30)) stopReplay("The replay's cars took too long to load.");
        return;
      }
    }
    // Quick loading doesn't shorten the wait: the four seconds run from the start of the playback.
    // If loading took longer than that, the clock starts on the first tick that finds the lanes
    // ready.
    if (r->readyAt(clock->now()) != Clock::time_point{}) startReplayClock(now);
    return;
  }
  if (const auto& other = r->lanes[1]) {
    const double t = now - r->greenAt;
    // The first coordinate is the other car's lead in feet. Each car is looked up on its own
    // green: at t = 5 with an offset of 1.5, the other car is read at 3.5; if it is at 300 ft and
    // the player's at 420, the result is -120.
    other->src->SetPosition(other->ghost.at(t - r->f.oppOffset).ft - r->lanes[0]->ghost.at(t).ft, 25 * other->pan);
  }
  if (now >= r->endAt) stopReplay("End of the replay.");
}

void App::startReplayClock(double now) {
  app::replay& r = *replay;
  const replayFile& f = r.f;
  // Puts the first recorded row one second from now. If that row is at -2, the green falls at now
  // + 3, and a last row at 12 makes the end now + 16.5. Both front and back need a row to exist,
  // which rests on parseReplay's minimum row count.
  r.greenAt = now + 1 - f.my.front().t;
  r.endAt = f.my.back().t + r.greenAt + 1.5;
  for (size_t i = 0; i < r.lanes.size(); i++) {
    if (!r.lanes[i]) continue;
    std::lock_guard l(r.lanes[i]->mu);
    r.lanes[i]->race.armed = true;
    r.lanes[i]->race.greenAt = r.greenAt + (i == 1 ? f.oppOffset : 0);
  }
  if (const auto& other = r.lanes[1]) {
    other->src->SetPosition(0, 25 * other->pan);
    other->src->Reset();
  }

  const double g = treeVolumeGain();
  auto* c = cue.get();
  // The cues hold the number by value, because the replay they belong to may be gone when they
  // fire.
  const uint64_t gen = r.gen;
  // Each cue checks, under the lock, that its playback still runs, and sounds after letting go.
  auto at = [this, gen](double moment, std::function<void()> play) {
    // The timer takes a delay rather than a moment; one already past becomes 0 and so plays as
    // soon as the timer can run it.
    const double wait = std::max(0.0, moment - clock->wallSeconds());
    timers.after(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(wait)),
                 [this, gen, play = std::move(play)] {
                   {
                     std::lock_guard l(mu);
                     if (!replay || replay->gen != gen) return;
                   }
                   play();
                 });
  };
  auto beep = [c](double freq, double dur, double vol) {
    return [=] {
      if (c) c->beep(freq, dur, vol);
    };
  };
  // The Pro tree gets one beep 0.4 s before the green, the Sportsman tree three, half a second
  // apart, the last of them 0.5 s before it.
  if (f.tree == 0) {
    at(r.greenAt - 0.4, beep(1046, 0.12, 0.25 * g));
  } else {
    for (double before : {1.5, 1.0, 0.5}) at(r.greenAt - before, beep(1046, 0.12, 0.25 * g));
  }
  at(r.greenAt, beep(1568, 0.25, 0.32 * g));
  // The foul tone sounds at the car's start, which for a reaction of -0.05 is 0.05 s before the
  // green, but not before the first row is played.
  if (f.red)
    at(r.greenAt + std::max(f.rtn, f.my.front().t), [c, g] {
      if (c) c->toneAt(220, 0.6, 0.3 * g, true, nullptr);
    });
  // The elapsed time runs from the car's start, not from the green, so the reaction is added: 0.5
  // and 12.0 put the finish 12.5 s after the green.
  const double finish = r.greenAt + f.rtn + f.et;
  const bool tone = strip.finishTone;
  at(finish, [this, c, tone, slip = f.slip] {
    if (c && tone) c->beep(2093, 0.12, 0.3);
    say(slip);
  });
  if (tone) at(finish + 0.14, beep(1568, 0.25, 0.3));
  // A result said at the finish line is already the start of the timeslip.
  if (!f.result.empty() && f.resultAt > f.rtn + f.et && !f.slip.starts_with(f.result))
    at(r.greenAt + f.resultAt, [this, result = f.result] { say(result); });
  event("replay playing");
}

// Does nothing when no replay is playing, so a second call is harmless. The lanes are closed while
// the replay still holds them; once the member is empty, queued cues find no replay and stay
// silent. The player is then back in the menu, whose current place is spoken after the message.
void App::stopReplay(const std::string& message) {
  if (!replay) return;
  for (const auto& lane : replay->lanes)
    if (lane) lane->close();
  replay.reset();
  replayAudio.store(nullptr);
  replayOn.store(false);
  inMenu = true;
  say(message + " " + (nav ? nav->Describe() : std::string()));
}

// Returns true for every key, also for those that only bring up the help, so no key is reported as
// unused during a replay.
bool App::replayKey(const platform::KeyPress& k) {
  if (k.VK == vkEscape)
    stopReplay("Replay stopped.");
  else if (k.VK == vkT)
    say(replay ? replay->f.slip : std::string());
  else
    say("Replay. Escape stops it, T repeats the timeslip.");
  return true;
}

}  // namespace app
