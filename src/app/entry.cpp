// The RPM hold and typed entries: numbers for the hold, the idle speed and the rev limiter,
// and text for the screens that ask for one.
#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "app/app.h"
#include "vuveru/format_number.h"
#include "vuveru/script.h"
#include "vuveru/shortcuts.h"

namespace app {

// Opens one of three number entries, told apart by what: 0 is the hold, 1 the idle speed and 2 the
// rev limiter. useEntry reads the same numbers. Control is tested before Shift, so both together
// mean the limiter.
void App::rpmKey(const platform::KeyPress& k) {
  if (drv.on) return say("Setting the RPM is on the engine stand. G leaves the strip.");
  const vuveru::Script* sc = script.get();
  if (k.Ctrl) {
    std::string note;
    if (sc && spec)
      if (double r = vuveru::RevLimit(*sc, *spec); r > 0) note = " It is " + vuveru::FormatNumber(r, 0) + " RPM now.";
    // A fresh entry replaces any unfinished one, so no digits typed for another question are left
    // over.
    entry = numEntry{};
    entry->what = 2;
    return say("Rev limiter: type the RPM and press Enter, 0 for as built, Escape to cancel." + note);
  }
  if (k.Shift) {
    std::string note = " It idles on its own settings now.";
    if (sc && spec)
      if (double r = vuveru::IdleRPM(*sc, *spec); r > 0) note = " It is " + vuveru::FormatNumber(r, 0) + " RPM now.";
    entry = numEntry{};
    entry->what = 1;
    return say("Idle speed: type the RPM and press Enter, 0 for as built, Escape to cancel." + note);
  }
  // The plain key is a toggle: with a hold on it lets go and asks nothing.
  if (holding) {
    releaseHold();
    return say("RPM hold off.");
  }
  entry = numEntry{};
    entry->what = 0;
  say("Hold the engine at what RPM? Type it and press Enter, Escape to cancel.");
}

// Says nothing aloud, which leaves the wording to the caller.
void App::releaseHold() {
  holding = false;
  // A point on the tick counter, 30 ticks from now, not a length of time.
  holdQuiet = ticks + 30;
  doCmd([](pista::Sim& s) { s.SetDyno(false, false, 0); });
  event("RPM hold off");
}

bool App::entryKey(const platform::KeyPress& k) {
  if (!entry) return false;
  // Text entries have their own rules, so they branch off before the digits-only handling below.
  if (entry->text) return textEntryKey(k);
  numEntry& e = *entry;
  if (k.VK == 27) {
    entry.reset();
    say("Cancelled.");
  } else if (k.VK == 8) {
    // Removing a character from an empty string is undefined, so the key is taken without effect.
    if (e.buf.empty()) return true;
    e.buf.pop_back();
    say(e.buf.empty() ? "nothing" : e.buf);
  } else if (k.Char >= '0' && k.Char <= '9') {
    // Five digits at most, so the largest number is 99,999 and the conversion can't overflow. A
    // sixth digit is ignored in silence.
    if (e.buf.size() < 5) {
      e.buf += char(k.Char);
      say(std::string(1, char(k.Char)));
    }
  } else if (k.VK == 13) {
    // The copy is needed because e refers into entry and dangles after the reset. Clearing first
    // also means no entry is open while useEntry runs.
    numEntry done = e;
    entry.reset();
    int64_t n = 0;
    auto [p, ec] = std::from_chars(done.buf.data(), done.buf.data() + done.buf.size(), n);
    if (done.buf.empty() || ec != std::errc() || p != done.buf.data() + done.buf.size())
      say("No number typed. Cancelled.");
    else
      useEntry(done.what, double(n));
  } else {
    say("Type the RPM with the number keys, Enter to set it, Escape to cancel. So far " +
        (e.buf.empty() ? std::string("nothing") : e.buf) + ".");
  }
  return true;
}

void App::useEntry(int what, double x) {
  if (what == 0) {
    // The ceiling is a tenth above the redline, so 7,000 allows up to 7,700. Without a known
    // redline it is 8,000.
    double top = last.Redline > 0 ? 1.1 * last.Redline : 8000;
    if (x < 500 || x > top)
      return say("Pick an RPM from 500 to " + vuveru::FormatNumber(vuveru::roundTo(-2, top), 0) + " RPM.");
    // A blown engine refuses to start: its refusal is the only answer, and nothing is held.
    if (!running && !start()) return;
    holding = true;
    holdRPM = x;
    // The command carries its own copy of x, so it doesn't depend on this call's variables.
    doCmd([x](pista::Sim& s) { s.SetDyno(true, true, x); });
    event(fmt::format("RPM hold {:.0f}", x));
    return say("Holding " + vuveru::FormatNumber(x, 0) + " RPM. Space adds load, M lets go.");
  }
  if (what != 1 && what != 2) return;
  const vuveru::Script* sc = script.get();
  if (!sc || !spec) return say("This engine's file can't be changed here.");
  vuveru::Result<std::string> done;
  if (what == 1) {
    // Zero skips the range check because it asks for the as-built value. The rev limiter below
    // does the same.
    if (x != 0 && (x < 400 || x > 3000)) return say("Pick an idle from 400 to 3,000 RPM, or 0 for as built.");
    done = vuveru::SetIdleRPM(*sc, *spec, x);
  } else {
    if (x != 0 && (x < 2000 || x > 20000))
      return say("Pick a rev limiter from 2,000 to 20,000 RPM, or 0 for as built.");
    done = vuveru::SetRevLimit(*sc, *spec, x);
  }
  // A refused change stops here, before the car is marked as changed or anything is applied.
  if (!done) return say(done.error().msg + ".");
  dirty = true;
  apply(*done);
}

bool App::textEntryKey(const platform::KeyPress& k) {
  numEntry& e = *entry;
  if (k.VK == 27) {
    entry.reset();
    say("Cancelled.");
    return true;
  }
  // Backspace names the removed character and the count left, since the player follows the entry
  // by ear.
  if (k.VK == 8) {
    if (e.buf.empty()) {
      say("Nothing typed yet.");
    } else {
      char gone = e.buf.back();
      e.buf.pop_back();
      say(fmt::format("{} deleted. {} typed.", gone, e.buf.size()));
    }
    return true;
  }
  if (k.VK == 13) {
    // Moved out and closed before the callback runs: the callback may open a new entry, which a
    // later reset would wipe, and it must not be destroyed while it is running.
    numEntry done = std::move(e);
    entry.reset();
    if (done.onText) done.onText(done.buf);
    return true;
  }
  int32_t c = k.Char;
  // Only plain ASCII passes, so each character is one byte and the cast below loses nothing.
  bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                 c == '\'' || c == '-' || c == '.';
  if (allowed) {
    // A max of zero or less means no limit.
    if (e.max > 0 && int64_t(e.buf.size()) >= e.max) {
      say("That's as long as it can be. Enter when done.");
    } else {
      // The text keeps the case as typed, although letters are echoed in upper case.
      e.buf += char(c);
      if (c == ' ')
        say("space");
      else if (c == '\'')
        say("apostrophe");
      else if (c == '-')
        say("dash");
      else if (c == '.')
        say("period");
      else
        say(std::string(1, char(std::toupper(c))));
    }
    return true;
  }
  // A space that arrives as a character was added above. This catches the Space key arriving
  // without one, which would otherwise set off the reminder below.
  if (k.VK == 32) return true;
  say(fmt::format("Letters and numbers, Enter when done, Escape to cancel. {} typed so far.", e.buf.size()));
  return true;
}

}  // namespace app
