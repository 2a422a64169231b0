#pragma once
// A ghost: the best clean pass of a car at a race length, row by row, and its small text file.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace racing {

// One recorded moment of a pass.
struct ghostRow {
  double t = 0;    // seconds from the green
  double ft = 0;   // feet from the start line
  double mph = 0;
  double rpm = 0;
  double thr = 0;  // throttle 0..1
  bool operator==(const ghostRow&) const = default;
};

struct ghostRun {
  std::string car;
  int feet = 0;
  double rtn = 0;  // reaction time, seconds
  double et = 0;
  double mph = 0;  // the speed the finish gave
  std::string date;
  std::vector<ghostRow> rows;  // in time order

  // The run at x seconds after the green: the first row before it, the last row's place and RPM
  // standing still after it, else the straight line between the two rows around x. Needs a row.
  ghostRow at(double x) const;
};

// A pass needs this many rows to be kept as a ghost, and a file this many to be read as one.
inline constexpr size_t ghostMinRows = 30;

// The whole file, CR LF line ends.
std::string ghostText(const ghostRun& g);
// Reads a ghost file's text; "not a ghost file" when it holds too few rows or no elapsed time.
std::expected<ghostRun, std::string> parseGhost(std::string_view text);

}  // namespace racing
