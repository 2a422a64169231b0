// The data logger on the tick, closing and saving runs, and the logger menus.
#include "runlog/run.h"

#include <fmt/format.h>

#include <ctime>

#include "app/app.h"
#include "platform/platform.h"
#include "runlog/file.h"
#include "runlog/summary.h"

namespace app {

namespace {

// Feet to the finish, in the order of the track codes; logTick clamps the code before indexing.
constexpr double raceFeet[] = {1320, 1000, 660};
constexpr const char* noRuns = "No runs logged for this car yet.";

// Gives the offset from UTC in seconds at that very moment, east being positive, so a run made in
// summer time keeps the summer offset: UTC+1 gives 3600.
int localZone(runlog::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return int(tm.tm_gmtoff);
}

// Wraps a message as a menu with one item that does nothing, for places where a menu has to be
// returned.
menu::Menu oneLine(const std::string& title, const std::string& line) {
  menu::Menu m;
  m.Title = title;
  m.Items.push_back({.Label = line});
  return m;
}

}  // namespace

menu::Menu summaryMenu(const std::string& title, const runlog::Run& r) {
  menu::Menu m;
  m.Title = title;
  for (auto& l : runlog::Summary(r)) m.Items.push_back({.Label = std::move(l)});
  return m;
}

// Called on the tick. With no run open it waits for a started pass and opens one; the same tick
// then goes on to record the first sample. Step decides from the sample and the status when the
// run is over.
void App::logTick() {
  const pista::DrivetrainReadings& d = lastDT;
  if (!run.open()) {
    if (!drv.on || !drv.started) return;
    runlog::Run r;
    r.Car = spec ? spec->Name : "";
    r.Tune = ecu.tune ? ecu.tune->Name : "";
    // The start time comes from the game's own clock in nanoseconds and is cast to the resolution
    // that the log's time type uses.
    r.When = runlog::time_point(
        std::chrono::duration_cast<runlog::time_point::duration>(std::chrono::nanoseconds(clock->wallNs())));
    r.Zone = localZone(r.When);
    // Decided once, when the run opens; an opponent who becomes ready later doesn't change it.
    r.Kind = oppPresent() && oppReady() ? "Race" : "Test pass";
    run.log.Open(std::move(r), d.Gear);
  }
  const ecu::Outputs& o = ecu.out;
  runlog::Sample s;
  s.T = d.RunTimer;
  s.RPM = last.RPM;
  s.MPH = d.SpeedMph;
  s.Feet = d.DistanceFt;
  s.AccelG = d.AccelG;
  s.Gear = d.Gear;
  s.Throttle = last.Throttle;
  s.BoostPsi = lastExt.BoostPsi;
  s.TimingDeg = timing + o.TimingDeg;
  // The tune's percentage and the enrichment multiply rather than add: 10 percent with an
  // enrichment of 1.05 gives (1.10 * 1.05 - 1) * 100, or 15.5.
  s.FuelPct = ((o.FuelPct / 100 + 1) * enrich - 1) * 100;
  s.Knock = lastExt.Knock;
  s.Slip = d.Slip;
  s.WheelMph = d.WheelMph;
  s.TCPullDeg = o.TCPull;
  s.TCCut = o.TCCut;
  s.TireTempC = d.TireTempC;
  s.Nitrous = nitrous;
  s.PitchDeg = d.PitchDeg;
  s.FrontLiftIn = d.FrontLiftIn;
  s.BarLoad = d.BarLoad;
  s.FuelSupply = lastExt.FuelSupply;
  s.CoolantC = ch.cool.TempC;
  s.FuelGal = ch.fuel.Gal;
  s.OilPsi = ch.oil.Psi;
  // Judged against the engine speed of this moment, so the same pressure may be enough at one rpm
  // and low at another.
  s.OilLow = ch.oil.Shortfall(last.RPM) > 0;
  runlog::Status st;
  st.onStrip = drv.on;
  st.finished = d.Finished;
  st.parachute = d.Parachute;
  st.red = tree.red;
  st.raceFeet = raceFeet[std::clamp(strip.track, 0, 2)];
  if (run.log.Step(s, st)) endRun();
}

// Closes the log first, so the next started pass can open a new one even when this run is thrown
// away. A run with too few samples is dropped without touching run.last, which keeps the pass
// before it.
void App::endRun() {
  auto r = run.log.Close();
  if (!r) return;
  const pista::DrivetrainReadings& d = lastDT;
  // Filled by position, so the order must match the fields of Marks. The reaction time is 0 unless
  // it was announced.
  r->Marks = {d.T60, d.T330, d.T660, d.Trap660, d.T1000, d.T1320, d.Trap1320, tree.rtSaid ? tree.rt : 0};
  if (r->Samples.size() < runlog::fewestSamples) return;
  auto kept = std::make_shared<const runlog::Run>(std::move(*r));
  // Set before the file is written, so the Last run menu can show the pass without waiting for the
  // disk.
  run.last = kept;
  // The saved run is never changed again, so the writer reads it without the lock.
  run.saves.post([kept, folder = dir / "run logs"] { (void)runlog::Save(folder, *kept); });
}

menu::Menu App::loggerMenu() {
  menu::Menu m;
  m.Title = "Data logger";
  m.Items.push_back(
      {.Label = "Last run",
       .Help = "A spoken summary of the last pass: Up and Down go through it line by line.",
       .Open = [this] {
         if (run.last) return summaryMenu("Last run", *run.last);
         // With no run in memory, the first file listed for this car stands in. If there is none
         // or it doesn't load, the line below says that no runs are logged.
         auto files = runlog::List(dir / "run logs", spec ? spec->Name : "");
         if (files && !files->empty())
           if (auto r = runlog::Load(files->front())) return summaryMenu("Last run", *r);
         return oneLine("Last run", std::string(noRuns) + " Make a pass at the strip.");
       }});
  m.Items.push_back({.Label = "Earlier runs",
                     .Help = "Every logged pass of this car, newest first. Enter opens its summary.",
                     .Open = [this] {
                       menu::Menu list;
                       list.Title = "Earlier runs";
                       auto files = runlog::List(dir / "run logs", spec ? spec->Name : "");
                       if (files)
                         for (const auto& f : *files)
                           list.Items.push_back({.Label = runlog::DisplayName(f), .Open = [f] {
                                                   // A run is loaded only when its item is opened, and
                                                   // one that can't be read gives a single line instead
                                                   // of a summary.
                                                   auto r = runlog::Load(f);
                                                   return r ? summaryMenu(runlog::DisplayName(f), *r)
                                                            : oneLine("Run", "That file couldn't be read.");
                                                 }});
                       if (list.Items.empty()) list.Items.push_back({.Label = noRuns});
                       return list;
                     }});
  m.Items.push_back(
      {.Label = "Open the spreadsheet folder",
       .Help = "Opens this car's run logs in the file manager. Each pass is a spreadsheet file, one row every "
               "twentieth of a second; a spreadsheet program opens it.",
       .Do = [this] {
         std::filesystem::path folder = dir / "run logs" / runlog::SafeName(spec ? spec->Name : "");
         std::error_code ec;
         // The full path is used both for opening and for speaking; if it can't be worked out, the
         // path stays as it was.
         if (auto full = std::filesystem::absolute(folder, ec); !ec) folder = full;
         // Started away from the lock and never waited for; a failure to start is not news.
         run.opener.post([path = folder.string()] { (void)platform::OpenFile(path); });
         say("Opening " + folder.string() + ".");
       }});
  return m;
}

}  // namespace app
