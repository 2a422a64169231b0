// The spoken editor over one car and its engine script: every setting of the engine and of the
// car in categories, changed by key or by typing, with undo and a spoken summary. Nothing is
// drawn; every result is a text to speak.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vuveru/car_spec.h"
#include "vuveru/error.h"
#include "vuveru/script.h"
#include "vuveru/setting.h"
#include "vuveru/setting_levels.h"

namespace vuveru {

// One named build step of guided mode.
struct GuideStep;

// The action codes the editor keys give; their keys are in the comments.
enum editorCode : int64_t {
  edUp = 0,         // Up Arrow
  edDown = 1,       // Down Arrow
  edLeft = 2,       // Left Arrow
  edRight = 3,      // Right Arrow
  edBigLeft = 4,    // Shift+Left
  edBigRight = 5,   // Shift+Right
  edPageUp = 6,     // Page Up
  edPageDown = 7,   // Page Down
  edHome = 8,       // Home
  edEnd = 9,        // End
  edTab = 10,       // Tab
  edBackTab = 11,   // Shift+Tab
  edEnter = 12,     // Enter
  edEscape = 13,    // Escape
  edBackspace = 14, // Backspace
  edHelp = 15,      // F1
  edUndo = 16,      // Ctrl+Z
  edSave = 17,      // Ctrl+S
  edEngine = 18,    // Ctrl+P
  edGuided = 19,    // G
  edWhere = 20,     // F
  edSum = 21,       // S
  edBasic = 22,     // B
  edReset = 23,     // Delete
};

// What a key did: the text to speak (empty: nothing) and four flags.
struct keyResult {
  std::string text;
  bool changedNow = false;    // this key changed the car
  bool changedSince = false;  // with leave only: something changed since the editor opened
  bool save = false;          // the caller is asked to save the car
  bool leave = false;         // the editor is left
};

// The car as it was before one change, and where the editor stood.
struct undoEntry {
  CarSpec spec;
  int64_t ci = 0, si = 0, gi = 0;
  std::string what;  // the name of what was changed; kept, never spoken
};

inline constexpr size_t undoLimit = 200;
inline constexpr size_t typedLimit = 20;

struct Editor {
  // The car being edited: the caller's record, changed in place.
  std::shared_ptr<CarSpec> spec;
  ScriptRef sc;
  std::vector<Category> cats;
  int64_t ci = 0, si = 0;
  bool typing = false;
  std::string buf;
  std::deque<undoEntry> undo;  // oldest first
  bool clean = false;    // the car had no changes from its engine file when the editor was made
  bool renamed = false;  // the naming rule has run in this editor
  bool changed = false;
  std::vector<std::shared_ptr<Setting>> all;
  bool basicOnly = true;
  int64_t mode = 1;  // 0 guided mode, 1 the full editor
  std::vector<std::shared_ptr<GuideStep>> steps;
  int64_t gi = 0;
  bool browsing = false;
  int64_t bi = 0;
  std::shared_ptr<CarSpec> prev;
  int64_t hiddenCount = 0;

  // The first line when the editor opens.
  std::string Opening();
  // Where the player is, as a sentence.
  std::string Where() const;
  keyResult Key(int64_t code);
  // One typed character, '0' to '9', '-' or '.'.
  std::string typeChar(char c);
  std::string Summary() const;
  // The value of the first setting whose identifier ends with the suffix, and whether it is known.
  std::pair<double, bool> FindValue(std::string_view suffix) const;
  bool Guided() const { return mode == 0; }

  // Guided mode: the option the car has for a step (-1 for none) and its spoken name.
  int64_t currentOption(const GuideStep& st) const;
  std::string optionName(const GuideStep& st) const;
  std::string stepLine() const;
  std::string guidedWhere() const;
  std::string browseLine() const;
  std::string GuidedSummary() const;
  // Applies option i of the step, with undo; i must be one of the step's options.
  keyResult applyOption(const GuideStep& st, int64_t i);
  keyResult guidedKey(int64_t code);

  // The setting under the cursor; null when the editor shows none.
  const Setting* current() const;
  std::string valueText(const Setting& s) const;
  std::string settingLine() const;
  std::string categoryLine() const;
  void regroup();

 private:
  keyResult fullKey(int64_t code);
  keyResult step(int direction, bool big);
  keyResult limit(bool top);
  keyResult setNumber(const Setting& s, double x);
  keyResult setChoice(const Setting& s, int64_t i);
  keyResult commitTyping();
  keyResult reset();
  keyResult undoLast();
  keyResult toggleBasic();
  keyResult guidedMove(int direction);
  keyResult guidedStock();
  std::string help() const;
  std::string limitWords(const Setting& s, double v) const;
  std::string formulaWords(const Setting& s) const;
  void remember(const std::string& what);
  // The naming rule, after every change.
  void changedNow();
};

// An editor over the car (the caller's record, changed in place) and its engine script's text.
// Fails with the script's parse error, or "no settings found in this engine".
Result<std::unique_ptr<Editor>> NewEditor(std::shared_ptr<CarSpec> car, std::string_view source);
// The same over a script already read.
Result<std::unique_ptr<Editor>> NewEditor(std::shared_ptr<CarSpec> car, ScriptRef script);

// A typed number: plain decimal digits with an optional sign and point, and finite, so "nan",
// "inf" and an overflow such as "1e999" are not numbers.
std::optional<double> typedNumber(std::string_view text);

// The car has nothing of its own beside its engine file.
bool cleanCar(const CarSpec& car);

}  // namespace vuveru
