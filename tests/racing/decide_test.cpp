/*
 * Runs racing::Decide over a table of two-lane race states and compares every field of the verdict
 * with the expected one. The helpers build lanes in layers: a green lane becomes a running one,
 * then a finished one, and wrappers mark it red, out or not in the race. The player's lane goes in
 * first and wins as 0, the other lane wins as 1, and -1 means a decided race without a winner.
 */
#include "racing/decide.h"

#include <gtest/gtest.h>

#include <vector>

using racing::Bracket;
using racing::Decide;
using racing::HeadsUp;
using racing::LaneState;
using racing::Result;

namespace {

// A lane whose green came at 100 s.
LaneState green() {
  LaneState l;
  l.InRace = true;
  l.GreenAt = 100;
  return l;
}
// A dial of 0 means no dial-in, so such a lane cannot break out in a bracket race.
LaneState running(double dial = 0) {
  LaneState l = green();
  l.Left = true;
  l.RT = 0.05;
  l.Dial = dial;
  return l;
}
// The finish moment is on the same clock as GreenAt, and the elapsed time is set separately. That
// allows a holeshot: 110.00 with a time of 10.05 beats 110.02 with 10.00.
LaneState finished(double finishAt, double et, double dial = 0) {
  LaneState l = running(dial);
  l.Finished = true;
  l.FinishAt = finishAt;
  l.ET = et;
  return l;
}
LaneState out(LaneState l) {
  l.Out = true;
  return l;
}
// Replaces the reaction time from running() and leaves the finish alone, so a lane can be both red
// and finished, which shows that the red light is judged first.
LaneState red(LaneState l, double rt) {
  l.Red = true;
  l.Left = true;
  l.RT = rt;
  return l;
}
// Clears only InRace. The finish or red light stays set, so a row fails if Decide looks at those
// before it checks that both lanes race.
LaneState notInRace(LaneState l) {
  l.InRace = false;
  return l;
}
// Staged, its tree not started: it may still red-light.
LaneState waiting() {
  LaneState l;
  l.InRace = true;
  return l;
}

// The margin is the gap between the two finish moments in seconds, and stays 0 when a red light
// decides or only one lane has finished.
Result won(int winner, const char* reason, double margin = 0, bool holeshot = false) {
  return Result{true, winner, reason, margin, holeshot};
}
// Default values throughout, so an undecided row also demands that Decide leaves winner, reason,
// margin and holeshot untouched.
const Result undecided{};

struct Case {
  const char* name;
  int mode;
  LaneState me, them;
  Result want;
};

}  // namespace

