#pragma once
// The six sponsors who sign a career as it reaches milestones: a signing bonus once, then money
// for every round or event the career wins.
#include <cstdint>
#include <string_view>
#include <vector>

#include "career/career.h"

namespace career {

struct Sponsor {
  std::string_view ID;         // as the career's Sponsors list keeps it
  std::string_view Name;
  std::string_view Condition;  // spoken
  int64_t Bonus = 0;           // once, on signing
  int64_t RoundPay = 0;        // every round won
  int64_t EventPay = 0;        // every event won
  bool (*Meets)(const Stats&) = nullptr;
};

// The fixed table, in the order sponsors are checked and listed.
const std::vector<Sponsor>& SponsorTable();
// The row of an id, or nullptr.
const Sponsor* SponsorByID(std::string_view id);

}  // namespace career
