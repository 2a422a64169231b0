/*
 * Turns parameter names and stretches of script into words to be read aloud. labelName prefers the
 * name in the known parameter table and falls back on friendly, which works from the spelling
 * alone. firstNumber takes a number token if the range has one and otherwise reads out the range's
 * text.
 */
#include "vuveru/display_words.h"

#include <charconv>
#include <vector>

#include "vuveru/format_number.h"
#include "vuveru/known_params.h"

namespace vuveru {

std::string friendly(std::string_view name) {
  static const std::string_view capitals[] = {"hf", "ir", "rpm", "tdc", "afr", "cfm", "vtec"};
  std::string out;
  bool first = true;
  size_t i = 0;
  while (i <= name.size()) {
    size_t j = name.find_first_of("_-/.", i);
    if (j == std::string_view::npos) j = name.size();
    std::string piece(name.substr(i, j - i));
    i = j + 1;
    // Doubled, leading or trailing separators give empty pieces, which must go before piece[0] is
    // read below.
    if (piece.empty()) continue;
    std::string lower = piece;
    for (char& ch : lower)
      if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    bool capital = false;
    for (auto c : capitals) capital = capital || lower == c;
    if (capital) {
      for (char& ch : piece)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    } else if (first && piece[0] >= 'a' && piece[0] <= 'z') {
      piece[0] = char(piece[0] - 'a' + 'A');
    }
    if (!out.empty()) out += ' ';
    out += piece;
    first = false;
  }
  return out;
}

std::string labelName(std::string_view name) {
  const auto& table = paramMeta();
  if (auto it = table.find(name); it != table.end() && !it->second->Name.empty()) return std::string(it->second->Name);
  // A bare name may belong to a part, so the prefixes are tried in this order and the first hit
  // wins.
  for (std::string_view kind : {"bank/", "rod/", "piston/", "crankshaft/"}) {
    std::string key = std::string(kind) + std::string(name);
    if (auto it = table.find(std::string_view(key)); it != table.end()) return std::string(it->second->Name);
  }
  return friendly(name);
}

std::string firstNumber(const Script& sc, int64_t start, int64_t end) {
  for (int64_t i = start; i < end; i++) {
    const token& t = sc.tok(i);
    if (t.kind != tokNumber) continue;
    double v = 0;
    auto [p, ec] = std::from_chars(t.s.data(), t.s.data() + t.s.size(), v);
    // A token that from_chars can't read whole counts as 0, not as its leading digits.
    if (ec != std::errc() || p != t.s.data() + t.s.size()) v = 0;
    return FormatNumber(v, 3);
  }
  return speakable(sc.text(start, end));
}

}  // namespace vuveru