// Red lights come first, and they wait until the other lane's tree has started, because that lane
// may still go red itself. In a bracket race a finish under the dial also waits while the other
// lane runs, but a clean first finish wins at once.
TEST(Decide, EveryRuleAndTieBreak) {
  // A breakout is the dial less the elapsed time. With 10.45 on a 10.5 dial against 10.98 on 11.0,
  // the lanes are under by 0.05 and 0.02, so the second wins although it finished 0.3 s later. The
  // tie rows use quarters and halves, which binary holds exactly: 10.5 - 10.25 and 11.0 - 10.75
  // are both exactly 0.25.
  const std::vector<Case> cases = {
      // Heads-up.
      {"first to finish while the other still runs", HeadsUp, finished(110.1, 10.0), running(),
       won(0, "first to the finish")},
      {"other lane first to finish", HeadsUp, running(), finished(110.1, 10.0), won(1, "first to the finish")},
      {"holeshot: first on the finish, slower time", HeadsUp, finished(110.00, 10.05), finished(110.02, 10.00),
       won(0, "first to the finish", 0.02, true)},
      {"quicker and first: no holeshot", HeadsUp, finished(110.00, 9.95), finished(110.02, 10.00),
       won(0, "first to the finish", 0.02)},
      {"the finish moments decide, not the times", HeadsUp, finished(110.30, 9.90), finished(110.25, 10.10),
       won(1, "first to the finish", 0.05, true)},
      {"tie: equal finish moments go to the player", HeadsUp, finished(110.5, 10.25), finished(110.5, 10.0),
       won(0, "first to the finish", 0, true)},
      {"heads-up ignores a dial-in", HeadsUp, finished(110.0, 9.0, 10.0), finished(111.0, 10.5, 11.0),
       won(0, "first to the finish", 1.0)},
      {"neither finished, one still running", HeadsUp, out(running()), running(), undecided},
      {"neither finished, both out", HeadsUp, out(running()), out(green()), won(-1, "no winner")},

      // Red lights, before anything that was finished.
      {"both red: the later launch wins", HeadsUp, red(running(), -0.02), red(running(), -0.05),
       won(0, "red light")},
      {"both red: the other lane left later", HeadsUp, red(running(), -1), red(running(), -0.05),
       won(1, "red light")},
      {"tie: both red on equal reaction times go to the other lane", HeadsUp,
       red(finished(110.0, 10.0), -0.03), red(finished(110.5, 10.0), -0.03), won(1, "red light")},
      {"player red, other lane's green given", HeadsUp, red(finished(109.0, 9.0), -0.1), green(),
       won(1, "red light")},
      {"other red, player left", HeadsUp, running(), red(running(), -0.01), won(0, "red light")},
      {"other red, player out", HeadsUp, out(waiting()), red(running(), -0.01), won(0, "red light")},
      {"red before the other lane's tree started", HeadsUp, red(running(), -1), waiting(), undecided},
      {"other lane red before the player's tree started", Bracket, waiting(), red(running(), -0.2), undecided},

      // Bracket.
      {"bracket: first clean finish wins at once", Bracket, finished(110.0, 10.6, 10.5), running(11.0),
       won(0, "first to the finish")},
      {"bracket: the second lane's breakout loses to a clean first", Bracket, finished(110.0, 10.6, 10.5),
       finished(110.5, 10.9, 11.0), won(0, "first to the finish", 0.5)},
      {"bracket: no holeshot", Bracket, finished(110.00, 10.55, 10.5), finished(110.02, 10.50, 10.0),
       won(0, "first to the finish", 0.02)},
      {"breakout: the player ran under the dial, the other lane finished clean later", Bracket,
       finished(110.4, 10.4, 10.5), finished(111.2, 11.2, 11.0), won(1, "breakout", 0.8)},
      {"breakout: the other lane first and under its dial", Bracket, finished(111.0, 10.6, 10.5),
       finished(110.9, 10.9, 11.0), won(0, "breakout", 0.1)},
      {"both broke out: the other lane's was smaller", Bracket, finished(110.0, 10.45, 10.5),
       finished(110.3, 10.98, 11.0), won(1, "smaller breakout", 0.3)},
      {"both broke out: the player's was smaller", Bracket, finished(110.0, 10.48, 10.5),
       finished(110.3, 10.95, 11.0), won(0, "smaller breakout", 0.3)},
      {"tie: equal breakouts go to the first finisher", Bracket, finished(110.5, 10.25, 10.5),
       finished(110.25, 10.75, 11.0), won(1, "smaller breakout", 0.25)},
      {"player broke out, other lane stopped", Bracket, finished(110.4, 10.4, 10.5), out(running(11.0)),
       won(0, "did not finish")},
      {"player broke out, other lane still running", Bracket, finished(110.4, 10.4, 10.5), running(11.0),
       undecided},
      {"no dial-in is no breakout", Bracket, finished(110.4, 10.4, 0), finished(111.2, 11.2, 11.0),
       won(0, "first to the finish", 0.8)},

      // A lane out of the race never gives a decision.
      {"player not in the race", HeadsUp, notInRace(finished(110.0, 10.0)), finished(111.0, 10.0), undecided},
      {"other lane not in the race", Bracket, red(running(), -0.1), notInRace(red(running(), -0.2)), undecided},
      {"neither in the race", HeadsUp, notInRace(out(green())), notInRace(out(green())), undecided},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result got = Decide(c.mode, {c.me, c.them});
    EXPECT_EQ(got.Decided, c.want.Decided);
    EXPECT_EQ(got.Winner, c.want.Winner);
    EXPECT_EQ(got.Reason, c.want.Reason);
    // A difference such as 110.02 - 110.00 is not exactly 0.02 in binary, hence the tolerance.
    EXPECT_NEAR(got.Margin, c.want.Margin, 1e-9);
    EXPECT_EQ(got.Holeshot, c.want.Holeshot);
  }
}
