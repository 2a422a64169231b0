// Changes at the strip without the editor: the bracket dial-in, the shift points, the launch
// limiter, the clutch, the tyre pressure and the boost target. Q picks an item, the brackets
// change it; each change takes effect at once. Runs with the application lock held.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/lane.h"
#include "vuveru/drivetrain_call.h"
#include "vuveru/format_number.h"

namespace app {

namespace {

constexpr int finishFeet[] = {1320, 1000, 660};
constexpr const char* clutchNames[] = {"Clutch let-out time", "Bite point pause", "Bite point"};
constexpr int featureTurbo = 2;

std::string rpmWords(double rpm) { return vuveru::FormatNumber(rpm, 0) + " RPM"; }
std::string psiWords(double psi) { return vuveru::FormatNumber(psi, 1) + " PSI"; }

// What a tyre of the compound wants when the car names no pressure of its own.
double compoundPressure(const std::string& compound) {
  if (compound == "street") return 32;
  if (compound == "drag_radial") return 16;
  if (compound == "slick") return 10;
  return 0;
}

}  // namespace

void App::unsaved() { dtChanged = true; }

adjItem App::clutchItem(int n) {
  return {.name = clutchNames[std::clamp(n, 0, 2)],
          .value =
              [this, n] {
                std::string s = clutchSettings().Describe(n);
                if (!s.empty() && s.back() == '.') s.pop_back();
                return s;
              },
          .change = [this, n](int dir) { return clutchChange(n, dir); }};
}

std::vector<adjItem> App::adjustItems() {
  std::vector<adjItem> items;
  if (!spec || !spec->Drivetrain) return items;
  auto car = spec;  // the items keep the car they were made for
  const double redline = last.Redline > 0 ? last.Redline : 6000;
  const int feet = finishFeet[std::clamp(strip.track, 0, 2)];

  if (strip.raceType == ::racing::Bracket && strip.other != 0) {
    items.push_back(
        {.name = "Dial-in",
         .value =
             [this, car, feet] {
               double d = racing.dial(car->Name, feet);
               return d > 0 ? fmt2(d) : std::string("not set: the next pass is a time trial");
             },
         .change = [this, car, feet](int dir) {
           double d = racing.dial(car->Name, feet);
           if (!(d > 0)) return std::string("Make a time trial pass first.");
           // In whole hundredths, so steps never drift off them.
           d = std::max(1.0, std::round(d * 100 + dir) / 100);
           racing.setDial(car->Name, feet, d);
           saveRacing();
           return "Dial-in " + fmt2(d) + ". It counts from the next run.";
         }});
  }

  const int gears = int(car->Drivetrain->Ratios().size());
  for (int i = 0; i + 1 < gears; i++) {
    items.push_back(
        {.name = "Shift point, " + vuveru::GearWords(i) + " to " + vuveru::GearWords(i + 1),
         .value =
             [car, i, redline] {
               const auto& pts = car->Drivetrain->ShiftRPM;
               if (size_t(i) < pts.size() && pts[size_t(i)] > 0) return rpmWords(pts[size_t(i)]);
               return "at the redline, " + rpmWords(redline);
             },
         .change = [this, car, i, redline](int dir) {
           vuveru::DrivetrainSpec& dt = *car->Drivetrain;
           double rpm = size_t(i) < dt.ShiftRPM.size() && dt.ShiftRPM[size_t(i)] > 0 ? dt.ShiftRPM[size_t(i)] : redline;
           rpm = std::clamp(rpm + 100.0 * dir, 1000.0, 20000.0);
           dt.SetShiftPoint(i, rpm);
           unsaved();
           doCmd([i, rpm](pista::Sim& s) { s.SetShiftRPM(i, rpm); });
           return rpmWords(rpm);
         }});
  }

  items.push_back({.name = "Launch limiter",
                   .value =
                       [car] {
                         double v = car->Drivetrain->Value("drivetrain/launch_rpm").value_or(0);
                         return v > 0 ? rpmWords(v) : std::string("off");
                       },
                   .change = [this, car, redline](int dir) {
                     vuveru::DrivetrainSpec& dt = *car->Drivetrain;
                     double v = dt.Value("drivetrain/launch_rpm").value_or(0);
                     if (!(v > 0) && dir > 0)
                       v = std::round(redline / 2 / 100) * 100;
                     else
                       v += 100.0 * dir;
                     if (v < 1500) v = 0;
                     dt.Values["drivetrain/launch_rpm"] = v;
                     if (drv.ac) drv.ac->LaunchRPM = v;
                     unsaved();
                     doCmd([v](pista::Sim& s) { s.SetLaunchRPM(v); });
                     return v > 0 ? rpmWords(v) : std::string("Launch limiter off");
                   }});

  if (drv.box != 1)
    for (int n = 0; n < 3; n++) items.push_back(clutchItem(n));

  items.push_back({.name = "Tire pressure",
                   .value =
                       [car] {
                         double p = car->Drivetrain->Value("tires/pressure").value_or(0);
                         return p != 0 ? psiWords(p) : std::string("the tire's best pressure");
                       },
                   .change = [this, car](int dir) {
                     vuveru::DrivetrainSpec& dt = *car->Drivetrain;
                     double p = dt.Value("tires/pressure").value_or(0);
                     if (p == 0) p = compoundPressure(dt.String("tires/compound"));
                     p = std::clamp(p + 0.5 * dir, 4.0, 50.0);
                     dt.Values["tires/pressure"] = p;
                     unsaved();
                     doCmd([p](pista::Sim& s) { s.SetTirePressure(p); });
                     return psiWords(p);
                   }});

  if (features & featureTurbo) {
    items.push_back({.name = "Boost target",
                     .value = [this] { return boost == 0 ? std::string("as built") : fmt::format("{} psi", int64_t(boost)); },
                     .change = [this](int dir) {
                       if (boost == 0) boost = std::round(std::max(lastExt.BoostPsi, 5.0));
                       boost = std::clamp(boost + dir, 1.0, 60.0);
                       const double psi = boost;
                       doCmd([psi](pista::Sim& s) { s.SetBoostTarget(psi); });
                       return fmt::format("Boost target {} psi.", int64_t(psi));
                     }});
  }
  return items;
}

}  // namespace app
