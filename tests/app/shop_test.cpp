// The upgrade shop with the stand-in library: a change reloads and saves the car and can be put
// back once; in a career its money and shelf go back with it, also when the car will not load;
// another car forgets what could be put back.
#include <gtest/gtest.h>

#include "career/prices.h"
#include "career_fixture.h"
#include "vuveru/car_file.h"
#include "vuveru/guided.h"

namespace {

// Applies the named option of a guided step to the current car, as the shop's editor does.
void putOn(app::App& a, const std::string& step, const std::string& option) {
  auto e = vuveru::NewEditor(a.spec, a.source);
  ASSERT_TRUE(e) << e.error().msg;
  for (const auto& st : (*e)->steps) {
    if (st->Name != step) continue;
    for (size_t i = 0; i < st->Options.size(); i++)
      if (st->Options[i].Name == option) {
        (*e)->applyOption(*st, int64_t(i));
        return;
      }
  }
  FAIL() << "no " << step << " option " << option;
}

std::string camOf(app::App& a) {
  auto e = vuveru::NewEditor(a.spec, a.source);
  if (!e) return "";
  for (const auto& st : (*e)->steps)
    if (st->Name == "Cam") return (*e)->optionName(*st);
  return "";
}

career::Spare spare(const std::string& step, const std::string& option, int64_t paid, const std::string& car) {
  return career::Spare{step, option, paid, car};
}

}  // namespace

TEST(Shop, AChangeIsSavedRestartsTheEngineAndIsPutBackOnce) {
  CareerGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.loadCar(CareerGame::firstCar().NewCar());
  app::App& a = *g.a;
  std::lock_guard l(a.mu);
  ASSERT_TRUE(a.start());
  const std::string camBefore = camOf(a);
  pista::Sim* before = a.cur.load();

  app::shopChange c = a.shopBegin();
  putOn(a, "Cam", "Wild");
  ASSERT_TRUE(a.shopCommit(std::move(c)));
  EXPECT_NE(a.cur.load(), before) << "the changed car was loaded";
  EXPECT_TRUE(a.running) << "an engine that ran is cranked again";
  EXPECT_FALSE(a.dyno);
  EXPECT_EQ(camOf(a), "Wild");
  ASSERT_NE(a.shopPrev, nullptr);
  ASSERT_TRUE(a.carSaves.flush(5s));
  auto saved = vuveru::LoadCar(a.carsDir / (vuveru::SafeName(a.spec->Name) + ".json"));
  ASSERT_TRUE(saved) << saved.error().msg;
  EXPECT_EQ(saved->Overrides, a.spec->Overrides) << "the car file holds the new part";

  a.shopUndo();
  EXPECT_EQ(g.console().back(), "Put back the way it was before the last part. The car is saved.");
  EXPECT_EQ(camOf(a), camBefore);
  a.shopUndo();
  EXPECT_EQ(g.console().back(), "Nothing to put back yet.");
}

