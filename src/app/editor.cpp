// The car editor's keys: key presses become the editor's action codes, F5 applies, H speaks the
// keys, Escape leaves and applies what is not yet running.
#include "app/app.h"

namespace app {

namespace {

// Each entry becomes one line of the help text. Neighbouring literals without a comma join into
// one entry, so a dropped comma would merge two lines without any error.
constexpr const char* editorHelp[] = {
    "Car editor. Every setting of the engine and of the car can be changed here. B shows or hides the expert "
    "settings.",
    "Tab and Shift Tab move between categories. Up and Down Arrow move between settings.",
    "Left and Right Arrow change the value a little. Shift with Left or Right, or Page Up and Page Down, change it a "
    "lot.",
    "Home and End go to the lowest and highest value. Enter lets you type an exact value.",
    "F1 explains the setting. Control Z undoes a change. Delete puts a setting back to the engine file's value. F "
    "says where you are, S sums up the car. To start from a different engine, leave the editor and use Page Down.",
    "F5 applies your changes now so you can hear them. Space still revs the engine while you edit.",
    "Control S saves the car. Escape leaves the editor and applies your changes.",
};

// The action code of a key, or -1.
int64_t editorCode(const platform::KeyPress& k) {
  // Control decides whether a letter counts: Z and P act only with it, G, F and B only without it,
  // and S means save with it and sum up without. Shift matters only for Left, Right and Tab.
  const bool shift = k.Shift, ctrl = k.Ctrl;
  switch (k.VK) {
    case 0x5A: return ctrl ? vuveru::edUndo : -1;        // Z
    case 0x47: return ctrl ? -1 : vuveru::edGuided;      // G
    case 0x46: return ctrl ? -1 : vuveru::edWhere;       // F
    case 0x53: return ctrl ? vuveru::edSave : vuveru::edSum;  // S
    case 0x42: return ctrl ? -1 : vuveru::edBasic;       // B
    case 0x2E: return vuveru::edReset;                   // Delete
    case 0x50: return ctrl ? vuveru::edEngine : -1;      // P
    case 0x26: return vuveru::edUp;
    case 0x28: return vuveru::edDown;
    case 0x25: return shift ? vuveru::edBigLeft : vuveru::edLeft;
    case 0x27: return shift ? vuveru::edBigRight : vuveru::edRight;
    case 0x21: return vuveru::edPageUp;
    case 0x22: return vuveru::edPageDown;
    case 0x24: return vuveru::edHome;
    case 0x23: return vuveru::edEnd;
    case 0x09: return shift ? vuveru::edBackTab : vuveru::edTab;
    case 0x0D: return vuveru::edEnter;
    case 0x1B: return vuveru::edEscape;
    case 0x08: return vuveru::edBackspace;
    case 0x70: return vuveru::edHelp;
    default: return -1;
  }
}

}  // namespace

// Gives null when there is no car or its engine can't be read, so callers must check before use.
std::unique_ptr<vuveru::Editor> App::readingEditor() {
  if (!spec) return nullptr;
  // A copy: making an editor fills in a car's empty values, and reading must change nothing.
  auto copy = std::make_shared<vuveru::CarSpec>(spec->Clone());
  auto e = script ? vuveru::NewEditor(copy, script) : vuveru::NewEditor(copy, source);
  return e ? std::move(*e) : nullptr;
}

std::string App::carSummary() {
  if (!spec) return "";
  // An engine the editor can't read still gets an answer: the car's name alone.
  if (auto e = readingEditor()) return e->Summary();
  return spec->Name + ".";
}

void App::openEditor() {
  if (!spec) return;
  // The editor gets the car's own spec here, not a clone as in readingEditor, so its changes land
  // in the spec the rest of the app uses.
  auto e = script ? vuveru::NewEditor(spec, script) : vuveru::NewEditor(spec, source);
  if (!e) return say("The editor can't read this engine. " + firstLine(e.error().msg));
  // Set only on success, so a failed opening leaves the keys with whoever had them.
  ed = std::move(*e);
  say("Car editor, " + spec->Name + ". " + ed->Opening() + " Press H for editor help.");
}

// False means no editor is open and the key is free for others. While one is open every key is
// taken, even those that do nothing, so none reaches another handler by accident.
bool App::editorKey(const platform::KeyPress& k) {
  if (!ed) return false;
  // F5 and H are answered before editorCode is asked, because they need the app itself and have no
  // code there.
  if (k.VK == 0x74) {  // F5
    if (!dirty) say("No changes to apply.");
    else apply();
    return true;
  }
  if (k.VK == 0x48 && !k.Ctrl) {  // H
    say(editorHelpText());
    return true;
  }
  if (k.VK == 0x20) return true;  // Space revs through the held keys
  int64_t code = editorCode(k);
  if (code < 0) {
    // Keys without a code can still be part of a number: digits, minus and period go to the editor
    // as typed characters. The rest are swallowed in silence.
    char c = char(k.Char);
    if ((c >= '0' && c <= '9') || c == '-' || c == '.')
      if (std::string text = ed->typeChar(c); !text.empty()) say(text);
    return true;
  }
  vuveru::keyResult r = ed->Key(code);
  // Only raised here, never lowered: a later key that changes nothing must not hide an earlier
  // change still waiting to be applied.
  if (r.changedNow) dirty = true;
  if (!r.text.empty()) say(r.text);
  // Saving comes before leaving, so a key that asks for both saves while the editor still exists.
  if (r.save) save();
  if (r.leave) {
    // The editor is closed before the changes are applied, so apply runs with no editor open. The
    // result r is a separate value and outlives it.
    ed.reset();
    if (dirty)
      apply("Leaving the editor.");
    else
      say("Leaving the editor. Nothing changed.");
  }
  return true;
}

std::string editorHelpText() {
  std::string text;
  // The line break goes before each line but the first, so the text neither starts nor ends with
  // one.
  for (const char* line : editorHelp) text += (text.empty() ? "" : "\n") + std::string(line);
  return text;
}

}  // namespace app
