/*
 * Works out a setting's text under an override table and splices it into the surrounding
 * expression: 4.5 stored for the number in "4.25 * units.inch" gives "4.5 * units.inch".
 */
#include "vuveru/setting.h"

#include "vuveru/script.h"

namespace vuveru {

std::string Setting::fullText(const Overrides& ov) const {
  std::string text;
  if (auto it = ov.find(ID); it != ov.end())
    text = it->second;
  else if (insert)
    text = insDef;
  else
    text = orig;
  if (insert || exprStart >= exprEnd || !sc) return text;
  std::string_view src = sc->Src;
  if (exprStart < 0 || exprEnd > int64_t(src.size()) || start < exprStart || end > exprEnd || start > end) return text;
  return std::string(src.substr(exprStart, start - exprStart)) + text + std::string(src.substr(end, exprEnd - end));
}

}  // namespace vuveru
