#include "parts/drivetrain_block.h"

#include <vector>

namespace parts {

Result<std::string> ApplyDrivetrain(std::string_view src, std::string_view drivetrainText) {
  // Everything after the marker is the block an earlier run wrote.
  if (size_t at = src.find(drivetrainMarker); at != std::string_view::npos) src = src.substr(0, at + 1);
  auto sc = parseScript(src);
  if (!sc) return std::unexpected(sc.error());
  std::vector<edit> edits;
  for (int64_t i = 0; i + 1 < sc->count(); i++) {
    const token& t = sc->tok(i);
    if (!(t.isIdent() && t.s == "set_drivetrain" && sc->tok(i + 1).isPunct("("))) continue;
    if (i > 0 && sc->tok(i - 1).is("node")) continue;  // a node of that name, not a call
    int64_t close = sc->matchParen(i + 1);
    if (close < 0) continue;
    edits.push_back(edit{lineStart(src, t.start), lineEnd(src, sc->tok(close).end), ""});
    i = close;
  }
  auto out = applyEdits(src, std::move(edits));
  if (!out || drivetrainText.empty()) return out;
  if (out->empty() || out->back() != '\n') *out += '\n';
  *out += drivetrainText;
  return out;
}

}  // namespace parts
