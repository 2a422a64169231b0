/*
 * Picks out the settings guided steps can change: select filters the script's list, and byArg
 * narrows it to one argument. The pointers returned belong to the script, so a list must not
 * outlive it.
 */
#include "vuveru/step_settings.h"

#include "vuveru/units.h"

namespace vuveru::steps {

bool has(std::string_view id, std::string_view part) { return id.find(part) != std::string_view::npos; }

list select(const Script& sc, const std::function<bool(const Setting&)>& pick) {
  list out;
  for (const auto& s : sc.Settings)
    if (!s->isVirtual && (s->kind == KindLiteral || s->kind == KindFormula) && pick(*s)) out.push_back(s.get());
  return out;
}

list byArg(const Script& sc, std::string_view arg) {
  return select(sc, [arg](const Setting& s) { return s.argName == arg && !has(s.ID, ":input:"); });
}

double unit(std::string_view name) {
  const auto& table = unitTable();
  auto it = table.find(name);
  return it == table.end() ? 1 : it->second;
}

}  // namespace vuveru::steps
