#pragma once
// Power adders: one supercharger or turbocharger block attached to the engine right
// after its crankshaft, replacing whatever power adder the script had.
#include <string>
#include <string_view>
#include <vector>

#include "parts/patcher.h"

namespace parts {

// The numbers and switches of one power adder. Zero means the kind's own value.
struct InductionOptions {
  std::string Size = {};  // size key of the kind; empty: its default size
  double Overdrive = 0;   // supercharger drive ratio grows by this percentage
  double Inducer = 0;     // turbo compressor inducer, mm; 0: 76, twin turbos 88
  double Boost = 0;       // psi: centrifugal maximum boost, turbo wastegate spring
  bool Intercooler = false;
  bool NoBlowOff = false;  // turbo without blow-off valve
  bool NoBypass = false;   // Roots or twin-screw without bypass valve
  double Volume = 0;       // whine, whistle and blow-off volume; <= 0 means 1
};

// Kind is "roots", "twin_screw", "centrifugal", "turbo" or "twin_turbo"; "" and
// "none" remove every power adder and add none.
Result<std::string> ApplyInduction(std::string_view src, std::string_view kind, InductionOptions opts);

// The library calls that build each power adder, every parameter written out.
Result<std::string> rootsCall(const InductionOptions& o);
Result<std::string> screwCall(const InductionOptions& o);
Result<std::string> centrifugalCall(const InductionOptions& o);
std::string turboCall(std::string_view kind, const InductionOptions& o);

// Removes every call of one of methods on a plain identifier, with its lines, and
// every line that holds marker.
Result<std::string> removeCalls(std::string_view src, const std::vector<std::string>& methods,
                                std::string_view marker);
// Attaches a part to the engine right after its crankshaft: the marker line, then a
// method call on the crankshaft's receiver whose argument is callText.
Result<std::string> insertAfterCrankshaft(std::string_view src, std::string_view markerLine,
                                          std::string_view callText);

// Halves away from zero, as every rounded number of a power adder is taken.
double nearest(double x);

// A text for a comment line: every control character becomes a space, so nothing
// from outside can end the comment and add script lines.
std::string commentSafe(std::string_view s);

}  // namespace parts
