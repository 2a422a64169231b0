// The upgrade shop with the stand-in library: a change reloads and saves the car and can be put
// back once; in a career its money and shelf go back with it, also when the car will not load;
// another car forgets what could be put back.
#include <gtest/gtest.h>

#include "career/prices.h"
#include "career_fixture.h"
#include "vuveru/car_file.h"
#include "vuveru/guided.h"

namespace {

std::string partOf(app::App& a, const std::string& step) {
  auto e = vuveru::NewEditor(app::deepCopy(*a.spec), a.source);
  if (!e) return "";
  for (const auto& st : (*e)->steps)
    if (st->Name == step) return (*e)->optionName(*st);
  return "";
}

career::Spare spare(const std::string& step, const std::string& option, int64_t paid, const std::string& car) {
  return career::Spare{step, option, paid, car};
}

std::vector<std::string> labels(const menu::Menu& m) {
  std::vector<std::string> out;
  for (const auto& i : m.Items) out.push_back(i.Label);
  return out;
}

// The item whose label begins with the text.
const menu::Item& item(const menu::Menu& m, const std::string& start) {
  for (const auto& i : m.Items)
    if (i.Label.rfind(start, 0) == 0) return i;
  static const menu::Item none;
  ADD_FAILURE() << "no item " << start << " in " << m.Title;
  return none;
}

// Chooses an option in the shop's Cam menu, as Enter on it does.
void buyCam(app::App& a, const std::string& option) {
  const menu::Menu cam = a.partsMenu("Cam");
  const menu::Item& it = item(cam, option + ", ");
  ASSERT_TRUE(it.Do);
  it.Do();
}

constexpr const char* wildWords =
    "An extreme, stumbling idle like a drag car in the staging lanes; all the power is at the very top.";
// What the cam step adds after its description for this car.
constexpr const char* wildHeadline = " Redline 6000 RPM.";

// A new career at the small track, the game's lock held through the test.
struct ShopCareer : ::testing::Test {
  CareerGame g;
  std::unique_lock<std::mutex> held;
  void SetUp() override {
    ASSERT_TRUE(g.begin());
    held = std::unique_lock(g.a->mu);
  }
};

}  // namespace

