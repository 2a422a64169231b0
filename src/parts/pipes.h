#pragma once
// Pipe sound: moving exhaust systems between recorded impulse responses and the pipe
// sound model, and writing a car's pipe choices into every pipe sound call.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "parts/patcher.h"

namespace parts {

// The player's pipe choices. Empty texts and zero numbers keep what the script has.
struct PipeChoice {
  std::string Header = {};     // the pipe sound's header key
  std::string Muffler = {};    // "stock", "turbo", "chambered", "straight" or "open"
  std::string Crossover = {};  // "none", "h" or "x"
  std::string Outlet = {};     // the pipe sound's outlet key
  double PipeLength = 0;  // collector to muffler, inches
  double TailLength = 0;  // tail pipe, inches
  double Amount = 0;      // how much of the pipes' own ringing is heard

  bool empty() const {
    return Header.empty() && Muffler.empty() && Crossover.empty() && Outlet.empty() && PipeLength == 0 &&
           TailLength == 0 && Amount == 0;
  }
  bool operator==(const PipeChoice&) const = default;
};

// Wraps every recorded impulse response of an exhaust system in a pipe sound call.
Result<std::string> ConvertToPipes(std::string_view src);
// Replaces every pipe sound call by the recording it wraps.
Result<std::string> UnwrapPipes(std::string_view src);
// Sets (or appends) the named arguments of every pipe sound call; values are script text.
Result<std::string> SetPipeArgs(std::string_view src, const std::map<std::string, std::string>& values);
Result<std::string> ApplyPipeChoice(std::string_view src, const PipeChoice& choice);

// Records, as level_muffler, the muffler a wrapped recording was made with.
Result<std::string> markLevelMuffler(std::string_view src);

// A pipe sound call: its name token, "(" and ")" (-1 when unclosed).
struct pipeCall {
  int64_t name = 0;
  int64_t open = 0;
  int64_t close = -1;
};
std::vector<pipeCall> pipeCalls(const script& sc);

// Of edits that nest, only the outermost ones.
std::vector<edit> outermost(std::vector<edit> edits);

}  // namespace parts
