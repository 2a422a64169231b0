// The game's engine script reader, then the expression evaluator on every label and argument it
// found.
#include "fuzz_data.h"
#include "vuveru/evaluator.h"
#include "vuveru/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto sc = vuveru::ParseScript(fuzz::text(data, size));
  if (!sc) return 0;
  const vuveru::Script& s = **sc;
  vuveru::Overrides none;
  for (const auto& l : s.Labels) {
    vuveru::env e{&s, &none};
    e.lookup(l.Name, l.Node);
  }
  for (const auto& c : s.Calls)
    for (const auto& a : c.Args) {
      vuveru::env e{&s, &none};
      e.eval(s.text(a.Start, a.End), c.Node);
    }
  return 0;
}