// The undo gives back exactly what the purchase took: the money without counting it as won, the
// spare it shelved even when another was sold since, and the spare it took off the shelf.
TEST(Shop, ACareerUndoRefundsAndPutsTheShelfBack) {
  CareerGame g;
  ASSERT_TRUE(g.begin());
  app::App& a = *g.a;
  std::lock_guard l(a.mu);
  career::Career& k = g.career();
  const std::string car = k.Car;
  const career::Spare older = spare("Cam", "Stock", 0, car), shelved = spare("Cam", "Mild", 650, car),
                      newer = spare("Heads", "Ported", 900, car), taken = spare("Cam", "Big", 1225, car);
  k.Spares.items = {older, shelved, newer};
  ASSERT_TRUE(k.Spend(career::Now(), "Cam: Race", 1500));
  const int64_t earned = k.Stats.Earned;
  a.shopPrev = app::deepCopy(*a.spec);
  a.cr.undo = app::shopUndoMoney{.cost = 1500, .spare = true, .shelved = shelved, .taken = taken};

  a.shopUndo();
  EXPECT_EQ(g.lastSaid(),
            "Put back the way it was before the last part. The car is saved. 1,500 dollars back. 10,000 dollars in the "
            "bank.");
  EXPECT_EQ(k.Money, 10'000);
  EXPECT_EQ(k.Stats.Earned, earned) << "a refund is not money won";
  EXPECT_EQ(k.Ledger.items.back().Text, "Returned a part");
  EXPECT_EQ(k.Spares.items, (std::vector<career::Spare>{older, newer, taken}));
  EXPECT_FALSE(a.cr.undo);
  EXPECT_EQ(g.onDisk().Spares, k.Spares) << "the career was saved";
}

// A change whose car does not load leaves everything as before it: the car record, the money,
// the shelf, and the undo of the change before it.
TEST(Shop, AChangeThatWillNotLoadPutsTheCarAndTheMoneyBack) {
  CareerGame g;
  ASSERT_TRUE(g.begin());
  app::App& a = *g.a;
  std::lock_guard l(a.mu);
  career::Career& k = g.career();
  const career::Spare stock = spare("Cam", "Stock", 0, k.Car), heads = spare("Heads", "Ported", 900, k.Car);
  k.Spares.items = {heads};
  app::shopUndoMoney earlier;
  earlier.cost = 300;
  a.cr.undo = earlier;
  const vuveru::CarSpec carBefore = a.spec->Clone();
  pista::Sim* before = a.cur.load();

  app::shopChange c = a.shopBegin();
  ASSERT_TRUE(k.Spend(career::Now(), "Cam: Mild", 650));
  ASSERT_TRUE(k.TakeSpare("Heads", "Ported", k.Car));
  k.AddSpare(stock);
  a.cr.undo = app::shopUndoMoney{.cost = 650, .spare = true, .shelved = stock, .taken = heads};
  putOn(a, "Cam", "Mild");
  std::strcpy(g.fake->refuseContaining, "node");
  EXPECT_FALSE(a.shopCommit(std::move(c)));
  g.fake->refuseContaining[0] = 0;

  EXPECT_EQ(g.lastSaid().rfind("That part wouldn't fit: the engine didn't load, so the old one is still in. ", 0), 0u)
      << g.lastSaid();
  EXPECT_EQ(a.cur.load(), before);
  EXPECT_TRUE(*a.spec == carBefore) << "the car record matches the engine that runs";
  EXPECT_EQ(k.Money, 10'000);
  EXPECT_EQ(k.Spares.items, (std::vector<career::Spare>{heads}));
  EXPECT_EQ(a.cr.undo, earlier);
  EXPECT_EQ(a.shopPrev, nullptr);
}

TEST(Shop, AnotherCarOrACareerForgetsWhatCouldBePutBack) {
  CareerGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  app::App& a = *g.a;
  auto armed = [&] {
    a.shopPrev = app::deepCopy(*a.spec);
    a.cr.undo.emplace().cost = 650;
  };
  auto forgotten = [&] { return !a.shopPrev && !a.cr.undo; };
  std::unique_lock l(a.mu);
  auto cars = a.carList().cars;
  ASSERT_GE(cars.size(), 2u);
  armed();
  a.chooseCar(1, cars[1]);
  EXPECT_EQ(a.spec->Name, cars[1]->Name);
  EXPECT_TRUE(forgotten()) << "a car chosen";
  armed();
  a.inMenu = false;
  a.changeCar(+1);
  EXPECT_TRUE(forgotten()) << "the next car on the stand";
  armed();
  l.unlock();
  g.newCareer(CareerGame::smallTrack());
  l.lock();
  ASSERT_TRUE(a.cr.on);
  EXPECT_TRUE(forgotten()) << "a new career";
  armed();
  a.leaveCareerNow();
  EXPECT_TRUE(forgotten()) << "back to free play";
  armed();
  a.enterCareer();
  EXPECT_TRUE(forgotten()) << "the career continued";
}
