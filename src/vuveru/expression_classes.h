#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vuveru/script.h"

namespace vuveru {

// How the player can edit one expression of a script.
enum exprKind : int64_t {
  exprNotEditable = 0,
  exprNumber = 1,     // a plain number: only its digits are replaced
  exprFormula = 2,    // replaced whole
  exprRecording = 3,  // a recording of an impulse-response library
  exprOnOff = 4,
};

struct exprClass {
  int64_t cls = exprNotEditable;
  int64_t numStart = 0;  // exprNumber: token of the number, or of the minus written before it
  int64_t numEnd = 0;    // exprNumber: token just past the number
  std::string unit;      // exprNumber: "inch", "kg/L", or the flow function the number sits in
  std::string wrapper;   // exprNumber: "k_carb" or "k_28inH2O" around the whole expression
  bool whole = false;    // exprNumber: written without ".", "e" or "E"
};

// The five functions an editable formula may call.
const std::vector<std::string_view>& formulaFuncs();

// Classes the token range [start, end) of the script.
exprClass classify(const Script& sc, int64_t start, int64_t end);
// The range as a plain number with units, or cls 0 when it is not one.
exprClass simpleNumber(const Script& sc, int64_t start, int64_t end);
exprClass formulaClass(const Script& sc, int64_t start, int64_t end);
// Whether a replacement text is still a plain number in this script.
bool isSimpleNumber(const Script& sc, std::string_view text);

// The same rules over tokens that are not the script's own (an inserted default, a
// car's text); names resolve against `names`.
exprClass classifyTokens(const Script& names, const std::vector<token>& toks, int64_t start, int64_t end);
exprClass simpleNumberTokens(const Script& names, const std::vector<token>& toks, int64_t start, int64_t end);

// The ")" that closes the "(" at open, or -1 before end.
int64_t closingParen(const std::vector<token>& toks, int64_t open, int64_t end);

}  // namespace vuveru
