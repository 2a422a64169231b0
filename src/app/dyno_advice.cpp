// Setup advice from the car's newest dyno sheet: shift points, a rear gear and a tire pressure,
// each shown in the Dyno menu and put on the car on Enter.
#include <fmt/format.h>

#include <cmath>

#include "app/app.h"
#include "career/prices.h"
#include "career/time_stamp.h"
#include "vuveru/car_file.h"
#include "vuveru/drivetrain_call.h"
#include "vuveru/format_number.h"

namespace app {

namespace {

// A bare cast would drop the fraction, so the value is rounded first: 112.6 is spoken as 113, not
// 112.
int64_t rounded(double v) { return int64_t(vuveru::roundTo(0, v)); }

// Where each compound grips best, psi.
double bestPressure(const std::string& compound) {
  // The match is exact, so a compound named neither here nor on the next line gets the 32 psi at
  // the end.
  if (compound == "slick") return 10;
  if (compound == "drag_radial") return 16;
  return 32;
}

// The gear the car finishes in: overdrives below 0.99 are cruising gears, passed over.
double topGearRatio(const std::vector<double>& ratios) {
  // With no ratios the gear counts as direct drive, 1:1, which leaves the rear gear as the whole
  // reduction.
  if (ratios.empty()) return 1;
  // Walks down from the highest gear; testing before the decrement keeps the unsigned index from
  // wrapping below 0. Ratios 2.8, 1.5, 1.0, 0.7 give 1.0: 0.7 is passed over.
  for (size_t g = ratios.size(); g-- > 0;)
    if (ratios[g] >= 0.99) return ratios[g];
  return ratios.front();
}

}  // namespace

// The text doubles as the menu value and as the words spoken once the points are set, so it is a
// bare phrase without a closing period.
std::string App::shiftAdvice() {
  auto c = recCurve();
  if (!c || !spec || !spec->Drivetrain) return "run a dyno pull first";
  auto points = vuveru::ShiftPoints(*c, spec->Drivetrain->Ratios());
  if (points.empty()) return "one gear, no shifts";
  std::string s;
  // Point i is the shift out of gear i into gear i + 1, counted from 0, so three points cover four
  // gears.
  for (size_t i = 0; i < points.size(); i++)
    s += fmt::format("{}{} to {} at {}", i ? ", " : "", vuveru::GearWords(int64_t(i)), vuveru::GearWords(int64_t(i) + 1),
                     thousandsInt(points[i]));
  return s;
}

// A gear of 0 means no advice. Callers test for it before they touch the drivetrain: any other
// gear comes from past the check below, so spec and its drivetrain exist.
gearAim App::gearTarget() {
  auto c = recCurve();
  if (!c || !spec || !spec->Drivetrain) return {};
  const vuveru::DrivetrainSpec& d = *spec->Drivetrain;
  double peakRPM = 0, peakHp = 0;
  // Horsepower is worked out point by point, because its peak sits elsewhere than the torque peak:
  // 420 lb-ft at 5,000 RPM is about 400 hp, while 380 at 6,000 is about 434. On a tie the earlier
  // point stays.
  for (const vuveru::DynoPoint& p : c->Points)
    if (double hp = p.RPM * p.LbFt / 5252; hp > peakHp) {
      peakHp = hp;
      peakRPM = p.RPM;
    }
  gearAim aim{.from = "your last pass", .trapMph = lastDT.Trap1320};
  // A trap speed under 30 mph counts as no usable pass. The estimate then goes by the cube root of
  // power over weight: 400 hp in 3,200 lb is 0.125, whose root 0.5 gives 112 mph. Without power or
  // mass it is 0.
  if (aim.trapMph < 30) {
    // No pass to time it: the speed a car of this power and weight traps at.
    double massLb = d.Value("car/mass").value_or(0);
    aim.from = "an estimate from the power and weight";
    aim.trapMph = peakHp > 0 && massLb > 0 ? 224 * std::cbrt(peakHp / massLb) : 0;
  }
  aim.gear = vuveru::RearGearFor(peakRPM, c->Points.back().RPM, aim.trapMph, d.Value("tires/diameter").value_or(0),
                                 topGearRatio(d.Ratios()));
  return aim;
}

std::string App::gearAdvice() {
  gearAim aim = gearTarget();
  if (aim.gear == 0) return "run a dyno pull first";
  double now = spec->Drivetrain->RearGear();
  // Gears are shown to two decimals, so a difference under half of the last digit counts as the
  // same gear; applyGearAdvice uses the same limit.
  return fmt::format("{:.2f}, for {} miles an hour from {}; now {:.2f}{}", aim.gear, rounded(aim.trapMph), aim.from, now,
                     std::abs(now - aim.gear) < 0.005 ? ", already right" : "");
}

std::string App::tireAdvice() {
  if (!spec || !spec->Drivetrain) return "no tires yet";
  const vuveru::DrivetrainSpec& d = *spec->Drivetrain;
  double best = bestPressure(d.String("tires/compound"));
  auto own = d.Values.find("tires/pressure");
  // No pressure of its own, or 0, means the tire preset's applies, which is the state
  // applyTireAdvice leaves behind. Otherwise 0.1 psi of slack is allowed: slicks at 12 read "10.0
  // psi; now 12.0".
  if (own == d.Values.end() || own->second == 0 || std::abs(own->second - best) <= 0.1)
    return oneDec(best) + " psi, already set";
  return oneDec(best) + " psi; now " + oneDec(own->second);
}

void App::applyShiftAdvice() {
  auto c = recCurve();
  if (!c || !spec || !spec->Drivetrain) return say("Run a dyno pull first.");
  auto points = vuveru::ShiftPoints(*c, spec->Drivetrain->Ratios());
  if (points.empty()) return say("This car has one gear.");
  const std::string words = shiftAdvice();
  // No money changes hands, so no earlier purchase stays to be refunded by the next undo.
  shopChange change = shopBegin();
  // The index is the one shiftAdvice words, so what is spoken matches what is set.
  for (size_t i = 0; i < points.size(); i++) spec->Drivetrain->SetShiftPoint(int(i), points[i]);
  if (shopCommit(std::move(change))) say("Shift points set: " + words + ". The car is saved.");
}

void App::applyGearAdvice() {
  const gearAim aim = gearTarget();
  if (aim.gear == 0) return say("Run a dyno pull first.");
  if (std::abs(spec->Drivetrain->RearGear() - aim.gear) < 0.005)
    return say(fmt::format("The {:.2f} rear gear is already in.", aim.gear));
  const career::Price price = career::PartPrice("Rear gear", fmt::format("{:.2f}", aim.gear), false).price;
  // Opened before the money is spent and the gear changed, so a refused payment can cancel it with
  // the car untouched.
  shopChange change = shopBegin();
  if (cr.on && cr.c) {
    if (!cr.c->Spend(career::Now(), fmt::format("Rear gear {:.2f}", aim.gear), price.USD)) {
      shopCancel(std::move(change));
      return say(fmt::format("The gear costs {} and you have {}.", career::Dollars(price.USD),
                             career::Dollars(cr.c->Money)));
    }
    // Paid for, with no part shelved.
    cr.undo.emplace().cost = price.USD;
    saveCareer();
  }
  // Set only after the payment went through; outside a career nothing is charged and the gear goes
  // straight in.
  spec->Drivetrain->Values["drivetrain/rear_gear"] = aim.gear;
  // A car that will not load gets its old gear and the money back.
  if (shopCommit(std::move(change)))
    say(fmt::format("Installed a {:.2f} rear gear, {}. The car is saved.", aim.gear, price.Words()));
}

void App::applyTireAdvice() {
  if (!spec || !spec->Drivetrain) return;
  const double best = bestPressure(spec->Drivetrain->String("tires/compound"));
  shopChange change = shopBegin();
  // The tire preset's own pressure applies again; the running car gets it at once, without a reload.
  spec->Drivetrain->Values.erase("tires/pressure");
  doCmd([best](pista::Sim& s) { s.SetTirePressure(best); });
  // The save runs later from its own copy, so changes made to the car meanwhile cannot reach the
  // file half done.
  auto copy = deepCopy(*spec);
  carSaves.post([copy, folder = carsDir] { (void)vuveru::SaveCar(folder, copy.get()); });
  // This path does not go through shopCommit, so the state from before the change is handed over
  // here.
  shopPrev = std::move(change.before);
  say(fmt::format("Tire pressure set to {} psi, where these tires grip best. The car is saved.", oneDec(best)));
}

// Values and actions are callbacks that work the advice out anew when called, so Enter acts on the
// current curve and car, not on text built with the menu. They hold this, so the menu must not
// outlive the App.
menu::Menu App::dynoMenu() {
  menu::Menu m;
  m.Title = "Dyno, " + (spec ? spec->Name : std::string());
  m.Items.push_back({.Label = "Run a dyno pull",
                     .Help = "Starts the engine on the stand and makes a full-throttle pull to the redline. Shift D "
                             "does the same on the engine stand.",
                     .Do = [this] { startPull(); }});
  m.Items.push_back({.Label = "Last dyno sheet",
                     .Help = "The last pull of this car: peaks, then torque and horsepower every 500 RPM. Up and Down "
                             "go line by line.",
                     .Open = [this] { return sheetMenu(); }});
  m.Items.push_back({.Label = "Compare with the pull before",
                     .Help = "What changed between the last two pulls of this car.",
                     .Do = [this] { compareSheets(); }});
  m.Items.push_back({.Label = "Recommended shift points",
                     .Help = "From the torque curve and this car's gears: shift where the next gear pulls harder. "
                             "Enter sets them.",
                     .Do = [this] { applyShiftAdvice(); },
                     .Value = [this] { return shiftAdvice(); }});
  m.Items.push_back({.Label = "Recommended rear gear",
                     .Help = "The rear gear that has the engine just past its power peak at the finish line. Enter "
                             "installs it.",
                     .Do = [this] { applyGearAdvice(); },
                     .Value = [this] { return gearAdvice(); }});
  m.Items.push_back({.Label = "Best tire pressure",
                     .Help = "The pressure these tires grip best at. Enter sets it.",
                     .Do = [this] { applyTireAdvice(); },
                     .Value = [this] { return tireAdvice(); }});
  return m;
}

}  // namespace app
