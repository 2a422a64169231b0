// The upgrade shop: installing a part reloads and saves the car, and one change can be put back,
// with its money and its shelf in a career.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cctype>

#include "app/app.h"
#include "app/trimmed.h"
#include "career/prices.h"
#include "career/time_stamp.h"
#include "vuveru/car_file.h"
#include "vuveru/guided.h"

namespace app {

namespace {

const vuveru::GuideStep* stepByName(const vuveru::Editor& e, std::string_view name) {
  for (const auto& st : e.steps)
    if (st->Name == name) return st.get();
  return nullptr;
}

// The list price of option i of the step.
career::Price priceOf(const vuveru::GuideStep& st, int64_t i) {
  return career::PartPrice(st.Name, st.Options[size_t(i)].Name, st.Stock(i)).price;
}

// The option of the step on the car now, -1 for none. A step that names its empty state (a
// converter on a car with no transmission yet) has no part on the car, whatever option the
// comparison finds.
int64_t onCar(const vuveru::Editor& e, const vuveru::GuideStep& st) {
  if (st.emptyName && !st.emptyName(e).empty()) return -1;
  return e.currentOption(st);
}

// The name of the option the step has on the car now, and its list price; "Custom", unpriced,
// when no option matches.
std::pair<std::string, career::Price> partWords(const vuveru::Editor& e, const vuveru::GuideStep& st) {
  const int64_t i = onCar(e, st);
  return {e.optionName(st), i >= 0 ? priceOf(st, i) : career::Price{}};
}

std::string helpOf(std::string_view step) {
  const auto& help = career::PartHelp();
  auto it = help.find(step);
  return it == help.end() ? "" : it->second;
}

// An option's help in the parts menu: what it does, what its price is made of, and whether the
// price is a report rather than a list.
std::string optionHelp(const vuveru::GuideOption& o, const career::Price& p) {
  std::string text = o.Desc;
  std::string note = p.Note;
  while (!note.empty() && note.back() == '.') note.pop_back();
  if (!note.empty()) text += " " + note + ".";
  if (p.Estimate) text += " This part has no public price list, so the price is what racers report paying.";
  return text;
}

std::string spareLabel(const career::Spare& s) {
  const int64_t value = s.SellValue();
  return career::ShopName(s.Step) + ": " + s.Option +
         (value <= 0 ? ", came with the car, scrap value" : ", sells for " + career::Dollars(value));
}

}  // namespace

std::shared_ptr<vuveru::CarSpec> deepCopy(const vuveru::CarSpec& car) {
  return std::make_shared<vuveru::CarSpec>(car.Clone());
}

bool App::shopReload() {
  if (!spec) return false;
  std::string lineWords;
  if (auto r = reload(deepCopy(*spec), lineWords); !r) {
    say("That part wouldn't fit: the engine didn't load, so the old one is still in. " + firstLine(r.error()));
    return false;
  }
  // The save gets its own copy, so nothing done to the car meanwhile reaches a save under way.
  auto copy = deepCopy(*spec);
  carSaves.post([copy, folder = carsDir] { (void)vuveru::SaveCar(folder, copy.get()); });
  dtChanged = false;
  unsavedEdit = false;
  return true;
}

std::unique_ptr<vuveru::Editor> App::shopEditor() {
  if (!spec) return nullptr;
  auto e = script ? vuveru::NewEditor(spec, script) : vuveru::NewEditor(spec, source);
  if (!e) {
    say("The shop can't read this engine. " + firstLine(e.error().msg));
    return nullptr;
  }
  return std::move(*e);
}

std::unique_ptr<vuveru::Editor> App::shopReader() {
  if (!spec) return nullptr;
  auto e = readingEditor();
  // The reason comes from the editor over the car itself, which is only built to say it.
  if (!e) (void)shopEditor();
  return e;
}

menu::Menu App::shopMenu() {
  menu::Menu m;
  m.Title = "Upgrade shop, " + (spec ? spec->Name : std::string());
  if (cr.on && cr.c)
    m.Intro = careerMoney() +
              ". Choose a department, then a part: each says its price and what it does; F1 tells you more. Enter "
              "buys it and puts it on, and the part it replaces goes on your shelf, under Spare parts. Put the last "
              "part back returns it for your money back.";
  else
    m.Intro =
        "Choose a department, then a part. Each part says its real-world price in US dollars and what it does; F1 "
        "tells you more. Enter installs it right away and saves the car, and Put the last part back undoes it. "
        "There's no money to spend yet: the prices are what the parts cost in real life, until Career mode adds "
        "money.";
  auto e = shopReader();
  if (!e) {
    m.Items.push_back({.Label = "This engine can't be changed in the shop."});
    return m;
  }
  m.Items.push_back({.Label = "Your build",
                     .Help = "Every part on the car and what it cost, line by line.",
                     .Open = [this] { return buildMenu(); }});
  for (const career::ShopCategory& dept : career::ShopCategories()) {
    std::vector<std::string> steps, names;
    for (const std::string& step : dept.Steps)
      if (stepByName(*e, step)) {
        steps.push_back(step);
        names.push_back(career::ShopName(step));
      }
    if (steps.empty()) continue;
    m.Items.push_back({.Label = dept.Name,
                       .Help = fmt::format("{}.", fmt::join(names, ", ")),
                       .Open = [this, name = dept.Name, steps] { return departmentMenu(name, steps); }});
  }
  m.Items.push_back({.Label = "Dyno",
                     .Help = "Run a pull to the redline, hear the dyno sheet, and get shift points, a rear gear and "
                             "tire pressure worked out from it.",
                     .Open = [this] { return dynoMenu(); }});
  m.Items.push_back({.Label = "Put the last part back",
                     .Help = "Undoes the last part you installed here.",
                     .Do = [this] { shopUndo(); }});
  return m;
}

menu::Menu App::departmentMenu(const std::string& name, const std::vector<std::string>& steps) {
  menu::Menu m;
  m.Title = name;
  for (const std::string& step : steps)
    m.Items.push_back({.Label = career::ShopName(step),
                       .Help = helpOf(step),
                       .Open = [this, step] { return partsMenu(step); },
                       .Value = [this, step]() -> std::string {
                         auto e = readingEditor();
                         const vuveru::GuideStep* st = e ? stepByName(*e, step) : nullptr;
                         return st ? "on the car: " + partWords(*e, *st).first : "";
                       }});
  return m;
}

menu::Menu App::partsMenu(const std::string& step) {
  menu::Menu m;
  m.Title = career::ShopName(step);
  m.Intro = helpOf(step);
  auto e = shopReader();
  if (!e) return m;
  const vuveru::GuideStep* st = stepByName(*e, step);
  if (!st) {
    std::string name = step;
    for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    m.Items.push_back({.Label = "This car has no " + name + " to change."});
    return m;
  }
  const int64_t current = onCar(*e, *st);
  for (int64_t i = 0; i < int64_t(st->Options.size()); i++) {
    const vuveru::GuideOption& o = st->Options[size_t(i)];
    const career::Price p = priceOf(*st, i);
    m.Items.push_back({.Label = o.Name + ", " + p.Words() + (i == current ? ", on your car now" : ""),
                       .Help = optionHelp(o, p),
                       .Do = [this, step, i] { shopInstall(step, i); }});
  }
  return m;
}

menu::Menu App::buildMenu() {
  menu::Menu m;
  m.Title = "Your build, " + (spec ? spec->Name : std::string());
  auto e = shopReader();
  if (!e) return m;
  int64_t total = 0;
  for (const career::ShopCategory& dept : career::ShopCategories())
    for (const std::string& step : dept.Steps) {
      const vuveru::GuideStep* st = stepByName(*e, step);
      if (!st) continue;
      auto [name, price] = partWords(*e, *st);
      std::string label = career::ShopName(step) + ": " + name;
      if (price.USD > 0) {
        label += ", " + price.Words();
        total += price.USD;
      }
      m.Items.push_back({.Label = std::move(label)});
    }
  m.Items.insert(m.Items.begin(), menu::Item{.Label = total != 0 ? "Upgrades on this car: " + career::Dollars(total) +
                                                                       " in parts."
                                                                 : "No upgrades yet: everything is as the car came."});
  return m;
}

void App::shopInstall(const std::string& step, int64_t option) {
  auto e = shopEditor();
  if (!e) return;
  const vuveru::GuideStep* st = stepByName(*e, step);
  if (!st || option < 0 || option >= int64_t(st->Options.size())) return;
  const vuveru::GuideOption& o = st->Options[size_t(option)];
  const int64_t current = onCar(*e, *st);
  if (current == option) {
    say(o.Name + " is already on the car.");
    return;
  }
  const career::Price price = priceOf(*st, option);
  shopChange change = shopBegin();
  if (!careerBuy(*st, current, option, price)) {
    shopCancel(std::move(change));
    return;
  }
  const std::string name = spec->Name;
  std::string text = e->applyOption(*st, option).text;
  // The career knows its car by name, and the car file by that name is the one it loads.
  if (cr.on) spec->Name = name;
  if (!shopCommit(std::move(change))) {
    if (nav) nav->Refresh();
    return;
  }
  std::string words = "Installed " + o.Name;
  if (cr.on && cr.c && cr.undo) {
    if (cr.undo->cost > 0)
      words += ", paid " + career::Dollars(cr.undo->cost) + "; " + careerMoney();
    else if (cr.undo->taken)
      words += ", from your shelf";
    if (cr.undo->spare) words += ". The old part is on your shelf";
  } else if (price.USD > 0) {
    words += ", " + price.Words();
  }
  if (text.starts_with(o.Name + ". ")) text.erase(0, o.Name.size() + 2);
  say(trimmed(words + ". " + text) + " The car is saved.");
  if (nav) nav->Refresh();
}

bool App::careerBuy(const vuveru::GuideStep& st, int64_t current, int64_t next, const career::Price& price) {
  if (!cr.on || !cr.c) return true;
  career::Career& k = *cr.c;
  const std::string& name = st.Options[size_t(next)].Name;
  shopUndoMoney u;
  int64_t amount = price.USD;
  // The player's own spare of this part comes back free.
  for (const career::Spare& s : k.Spares)
    if (s.Step == st.Name && s.Option == name && s.Car == k.Car) {
      u.taken = s;
      break;
    }
  if (u.taken) amount = 0;
  if (auto r = k.Spend(career::Now(), career::ShopName(st.Name) + ": " + name, amount); !r) {
    say(fmt::format("{} costs {} and you have {}. Win a purse or sell spare parts first.", name,
                    career::Dollars(amount), career::Dollars(k.Money)));
    return false;
  }
  if (u.taken) k.TakeSpare(st.Name, name, k.Car);
  u.cost = std::max<int64_t>(amount, 0);
  if (current >= 0) {
    u.shelved = career::Spare{st.Name, st.Options[size_t(current)].Name, priceOf(st, current).USD, k.Car};
    u.spare = true;
    k.AddSpare(u.shelved);
  }
  cr.undo = std::move(u);
  saveCareer();
  return true;
}

menu::Menu App::sparesMenu() {
  menu::Menu m;
  m.Title = "Spare parts";
  if (!cr.c || cr.c->Spares.size() == 0) {
    m.Items.push_back({.Label = "The shelf is empty. Parts you take off in the upgrade shop land here."});
    return m;
  }
  const auto& items = cr.c->Spares.items;
  for (size_t i = items.size(); i-- > 0;) {
    const career::Spare s = items[i];
    const std::string label = spareLabel(s);
    m.Items.push_back({.Label = label, .Open = [this, s, label] {
                         menu::Menu sm;
                         sm.Title = label;
                         sm.Items.push_back({.Label = "Sell it", .Do = [this, s] { sellSpare(s); }});
                         sm.Items.push_back({.Label = "Put it back on the car",
                                             .Help = "Free: you already own it. The part on the car now goes on the "
                                                     "shelf.",
                                             .Do = [this, s] { reinstallSpare(s); }});
                         return sm;
                       }});
  }
  return m;
}

void App::sellSpare(const career::Spare& s) {
  if (!cr.c) return;
  const auto& items = cr.c->Spares.items;
  auto it = std::find(items.begin(), items.end(), s);
  if (it == items.end()) return;
  const career::Sale sale = cr.c->SellSpare(career::Now(), int64_t(it - items.begin()));
  if (!sale.done) return;
  saveCareer();
  if (sale.Received <= 0)
    say("Scrapped the " + s.Option + ".");
  else
    say(fmt::format("Sold the {} for {}. {}.", s.Option, career::Dollars(sale.Received), careerMoney()));
  // No menu may go on listing the spare that is gone.
  inMenu = false;
  saveGameFile();
}

void App::reinstallSpare(const career::Spare& s) {
  auto e = shopEditor();
  if (!e) return;
  if (const vuveru::GuideStep* st = stepByName(*e, s.Step))
    for (size_t i = 0; i < st->Options.size(); i++)
      if (st->Options[i].Name == s.Option) {
        e.reset();
        return shopInstall(s.Step, int64_t(i));
      }
  say("That part doesn't fit this car.");
}

shopChange App::shopBegin() {
  shopChange c{spec ? deepCopy(*spec) : nullptr, std::move(cr.undo)};
  cr.undo.reset();
  return c;
}

bool App::shopCommit(shopChange c) {
  if (shopReload()) {
    shopPrev = std::move(c.before);
    return true;
  }
  // The simulator kept the old engine: the record, the money and the shelf go back to match it.
  if (c.before && spec) *spec = *c.before;
  if (cr.undo) {
    shopRefund(*cr.undo);
    saveCareer();
  }
  cr.undo = std::move(c.undo);
  return false;
}

void App::shopCancel(shopChange c) { cr.undo = std::move(c.undo); }

void App::shopRefund(const shopUndoMoney& u) {
  if (!cr.c) return;
  career::Career& k = *cr.c;
  if (u.spare) {
    // The very spare this change shelved, the newest of its kind: another may have been sold since.
    auto& items = k.Spares.items;
    for (size_t i = items.size(); i-- > 0;)
      if (items[i] == u.shelved) {
        items.erase(items.begin() + std::ptrdiff_t(i));
        break;
      }
  }
  if (u.taken) k.AddSpare(*u.taken);
  if (u.cost > 0) {
    // A refund is money back, not money won.
    k.Earn(career::Now(), "Returned a part", u.cost);
    k.Stats.Earned -= u.cost;
  }
}

std::string App::careerUndo() {
  if (!cr.on || !cr.c || !cr.undo) return "";
  shopUndoMoney u = std::move(*cr.undo);
  cr.undo.reset();
  shopRefund(u);
  saveCareer();
  std::string money = careerMoney();
  money[0] = char(std::toupper(static_cast<unsigned char>(money[0])));
  return fmt::format(" {} back. {}.", career::Dollars(u.cost), money);
}

void App::shopUndo() {
  if (!shopPrev) {
    say("Nothing to put back yet.");
    return;
  }
  // A replaced part sold since cannot come back on as well as being paid for.
  if (cr.on && cr.c && cr.undo && cr.undo->spare &&
      std::find(cr.c->Spares.begin(), cr.c->Spares.end(), cr.undo->shelved) == cr.c->Spares.end()) {
    say("The part it replaced has left your shelf, so it can't go back on.");
    return;
  }
  auto prev = std::move(shopPrev);
  shopPrev.reset();
  // Kept to put the record back should the old car not load: the simulator keeps the newer one.
  auto newer = spec ? deepCopy(*spec) : nullptr;
  if (spec) *spec = *prev;
  if (shopReload()) {
    say("Put back the way it was before the last part. The car is saved." + careerUndo());
  } else {
    if (newer && spec) *spec = *newer;
    cr.undo.reset();
  }
  if (nav) nav->Refresh();
}

void App::shopForget() {
  shopPrev.reset();
  cr.undo.reset();
}

}  // namespace app
