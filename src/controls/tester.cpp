/*
 * Turns each snapshot into controls through the mapping's reader and joins the changes worth
 * hearing into one spoken text. An analog control speaks when its rounded percentage is new and it
 * has also moved a full step, reached zero or an end, or settled after half a step. The values
 * kept from earlier feeds decide this, so snapshots must come in time order.
 */
#include "controls/tester.h"

#include <cmath>
#include <vector>

namespace controls {

namespace {
// Readings pass through the axis calibration, so 0.6 to 0.7 may land a hair under 0.1 apart.
constexpr double slack = 1e-9;
}  // namespace

int spokenPercent(double v) {
  // Rounds the size and puts the sign back: 0.26 gives 30 and -0.26 gives -30.
  int p = int(std::lround(std::fabs(v) * 10)) * 10;
  return v < 0 ? -p : p;
}

void Tester::Feed(const Snapshot& s) {
  Controls c = r.Read(s);
  const std::array<double, 4> value = {c.Gas, c.Brake, c.Clutch, c.Steering};
  const std::array<bool, 4> has = {c.HasGas, c.HasBrake, c.HasClutch, c.HasSteering};
  std::vector<std::string> phrases;
  for (size_t i = 0; i < 4; i++) {
    if (!has[i]) {
      // When the reading returns, its first value is taken silently again.
      seen[i] = false;
      continue;
    }
    double a = value[i];
    int p = spokenPercent(a);
    if (!seen[i]) {
      // Where a pedal rests when the test starts is not news.
      seen[i] = true;
      lastPct[i] = p;
      lastV[i] = a;
      steadyV[i] = a;
      steadyAt[i] = s.Time;
      continue;
    }
    if (std::fabs(a - steadyV[i]) > 0.02) {
      steadyV[i] = a;
      steadyAt[i] = s.Time;
    }
    if (p == lastPct[i]) continue;
    double moved = std::fabs(a - lastV[i]);
    bool settled = s.Time - steadyAt[i] >= std::chrono::milliseconds(250);
    // From 0.50, a move to 0.56 rounds to 60 but is only 0.06 away, so it is spoken once the value
    // has stayed steady for 250 ms.
    if (!(moved >= 0.1 - slack || p == 0 || p == 100 || p == -100 || (settled && moved >= 0.05 - slack))) continue;
    lastPct[i] = p;
    lastV[i] = a;
    if (i != Steering)
      phrases.push_back(String(int(i)) + " " + std::to_string(p) + " percent");
    else if (p == 0)
      phrases.push_back("Steering centered");
    else if (p < 0)
      phrases.push_back("Steering " + std::to_string(-p) + " percent left");
    else
      phrases.push_back("Steering " + std::to_string(p) + " percent right");
  }
  for (int b = ShiftUp; b < numControls; b++)
    if (c.Pressed[size_t(b)]) phrases.push_back(String(b));
  if (phrases.empty() || !speak) return;
  std::string text;
  for (size_t i = 0; i < phrases.size(); i++) text += (i ? ". " : "") + phrases[i];
  speak(text);
}

}  // namespace controls
