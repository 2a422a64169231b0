// The race between the player's lane and the other lane: each lane's record every tick, the
// decision, the spoken result, bracket dial-ins and time trials, and what the racing record keeps.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "app/lane.h"
#include "racing/record.h"

namespace app {

namespace {

// The pointer belongs to the result's own string and is good only while that result lives.
const char* reasonOf(const ::racing::Result& r) { return r.Reason.c_str(); }

}  // namespace

std::string App::racerWords() {
  const ::racing::racer& r = ::racing::racers[size_t(racerIdx())];
  const std::string who = std::string(r.name) + ", " + std::string(r.carClass);
  // A racer number from 0 to 11 is the player's own choice; with any other value the words say the
  // racer was matched to the car.
  if (strip.racer >= 0 && strip.racer <= 11) return who;
  return "closest to your car: now " + who + (myBestET() <= 0 ? " (a guess until you make a full pass in this car)" : "");
}

// Turns both lanes' records into LaneStates, asks Decide until there is a winner or a final
// no-winner, and speaks the result once. Deciding and speaking are separate steps, since a race
// can be settled while the player is still driving.
void App::raceStep(const pista::DrivetrainReadings& d, const oppLane& ln) {
  const double now = clock->wallSeconds();
  // A zero green time means there is no race to follow.
  if (race.oppGreen == 0) return;
  if (!race.oppRedSaid && ln.launched && ln.rtn < 0) {
    race.oppRedSaid = true;
    say("Other lane red light.");
  }
  if (!race.oppFlipSaid && ln.flipped) {
    race.oppFlipSaid = true;
    event("other lane went over backwards");
    say(opp->name + "'s car stood up and went over backwards! Their run is over.");
  }

  ::racing::LaneState me;
  me.InRace = true;
  me.GreenAt = race.myGreen;
  me.Dial = race.myDial;
  if (tree.rtSaid || tree.redEarly) {
    me.Left = true;
    me.Red = tree.red;
    // With the green at 100.000 and the start at 100.512 the reaction time is 0.512. Until it has
    // been announced, -1 stands in for it.
    me.RT = tree.rtSaid ? race.myStart - race.myGreen : -1;
  }
  // raceFinishWords sets myET, so the tree's finish flag alone doesn't make the lane finished
  // here.
  if (tree.finishDone && race.myET > 0) {
    me.Finished = true;
    me.FinishAt = race.myFinishAt;
    me.ET = race.myET;
  }
  // Without a finish, the lane is out once it has nearly stopped more than 2 seconds into a run,
  // when running is false, or 40 seconds after green. myDone then stays set, so rolling again
  // doesn't bring the lane back.
  if (!tree.finishDone &&
      ((drv.started && d.SpeedMph < 0.5 && d.RunTimer > 2) || !running || now > race.myGreen + 40))
    race.myDone = true;
  me.Out = race.myDone;

  ::racing::LaneState them;
  them.InRace = true;
  them.Left = ln.launched;
  them.Red = ln.launched && ln.rtn < 0;
  them.RT = ln.rtn;
  them.GreenAt = race.oppGreen;
  them.Finished = ln.finished;
  them.FinishAt = ln.finishAt;
  them.ET = ln.et;
  them.Dial = race.oppDial;
  // The same 40-second limit keeps a lane that never finishes from holding up the race.
  them.Out = ln.done || ln.stalled || ln.flipped || now > race.oppGreen + 40;

  if (ln.finished && race.slip.empty()) race.slip = oppSlipWords(ln);

  // A time trial waits for both lanes and returns before Decide, so it adds no win or loss.
  if (race.timeTrial) {
    if ((me.Finished || me.Out) && (them.Finished || them.Out) && !race.said) {
      race.said = true;
      afterTimeTrial(me, them);
    }
    return;
  }

  if (!race.decided) {
    ::racing::Result res = ::racing::Decide(strip.raceType, {me, them});
    // The player is passed first, so winner 0 is the player and 1 the other lane; anything else
    // counts for neither. The decided flag keeps later ticks from counting the race twice.
    if (res.Decided) {
      race.decided = true;
      race.result = res;
      event(fmt::format("race decided: winner {}, {}, margin {:.3f}", res.Winner, reasonOf(res), res.Margin));
      if (res.Winner == 0) racing.wins++;
      if (res.Winner == 1) racing.losses++;
      saveRacing();
      race.careerMsg = careerRaceResult(res);
    }
  }

  // The result waits until the player's pass is over, or until 3 seconds after green if they
  // haven't left. atFinish holds it back during raceFinishWords, which returns the words to its
  // caller instead.
  if (race.decided && !race.said && !race.atFinish &&
      (me.Finished || me.Out || (!me.Left && now > race.myGreen + 3))) {
    race.said = true;
    race.resultText = resultWords(me, them);
    race.resultAt = now;
    if (!race.careerMsg.empty()) {
      race.resultText += " " + race.careerMsg;
      race.careerMsg.clear();
    }
    say(race.resultText);
  }
}

std::string App::raceFinishWords(double et, const pista::DrivetrainReadings& d) {
  race.myET = et;
  // Counted from the start rather than the current tick: a start at 100.512 and a 12.300 pass
  // finish at 112.812.
  race.myFinishAt = race.myStart + et;
  if (!oppLoaded() || race.oppGreen == 0) return "";
  race.atFinish = true;
  // The finish must be recorded before this tick, which can then take it into account.
  oppTick(last, d);
  race.atFinish = false;
  // Nothing is returned for a time trial, which speaks for itself, or a result already spoken. If
  // the race is still open, raceStep speaks the result later.
  if (race.timeTrial || !race.decided || race.said) return "";
  race.said = true;
  auto [ln, rc] = opp->snapshot();
  ::racing::LaneState me;
  me.InRace = true;
  me.Red = tree.red;
  me.RT = race.myStart - race.myGreen;
  me.Finished = true;
  me.FinishAt = race.myFinishAt;
  me.ET = et;
  me.Dial = race.myDial;
  ::racing::LaneState them;
  them.InRace = true;
  them.Red = ln.launched && ln.rtn < 0;
  them.RT = ln.rtn;
  them.Finished = ln.finished;
  them.ET = ln.et;
  them.Dial = race.oppDial;
  std::string s = resultWords(me, them) + " ";
  race.resultText = s;
  race.resultAt = clock->wallSeconds();
  // Clearing the message once it is used keeps it from being spoken twice.
  if (!race.careerMsg.empty()) {
    s += race.careerMsg + " ";
    race.careerMsg.clear();
  }
  return s;
}

// The winner and reason come from race.result, so the race must be decided first; the two lanes
// supply the times and dials.
std::string App::resultWords(const ::racing::LaneState& me, const ::racing::LaneState& them) {
  const ::racing::Result& r = race.result;
  const std::string m = r.Margin > 0 ? " by " + fmt3(r.Margin) : "";
  if (r.Winner == 0) {
    std::string s = "Win light!";
    if (r.Reason == "breakout")
      s += fmt::format(" The other lane broke out: {} on a {} dial.", fmt3(them.ET), fmt2(them.Dial));
    else if (r.Reason == "red light")
      s += " The other lane red-lit.";
    else if (r.Reason == "did not finish")
      s += " The other lane didn't finish.";
    else if (r.Reason == "smaller breakout")
      s += fmt::format(" You both broke out; yours was smaller: {} on a {} dial.", fmt3(me.ET), fmt2(me.Dial));
    else
      s += " You won" + m + ".";
    // For example, 0.450 plus 12.300 is 12.750, which beats 0.520 plus 12.250 at 12.770: the
    // slower pass gets there first.
    if (r.Holeshot) s += " A holeshot: they ran a quicker time, but your light won it.";
    return s;
  }
  if (r.Winner == 1) {
    std::string s = (opp && opp->kind == 2 ? std::string("Your ghost") : opp ? opp->name : std::string("The other lane")) +
                    " wins";
    if (r.Reason == "breakout")
      s += fmt::format(": you broke out, {} on a {} dial.", fmt3(me.ET), fmt2(me.Dial));
    else if (r.Reason == "red light")
      s += them.Red ? ": you both red-lit, and you left first." : ": red light in your lane.";
    else if (r.Reason == "did not finish")
      s += ": you didn't finish.";
    else if (r.Reason == "smaller breakout")
      s += fmt::format(": you both broke out, theirs was smaller, {} on a {} dial.", fmt3(them.ET), fmt2(them.Dial));
    else
      s += m + ".";
    if (r.Holeshot) s += " A holeshot: you ran quicker, but their light won it.";
    return s;
  }
  // Reached when the winner is neither 0 nor 1.
  return "No winner: neither car finished.";
}

void App::afterTimeTrial(const ::racing::LaneState& me, const ::racing::LaneState& them) {
  std::string s = "Time trial done. ";
  // The clamp keeps an odd track number inside the three lane lengths.
  const int feet = laneFeet[std::clamp(strip.track, 0, 2)];
  const std::string car = spec ? spec->Name : "";
  // A red-light pass sets no dial-in, even with a full time.
  if (me.Finished && !me.Red) {
    // A time trial sets a missing dial-in only; one the player has is theirs to change.
    if (racing.dial(car, feet) <= 0) racing.setDial(car, feet, ::racing::TimeTrialDial(me.ET));
    s += fmt::format("Your dial-in is {}: Q, Dial-in, changes it. ", fmt2(racing.dial(car, feet)));
  } else {
    s += "You need a full pass without a red light to get a dial-in. ";
  }
  if (opp && opp->kind == 1 && them.Finished) s += fmt::format("The other lane ran {}. ", fmt3(them.ET));
  saveRacing();
  race.resultText = s;
  race.resultAt = clock->wallSeconds();
  say(s);
}

std::string App::oppSlipWords(const oppLane& ln) {
  // The 60 and 330 foot times, and the eighth-mile split on a quarter-mile pass, are read for a
  // computer racer alone.
  const bool computer = opp && opp->kind == 1;
  std::string s = "Other lane, " + (opp ? opp->name : std::string()) + ". " + rtWordsN(tree.kind, ln.rtn);
  if (computer) s += "60 foot, " + fmt3(ln.t60) + ". 330 foot, " + fmt3(ln.t330) + ". ";
  switch (std::clamp(strip.track, 0, 2)) {
    case 1:
      s += fmt::format("1000 foot, {} at {}.", fmt3(ln.et), fmt2(ln.mph));
      break;
    case 2:
      s += fmt::format("Eighth mile, {} at {}.", fmt3(ln.et), fmt2(ln.mph));
      break;
    default:
      if (computer) s += fmt::format("Eighth mile, {} at {}. ", fmt3(ln.t660), fmt2(ln.trap660));
      s += fmt::format("Quarter mile, {} at {}.", fmt3(ln.et), fmt2(ln.mph));
      break;
  }
  if (race.oppDial > 0) s += " Dial " + fmt2(race.oppDial) + ".";
  return s;
}

void App::setDials() {
  // Cleared first, so a race without brackets or an empty other lane keeps no dials from an
  // earlier one.
  race.myDial = race.oppDial = 0;
  race.timeTrial = false;
  if (strip.raceType != ::racing::Bracket || !opp || opp->kind == 0) return;
  const int feet = laneFeet[std::clamp(strip.track, 0, 2)];
  race.myDial = racing.dial(spec ? spec->Name : "", feet);
  if (opp->kind == 1) {
    const double e = racing.oppET(opp->name, feet);
    if (e > 0) race.oppDial = ::racing::CeilHundredth(e + opp->sk.dialPad);
  } else {
    // A ghost's dial comes from its own recorded time, with no padding added.
    race.oppDial = ::racing::CeilHundredth(opp->ghost.et);
  }
  // One missing dial is enough: 12.10 against 0 makes this pass a time trial.
  race.timeTrial = race.myDial == 0 || race.oppDial == 0;
}

std::string App::dialWords() {
  // The dials are worked out afresh here, so asking for the words also updates the race.
  setDials();
  if (race.timeTrial) return "Bracket racing: this pass is a time trial, to set the dial-ins. ";
  std::string s = fmt::format("Bracket racing: you dial {}, they dial {}. ", fmt2(race.myDial), fmt2(race.oppDial));
  const double diff = std::fabs(race.myDial - race.oppDial);
  // Dials are spoken to the hundredth, so a gap under half of that counts as equal. At 12.50
  // against 11.90 the player, with the larger dial, leaves 0.60 seconds earlier.
  if (diff < 0.005)
    s += "Same dial: you leave together. ";
  else if (race.myDial > race.oppDial)
    s += fmt::format("You leave {} seconds before them. ", fmt2(diff));
  else
    s += fmt::format("They leave {} seconds before you. ", fmt2(diff));
  return s;
}

// Saved after every pass, with or without a car in the other lane; a computer racer's clean time
// and its learned launch lag are kept for the next races.
void App::noteRun() {
  if (oppLoaded() && opp->kind == 1) {
    auto [ln, rc] = opp->snapshot();
    const int feet = laneFeet[std::clamp(rc.track, 0, 2)];
    // A red-light or unfinished pass is left out, so it can't shape the racer's later dial.
    if (ln.finished && ln.rtn >= 0) racing.addOppET(opp->name, feet, ln.et);
    double lag;
    {
      // The lag is read from the live racer rather than the snapshot, so it needs that racer's own
      // lock. It is kept even after a red light.
      std::lock_guard l(opp->mu);
      lag = opp->ai.lag;
    }
    racing.setLag(opp->name, lag);
  }
  saveRacing();
}

}  // namespace app
