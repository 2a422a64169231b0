/*
 * Rules on a race in a fixed order: red lights first, then whether anyone has finished, then who
 * crossed first, with a bracket breakout able to overturn that. An empty Result means the states
 * do not settle it yet. Nothing is kept between calls, so each answer rests on the two lanes
 * passed in.
 */
#include "racing/decide.h"

#include <cmath>

namespace racing {

namespace {

Result win(int winner, const char* reason, double margin = 0, bool holeshot = false) {
  return Result{true, winner, reason, margin, holeshot};
}

bool brokeOut(const LaneState& l) { return l.Dial > 0 && l.ET < l.Dial; }

}  // namespace

Result Decide(int mode, const std::array<LaneState, 2>& lanes) {
  const LaneState& a = lanes[0];
  const LaneState& b = lanes[1];
  if (!a.InRace || !b.InRace) return {};

  // The less early launch wins: -0.02 beats -0.10. Equal times go to lane 1.
  if (a.Red && b.Red) return win(a.RT > b.RT ? 0 : 1, "red light");
  if (a.Red != b.Red) {
    int clean = a.Red ? 1 : 0;
    const LaneState& c = lanes[clean];
    // A clean lane whose tree has not started may still red-light too.
    if (c.Left || c.GreenAt != 0 || c.Out) return win(clean, "red light");
    return {};
  }

  if (!a.Finished && !b.Finished) {
    if (a.Out && b.Out) return win(-1, "no winner");
    return {};
  }

  int f = 0;
  if (a.Finished && b.Finished)
    f = b.FinishAt < a.FinishAt ? 1 : 0;
  else
    f = a.Finished ? 0 : 1;
  int o = 1 - f;
  const LaneState& F = lanes[f];
  const LaneState& O = lanes[o];
  const double margin = a.Finished && b.Finished ? std::abs(a.FinishAt - b.FinishAt) : 0;

  if (mode == Bracket && brokeOut(F)) {
    if (O.Finished) {
      // The smaller amount under the dial wins: with both dialled 10.00, a 9.95 beats a 9.90 that
      // finished first. Equal amounts leave the win with the first finisher.
      if (brokeOut(O)) return win(F.Dial - F.ET > O.Dial - O.ET ? o : f, "smaller breakout", margin);
      return win(o, "breakout", margin);
    }
    if (O.Out) return win(f, "did not finish");
    // The other lane may still break out by more, or finish clean.
    return {};
  }
  return win(f, "first to the finish", margin, mode != Bracket && O.Finished && F.ET > O.ET);
}

}  // namespace racing
