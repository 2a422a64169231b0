// The car chooser: every fresh car by its catalog class, the engines on their own and the saved
// cars; choosing one, and the spoken description of the car in hand.
#include <fmt/format.h>

#include "app/app.h"
#include "vuveru/catalog.h"

namespace app {

namespace {

// The groups after the catalog's classes.
constexpr const char* bareGroup = "Engines on their own";
constexpr const char* savedGroup = "Your saved cars";

// The group a car of the list belongs in.
std::string groupOf(const vuveru::CarSpec& car, bool fresh) {
  if (!fresh) return savedGroup;
  if (const vuveru::CarModel* m = vuveru::CarModelByName(car.Model.empty() ? car.Name : car.Model)) return m->Class;
  return bareGroup;
}

}  // namespace

menu::Menu App::carMenu() {
  carChoices list = carListUnlocked();
  std::vector<std::string> groups = vuveru::carClasses();
  groups.push_back(bareGroup);
  groups.push_back(savedGroup);
  std::map<std::string, int64_t> counts;
  for (size_t i = 0; i < list.cars.size(); i++) counts[groupOf(*list.cars[i], int64_t(i) < list.fresh)]++;

  menu::Menu m;
  m.Title = "Choose a car";
  for (const std::string& group : groups) {
    int64_t n = counts[group];
    if (n == 0) continue;  // an empty group gets no item
    m.Items.push_back({.Label = group,
                       .Help = fmt::format("{} cars. Letters jump through the list.", n),
                       .Open = [this, group] { return carGroupMenu(group); },
                       .Value = [n] { return std::to_string(n); }});
  }
  return m;
}

menu::Menu App::carGroupMenu(const std::string& group) {
  // Built from the folders each time, so a car saved since shows up.
  carChoices list = carListUnlocked();
  menu::Menu m;
  m.Title = group;
  for (size_t i = 0; i < list.cars.size(); i++) {
    bool fresh = int64_t(i) < list.fresh;
    const auto& car = list.cars[i];
    if (groupOf(*car, fresh) != group) continue;
    const vuveru::CarModel* model = vuveru::CarModelByName(car->Model.empty() ? car->Name : car->Model);
    int64_t index = int64_t(i);
    m.Items.push_back({.Label = car->Name + (fresh ? "" : ", saved"),
                       .Help = model ? model->Desc : std::string(),
                       .Do = [this, index, car] { chooseCar(index, car); },
                       .Value = [this, index] { return index == carIdx ? std::string("your car now") : std::string(); }});
  }
  return m;
}

void App::chooseCar(int64_t index, std::shared_ptr<vuveru::CarSpec> car) {
  if (!car) return;
  if (index == carIdx) return say(car->Name + " is already your car.");
  if (unsavedEdit) {
    unsavedEdit = false;
    return say((spec ? spec->Name : std::string("Your car")) +
               " has changes that aren't saved, and they'll be lost. Save it from the Vuveru menu, or press Enter "
               "again to change cars anyway.");
  }
  if (dtChanged) {
    dtChanged = false;
    return say(
        "Strip settings for this car were changed but not saved. Save it from the Vuveru menu, or press Enter again to "
        "change cars anyway.");
  }
  say("Loading " + car->Name + ".");
  // A copy, so the list's record is never the one an editor or the strip changes.
  auto r = load(std::make_shared<vuveru::CarSpec>(car->Clone()));
  if (!r) return say("That car would not load. " + firstLine(r.error()));
  shopForget();
  carIdx = index;
  dyno = false;
  running = false;
  cranking = time_point{};
  if (nav) nav->Refresh();
  say(car->Name + " is your car now.");
}

void App::aboutCar() {
  if (!spec) return;
  std::string text;
  if (const vuveru::CarModel* m = vuveru::CarModelByName(spec->Model.empty() ? spec->Name : spec->Model))
    text = m->Desc + " ";
  if (auto e = readingEditor())
    text += e->Summary();
  else
    text += spec->Name + ".";
  say(text);
}

}  // namespace app
