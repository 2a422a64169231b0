// The upgrade shop: installing a part reloads and saves the car, and one change can be put back,
// with its money and its shelf in a career.
#include <fmt/format.h>

#include <cctype>

#include "app/app.h"
#include "career/prices.h"
#include "career/time_stamp.h"
#include "vuveru/car_file.h"

namespace app {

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