// Free play: the part goes on at once with its price spoken, the car is loaded and saved, an engine
// that ran runs again, and one undo puts it back.
TEST(Shop, FreePlayInstallsWildSavesTheCarAndPutsItBackOnce) {
  CareerGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.loadCar(CareerGame::firstCar().NewCar());
  app::App& a = *g.a;
  std::lock_guard l(a.mu);
  ASSERT_TRUE(a.start());
  pista::Sim* before = a.cur.load();

  buyCam(a, "Wild");
  EXPECT_EQ(g.console().back(),
            std::string("Installed Wild, 2,400 dollars for the kit, estimated. ") + wildWords + wildHeadline +
                " The car is saved.");
  EXPECT_NE(a.cur.load(), before) << "the changed car was loaded";
  EXPECT_TRUE(a.running) << "an engine that ran is cranked again";
  EXPECT_FALSE(a.dyno);
  EXPECT_EQ(partOf(a, "Cam"), "Wild");
  EXPECT_EQ(labels(a.partsMenu("Cam")).back(), "Wild, 2,400 dollars for the kit, estimated, on your car now");
  ASSERT_TRUE(a.carSaves.flush(5s));
  auto saved = vuveru::LoadCar(a.carsDir / (vuveru::SafeName(a.spec->Name) + ".json"));
  ASSERT_TRUE(saved) << saved.error().msg;
  EXPECT_EQ(saved->Overrides, a.spec->Overrides) << "the car file holds the new part";
  EXPECT_FALSE(a.unsavedEdit);

  buyCam(a, "Wild");
  EXPECT_EQ(g.console().back(), "Wild is already on the car.");

  a.running = false;
  before = a.cur.load();
  a.shopUndo();
  EXPECT_EQ(g.console().back(), "Put back the way it was before the last part. The car is saved.");
  EXPECT_NE(a.cur.load(), before);
  EXPECT_FALSE(a.running) << "an engine that was off stays off";
  EXPECT_EQ(partOf(a, "Cam"), "Stock");
  ASSERT_TRUE(a.carSaves.flush(5s));
  saved = vuveru::LoadCar(a.carsDir / (vuveru::SafeName(a.spec->Name) + ".json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Overrides, a.spec->Overrides) << "the undo is saved too";
  a.shopUndo();
  EXPECT_EQ(g.console().back(), "Nothing to put back yet.");
}

TEST(Shop, TheMenusListTheCarsPartsWithTheirPrices) {
  CareerGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.loadCar(CareerGame::firstCar().NewCar());
  app::App& a = *g.a;
  std::lock_guard l(a.mu);
  const menu::Menu shop = a.shopMenu();
  EXPECT_EQ(shop.Title, "Upgrade shop, " + a.spec->Name);
  EXPECT_EQ(shop.Intro.rfind("Choose a department, then a part. Each part says its real-world price", 0), 0u);
  EXPECT_EQ(labels(shop), (std::vector<std::string>{"Your build", "Engine", "Power adders", "Exhaust", "Drivetrain",
                                                   "Chassis", "Dyno", "Put the last part back"}));
  // Only the steps this car has: its engine has no heads step.
  EXPECT_EQ(item(shop, "Engine").Help,
            "Cam, Intake, Engine size, bore and stroke, Compression, pistons, Fuel system, Oil pump.");
  ASSERT_TRUE(item(shop, "Dyno").Open);
  EXPECT_EQ(item(shop, "Dyno").Open().Title, "Dyno, " + a.spec->Name);
  const menu::Menu engine = item(shop, "Engine").Open();
  EXPECT_EQ(item(engine, "Cam").Value(), "on the car: Stock");
  EXPECT_EQ(item(engine, "Fuel system").Help, career::PartHelp().at("Fuel"));

  const menu::Menu cam = a.partsMenu("Cam");
  EXPECT_EQ(cam.Title, "Cam");
  EXPECT_EQ(labels(cam), (std::vector<std::string>{"Stock, came with the car, on your car now",
                                                  "Street, 450 dollars for the kit", "Mild, 650 dollars for the kit",
                                                  "Big, 1,225 dollars for the kit", "Race, 1,625 dollars for the kit",
                                                  "Wild, 2,400 dollars for the kit, estimated"}));
  EXPECT_EQ(item(cam, "Wild").Help, std::string(wildWords) +
                                        " This part has no public price list, so the price is what racers report "
                                        "paying.");
  // A note is its own sentence, with one period however it ends.
  const menu::Menu pumps = a.partsMenu("Oil pump");
  EXPECT_EQ(item(pumps, "Race oil pump").Help,
            "About 80 psi and plenty of volume, for big race engines. with its pickup.");
  EXPECT_EQ(labels(a.partsMenu("Fuel")).front(),
            "As the engine came, no fuel system parts needed, on your car now");
  EXPECT_EQ(labels(a.partsMenu("Heads")), (std::vector<std::string>{"This car has no heads to change."}));

  // What the car came with already counts what the price book lists for it.
  const std::string came = a.buildMenu().Items.front().Label;
  buyCam(a, "Wild");
  const menu::Menu build = a.buildMenu();
  EXPECT_EQ(build.Title, "Your build, " + a.spec->Name);
  EXPECT_EQ(item(build, "Cam: ").Label, "Cam: Wild, 2,400 dollars for the kit, estimated");
  EXPECT_EQ(item(build, "Intake: ").Label, "Intake: Stock");
  auto total = [](std::string first) {
    first = first.substr(std::string("Upgrades on this car: ").size());
    std::erase(first, ',');
    return std::stoll(first);
  };
  EXPECT_EQ(total(build.Items.front().Label), total(came) + 2400) << came << " / " << build.Items.front().Label;
}

// The undo gives back exactly what the purchase took: the money without counting it as won, the
// spare it shelved even when another was sold since, and the spare it took off the shelf.
TEST_F(ShopCareer, AnUndoRefundsAndPutsTheShelfBack) {
  app::App& a = *g.a;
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

// A career with 500 dollars: a part it can't pay for changes nothing; a purchase shelves the old
// part; the undo refunds it; a part back from the shelf is free, and its undo puts that spare back.
TEST_F(ShopCareer, FiveHundredDollarsBuyShelveRefundAndReinstallFromTheShelf) {
  app::App& a = *g.a;
  career::Career& k = g.career();
  const std::string car = k.Car;
  const career::Spare other = spare("Cam", "Street", 450, "Another car");
  k.Money = 500;
  k.Spares.items = {other};
  const vuveru::CarSpec stockCar = a.spec->Clone();
  const size_t ledger = k.Ledger.size();
  const int64_t earned = k.Stats.Earned;
  EXPECT_EQ(a.shopMenu().Intro.rfind("500 dollars in the bank. Choose a department, then a part: each says its price", 0),
            0u);

  buyCam(a, "Mild");
  EXPECT_EQ(g.lastSaid(), "Mild costs 650 dollars and you have 500 dollars. Win a purse or sell spare parts first.");
  EXPECT_EQ(k.Money, 500);
  EXPECT_EQ(k.Ledger.size(), ledger);
  EXPECT_EQ(k.Spares.items, (std::vector<career::Spare>{other}));
  EXPECT_TRUE(*a.spec == stockCar);
  EXPECT_EQ(a.shopPrev, nullptr);

  // The other car's spare is no discount: this car pays for its own.
  buyCam(a, "Street");
  EXPECT_EQ(g.lastSaid().rfind("Installed Street, paid 450 dollars; 50 dollars in the bank. The old part is on your "
                               "shelf. ",
                               0),
            0u)
      << g.lastSaid();
  EXPECT_TRUE(g.lastSaid().ends_with(" The car is saved."));
  EXPECT_EQ(k.Money, 50);
  EXPECT_EQ(k.Ledger.items.back().Text, "Cam: Street");
  EXPECT_EQ(k.Ledger.items.back().Amount, -450);
  const career::Spare stock = spare("Cam", "Stock", 0, car);
  EXPECT_EQ(k.Spares.items, (std::vector<career::Spare>{other, stock}));
  EXPECT_EQ(g.onDisk().Money, 50) << "the purchase was saved";

  a.shopUndo();
  EXPECT_EQ(g.lastSaid(), "Put back the way it was before the last part. The car is saved. 450 dollars back. 500 "
                          "dollars in the bank.");
  EXPECT_EQ(k.Money, 500);
  EXPECT_EQ(k.Stats.Earned, earned);
  EXPECT_EQ(k.Ledger.items.back().Text, "Returned a part");
  EXPECT_EQ(k.Spares.items, (std::vector<career::Spare>{other}));
  EXPECT_EQ(partOf(a, "Cam"), "Stock");

  // Bought again, then the stock cam back from the shelf: free, and the street cam is shelved.
  buyCam(a, "Street");
  const size_t paidLines = k.Ledger.size();
  const menu::Menu shelf = a.sparesMenu();
  EXPECT_EQ(labels(shelf), (std::vector<std::string>{"Cam: Stock, came with the car, scrap value",
                                                    "Cam: Street, sells for 225 dollars"}))
      << "newest first";
  const menu::Menu one = shelf.Items.front().Open();
  EXPECT_EQ(labels(one), (std::vector<std::string>{"Sell it", "Put it back on the car"}));
  one.Items[1].Do();
  EXPECT_EQ(g.lastSaid().rfind("Installed Stock, from your shelf. The old part is on your shelf. ", 0), 0u)
      << g.lastSaid();
  EXPECT_EQ(k.Money, 50);
  EXPECT_EQ(k.Ledger.size(), paidLines) << "nothing was paid";
  const career::Spare street = spare("Cam", "Street", 450, car);
  EXPECT_EQ(k.Spares.items, (std::vector<career::Spare>{other, street}));

  a.shopUndo();
  EXPECT_EQ(g.lastSaid(), "Put back the way it was before the last part. The car is saved. 0 dollars back. 50 "
                          "dollars in the bank.");
  EXPECT_EQ(partOf(a, "Cam"), "Street");
  EXPECT_EQ(k.Spares.items, (std::vector<career::Spare>{other, stock})) << "the spare it took is back on the shelf";
}

// The shelf sells, scraps and puts back by the spare's own fields; a part sold after the purchase
// that shelved it keeps that purchase from being undone.
TEST_F(ShopCareer, TheSparePartsMenuSellsScrapsAndFitsWhatFits) {
  app::App& a = *g.a;
  career::Career& k = g.career();
  EXPECT_EQ(labels(a.sparesMenu()),
            (std::vector<std::string>{"The shelf is empty. Parts you take off in the upgrade shop land here."}));

  const career::Spare pump = spare("Oil pump", "High-pressure oil pump", 125, k.Car),
                      heads = spare("Heads", "Ported", 900, k.Car), other = spare("Cam", "Big", 1225, "Another car");
  k.Spares.items = {pump, heads, other};
  const int64_t money = k.Money;
  EXPECT_EQ(a.sparesMenu().Items.back().Label, "Oil pump: High-pressure oil pump, sells for 63 dollars");
  a.inMenu = true;
  a.sellSpare(pump);
  EXPECT_EQ(g.lastSaid(), "Sold the High-pressure oil pump for 63 dollars. 10,063 dollars in the bank.");
  EXPECT_EQ(k.Money, money + 63);
  EXPECT_FALSE(a.inMenu) << "the menus close on the sale";
  const size_t said = g.console().size();
  a.sellSpare(pump);
  EXPECT_EQ(g.console().size(), said) << "a spare no longer there is not sold twice, and nothing is said";

  a.reinstallSpare(heads);
  EXPECT_EQ(g.lastSaid(), "That part doesn't fit this car.");
  // Another car's spare is bought at its price and stays on the shelf.
  a.reinstallSpare(other);
  EXPECT_EQ(g.lastSaid().rfind("Installed Big, paid 1,225 dollars; 8,838 dollars in the bank.", 0), 0u) << g.lastSaid();
  EXPECT_EQ(k.Spares.items, (std::vector<career::Spare>{heads, other, spare("Cam", "Stock", 0, k.Car)}));

  a.sellSpare(k.Spares.items.back());
  EXPECT_EQ(g.lastSaid(), "Scrapped the Stock.");
  EXPECT_EQ(k.Money, 8'838);
  a.shopUndo();
  EXPECT_EQ(g.lastSaid(), "The part it replaced has left your shelf, so it can't go back on.");
  EXPECT_EQ(k.Money, 8'838);
  EXPECT_EQ(partOf(a, "Cam"), "Big");
}

// A purchase whose car does not load leaves everything as before it: the car record, the money,
// the shelf, and the undo of the change before it.
TEST_F(ShopCareer, APurchaseThatWillNotLoadPutsTheCarAndTheMoneyBack) {
  app::App& a = *g.a;
  career::Career& k = g.career();
  buyCam(a, "Street");
  const auto earlierPrev = a.shopPrev;
  const auto earlierUndo = a.cr.undo;
  ASSERT_TRUE(earlierPrev && earlierUndo);
  const std::vector<career::Spare> shelf = k.Spares.items;
  const int64_t money = k.Money;
  const vuveru::CarSpec carBefore = a.spec->Clone();
  pista::Sim* before = a.cur.load();

  std::strcpy(g.fake->refuseContaining, "node");
  buyCam(a, "Mild");
  g.fake->refuseContaining[0] = 0;
  EXPECT_EQ(g.lastSaid().rfind("That part wouldn't fit: the engine didn't load, so the old one is still in. ", 0), 0u)
      << g.lastSaid();
  EXPECT_EQ(a.cur.load(), before);
  EXPECT_TRUE(*a.spec == carBefore) << "the car record matches the engine that runs";
  EXPECT_EQ(partOf(a, "Cam"), "Street");
  EXPECT_EQ(k.Money, money);
  EXPECT_EQ(k.Spares.items, shelf);
  EXPECT_EQ(a.shopPrev, earlierPrev);
  EXPECT_EQ(a.cr.undo, earlierUndo);
  EXPECT_EQ(g.onDisk().Money, money);

  // The earlier purchase still comes off whole.
  a.shopUndo();
  EXPECT_EQ(k.Money, money + 450);
  EXPECT_EQ(partOf(a, "Cam"), "Stock");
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

// A fresh engine on the stand: the drivetrain steps have nothing on the car to price or to shelve,
// and its first part makes it a car of its own, saved beside the old one under the new name.
TEST(Shop, AFreshEnginesFirstPartMakesItACustomCar) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  vuveru::CarSpec fresh = vuveru::NewCar("Race-cam 454", "orvel:454_race_cam.mr");
  g.loadCar(fresh);
  app::App& a = *g.a;
  std::lock_guard l(a.mu);
  ASSERT_TRUE(vuveru::SaveCar(a.carsDir, &fresh));
  const menu::Menu build = a.buildMenu();
  EXPECT_EQ(item(build, "Converter: ").Label, "Converter: No transmission yet");
  EXPECT_EQ(item(build, "Tires: ").Label, "Tires: No transmission yet");
  for (const auto& i : a.partsMenu("Converter").Items) EXPECT_FALSE(i.Label.ends_with(", on your car now")) << i.Label;

  const menu::Menu exhaust = a.partsMenu("Exhaust");
  ASSERT_GE(exhaust.Items.size(), 2u);
  exhaust.Items[1].Do();
  EXPECT_EQ(g.console().back().rfind("Installed ", 0), 0u) << g.console().back();
  EXPECT_EQ(a.spec->Name, "Race-cam 454 custom");
  ASSERT_TRUE(a.carSaves.flush(5s));
  EXPECT_TRUE(fs::exists(a.carsDir / "Race-cam 454 custom.json"));
  EXPECT_TRUE(fs::exists(a.carsDir / "Race-cam 454.json")) << "the old car stays as it was";
  a.shopUndo();
  EXPECT_EQ(a.spec->Name, "Race-cam 454") << "the undo puts the name back with the rest";
}

// A career car keeps its name whatever is bought for it, even once it is back to a bare engine:
// the career loads its car by that name.
TEST_F(ShopCareer, ACareerCarKeepsItsName) {
  app::App& a = *g.a;
  const std::string name = a.spec->Name;
  const menu::Menu boxes = a.partsMenu("Transmission");
  ASSERT_EQ(boxes.Items.front().Label.rfind("None, engine stand only, ", 0), 0u) << boxes.Items.front().Label;
  boxes.Items.front().Do();
  ASSERT_FALSE(a.spec->Drivetrain);
  buyCam(a, "Street");
  EXPECT_EQ(partOf(a, "Cam"), "Street");
  EXPECT_EQ(a.spec->Name, name);
  EXPECT_EQ(g.career().Car, name);
}

// By keys from the main menu, as a player does it: Vuveru, Upgrade shop, Engine, Cam, the last cam,
// then back to the shop to put it back.
TEST(Shop, ByKeysFromTheMainMenu) {
  CareerGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.loadCar(CareerGame::firstCar().NewCar());
  constexpr uint16_t enter = 13, escape = 27, end = 35;
  auto letter = [&](char c) { g.tap(uint16_t(c), false, false, c); };
  letter('V');
  g.tap(enter);
  letter('U');
  EXPECT_EQ(g.console().back().rfind("Upgrade shop, ", 0), 0u) << g.console().back();
  g.tap(enter);
  EXPECT_EQ(g.console().back().rfind("Upgrade shop, 1958 Bellmont Deluxe 283. Choose a department, then a part.", 0),
            0u)
      << g.console().back();
  letter('E');
  g.tap(enter);
  g.tap(enter);
  g.tap(end);
  EXPECT_EQ(g.console().back(), "Wild, 2,400 dollars for the kit, estimated, 6 of 6");
  g.tap(enter);
  EXPECT_EQ(g.console().back().rfind("Installed Wild, 2,400 dollars for the kit, estimated. ", 0), 0u)
      << g.console().back();
  g.tap(escape);
  g.tap(escape);
  g.tap(end);
  EXPECT_EQ(g.console().back(), "Put the last part back, 8 of 8");
  g.tap(enter);
  EXPECT_EQ(g.console().back(), "Put back the way it was before the last part. The car is saved.");
  std::lock_guard l(g.a->mu);
  EXPECT_EQ(partOf(*g.a, "Cam"), "Stock");
}
