/*
 * Saves cars as JSON, loads them back and compares cars, bytes and error texts. A car's name goes
 * through SafeName to become its file name, SaveCar writes by way of a ".json.tmp" beside the
 * target, and LoadCar checks the types and fills in what the file leaves out. Tests that touch the
 * disk work in a tempDir of their own, and those about failures take a snapshot before and after
 * to prove that the folder did not change. The remaining tests cover the pieces these rely on: the
 * check of override texts, cloning, leaving out empty pipe choices and listing.
 */
#include "vuveru/car_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_files.h"
#include "vuveru/catalog.h"

namespace vuveru {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::snapshot;
using testing::tempDir;
using testing::writeBytes;

// Letters, digits, spaces, dots, "-" and "_" stay, and any other character becomes one "_",
// counted by decoded character and not by byte. Spaces are trimmed from the ends first, then dots,
// and a name with nothing left becomes "car".
TEST(SafeName, KeepsPlainCharactersAndReplacesTheRest) {
  struct nameCase {
    std::string name;
    const char* want;
  };
  // The last row shows the order of the steps: the two backslashes become "_", giving
  // ".._.._evil", and then the leading dots are trimmed, which leaves "_.._evil". Dots inside the
  // name stay.
  const nameCase cases[] = {
      {"My Car/2 (new)", "My Car_2 _new_"},
      {"...", "car"},
      {" ", "car"},
      {"", "car"},
      {"Caf\xc3\xa9 Racer", "Caf_ Racer"},         // one "_" for a two-byte letter
      {"\xf0\x9f\x8f\x81 flag", "_ flag"},          // and for a four-byte one
      {"bad\xff\xfe byte", "bad__ byte"},           // one for each stray byte
      {"  .hidden. ", "hidden"},
      {". spaced .", " spaced "},                   // dots are trimmed after the spaces
      {"A-b_c.d 9", "A-b_c.d 9"},
      {"tab\there", "tab_here"},
      {"..\\..\\evil", "_.._evil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SafeName(c.name), c.want);
  }
}

TEST(CarFile, EveryCatalogCarSavesAndLoadsUnchanged) {
  tempDir dir;
  for (const CarModel& m : Catalog()) {
    SCOPED_TRACE(m.Name);
    CarSpec car = m.NewCar();
    ASSERT_TRUE(SaveCar(dir.path, &car));
    const fs::path file = dir.path / (SafeName(m.Name) + ".json");
    auto back = LoadCar(file);
    ASSERT_TRUE(back) << back.error().msg;
    // Compared with a freshly built car and not with the local one, because SaveCar can write into
    // the car it is given.
    EXPECT_EQ(*back, m.NewCar());
  }
  // Equal counts show that no two catalog names end up in the same file.
  EXPECT_EQ(ListCars(dir.path).size(), Catalog().size());
  // A finished save leaves no temporary file behind.
  for (const auto& e : fs::directory_iterator(dir.path)) EXPECT_FALSE(e.path().string().ends_with(".tmp"));
}

// Pins the exact bytes, so key order, number format and indentation count too. A deliberate change
// of the format needs a new golden file.
TEST(CarFile, SavedBytesMatchTheGoldenFile) {
  tempDir dir;
  CarSpec car = CarModelByName("1955 Bellmont Gasser 400")->NewCar();
  car.Overrides["main:engine/bore"] = "4.125 * units.inch";
  car.Overrides["main:camshaft/part"] = "big_cam";
  car.Fuel = "e85";
  // Set and unset members are mixed, so the golden bytes also fix how unset ones are treated.
  car.Pipes = std::make_shared<const PipeChoice>(PipeChoice{"", "straight", "x", "", 30, 0, 0.85});
  car.Drivetrain->ShiftRPM = {6500, 0};
  car.Drivetrain->AutoClutch = false;
  ASSERT_TRUE(SaveCar(dir.path, &car));
  const std::string got = readBytes(dir.path / "1955 Bellmont Gasser 400.json");
  const std::string want = readBytes(VANTORY_FIXTURES "/car_gasser.golden.json");
  // On a mismatch the bytes are kept in the build folder, where they can be compared with the
  // golden file.
  if (got != want) writeBytes(fs::path(VANTORY_BUILD_DIR) / "car_gasser.actual.json", got);
  EXPECT_EQ(got, want);
}

TEST(CarFile, TextsAreEscapedAndPlayerNamesNeverBreakTheFile) {
  tempDir dir;
  CarSpec car;
  // The last byte is not valid UTF-8. It is saved as the replacement character, so this name does
  // not come back byte for byte, while the escaped "&", "<" and ">" do.
  car.Name = "Tom & Jerry's <Racer> \xff";
  car.Engine = "orvel:454_race_cam.mr";
  car.Runtime = DefaultRuntime();
  ASSERT_TRUE(SaveCar(dir.path, &car));
  const fs::path file = dir.path / "Tom _ Jerry_s _Racer_ _.json";
  const std::string bytes = readBytes(file);
  EXPECT_NE(bytes.find(R"("name": "Tom \u0026 Jerry's \u003cRacer\u003e \ufffd")"), std::string::npos) << bytes;
  EXPECT_TRUE(bytes.ends_with("}\n"));
  auto back = LoadCar(file);
  ASSERT_TRUE(back) << back.error().msg;
  EXPECT_EQ(back->Name, "Tom & Jerry's <Racer> \xef\xbf\xbd");
}

TEST(CarFile, NoCarFails) {
  tempDir dir;
  auto r = SaveCar(dir.path, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "no car");
}

TEST(CarFile, SaveCreatesTheFolderSetsVersionAndReplacesTheOldFile) {
  tempDir dir;
  const fs::path cars = dir.path / "data" / "cars";
  CarSpec car = Catalog().front().NewCar();
  // An old version number on purpose: SaveCar has to raise it to the current one in the caller's
  // car as well.
  car.Version = 2;
  ASSERT_TRUE(SaveCar(cars, &car));
  EXPECT_EQ(car.Version, 4);
  car.Fuel = "nitro";
  ASSERT_TRUE(SaveCar(cars, &car));
  auto back = LoadCar(cars / (car.Name + ".json"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Fuel, "nitro");
  // One file after two saves means that the second replaced the first.
  EXPECT_EQ(snapshot(cars).size(), 1u);
}

// "Drag/Car" and "Drag:Car" both become "Drag_Car". The name stored inside the existing file
// decides who owns it, and a car with another name is refused before anything is written.
TEST(CarFile, TwoNamesForOneFileNeverOverwriteEachOther) {
  tempDir dir;
  CarSpec first;
  first.Name = "Drag/Car";
  first.Engine = "orvel:454_big_cam.mr";
  ASSERT_TRUE(SaveCar(dir.path, &first));
  const auto before = snapshot(dir.path);

  CarSpec second = first;
  second.Name = "Drag:Car";
  second.Engine = "orvel:454_race_cam.mr";
  auto r = SaveCar(dir.path, &second);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, R"(the car "Drag/Car" is already saved as "Drag_Car.json"; give this car another name)");
  EXPECT_EQ(snapshot(dir.path), before);

  // The same car saves over its own file.
  first.Fuel = "e85";
  // Ownership goes by the name alone, so a changed fuel does not get in the way.
  EXPECT_TRUE(SaveCar(dir.path, &first));
  // A file without a name belongs to the car named after the file.
  writeBytes(dir.path / "Plain.json", R"({"engine": "orvel:454_big_cam.mr"})");
  CarSpec plain;
  plain.Name = "Plain";
  plain.Engine = "orvel:454_stock_cam.mr";
  EXPECT_TRUE(SaveCar(dir.path, &plain));
}

TEST(CarFile, AFailedSaveLeavesTheOldFile) {
  tempDir dir;
  CarSpec car = Catalog().front().NewCar();
  ASSERT_TRUE(SaveCar(dir.path, &car));
  const auto before = snapshot(dir.path);
  // A folder where the temporary file would go makes the write fail.
  const fs::path tmp = dir.path / (car.Name + ".json.tmp");
  fs::create_directory(tmp);
  car.Fuel = "nitro";
  auto r = SaveCar(dir.path, &car);
  ASSERT_FALSE(r);
  // The error starts with "open " because the save fails while opening the temporary file, before
  // the finished car file is touched.
  EXPECT_TRUE(r.error().msg.starts_with("open ")) << r.error().msg;
  EXPECT_TRUE(r.error().msg.ends_with(": is a directory")) << r.error().msg;
  // The blocking folder has to go before the comparison so that it cannot count as a difference.
  fs::remove(tmp);
  EXPECT_EQ(snapshot(dir.path), before);
}

TEST(LoadCar, MissingPartsGetTheirDefaults) {
  tempDir dir;
  writeBytes(dir.path / "bare.json", R"({"engine": "orvel:454_race_cam.mr"})");
  auto bare = LoadCar(dir.path / "bare.json");
  ASSERT_TRUE(bare) << bare.error().msg;
  // The name falls back to the file name without its extension, both when the key is missing, as
  // here, and when it is empty, as in the second file.
  EXPECT_EQ(bare->Name, "bare");
  EXPECT_EQ(bare->Runtime, DefaultRuntime());
  EXPECT_TRUE(bare->Overrides.empty());
  EXPECT_FALSE(bare->Drivetrain);
  EXPECT_FALSE(bare->Pipes);

  // A runtime block with one key changes that value and leaves the others at their defaults. The
  // unknown key "extra" is passed over, and reading stops at the brace that closes the object.
  writeBytes(dir.path / "loud.json",
             R"({"name": "", "engine": "orvel:454_race_cam.mr", "runtime": {"volume": 2}, "extra": [1, {}]})"
             "\ntrailing bytes are ignored");
  auto loud = LoadCar(dir.path / "loud.json");
  ASSERT_TRUE(loud) << loud.error().msg;
  EXPECT_EQ(loud->Name, "loud");
  RuntimeSpec want = DefaultRuntime();
  want.Volume = 2;
  EXPECT_EQ(loud->Runtime, want);
}

// The version number decides whether chassis values are filled in from the model. In a version 3
// file the stored 120 stays, while the launch RPM and the oil pump it lacks are added. The version
// 4 file names the same model and gets nothing added.
TEST(LoadCar, OldFilesGetTheirClassChassisValues) {
  tempDir dir;
  writeBytes(dir.path / "old.json", R"({
    "version": 3, "name": "Old Gasser", "engine": "builtin:0-drag/starfire400.mr",
    "model": "1955 Bellmont Gasser 400",
    "drivetrain": {"gearbox": "manual4", "tires": "slick31", "values": {"suspension/anti_squat": 120}}})");
  auto car = LoadCar(dir.path / "old.json");
  ASSERT_TRUE(car) << car.error().msg;
  // Loading keeps the number found in the file; it becomes 4 when the car is next saved.
  EXPECT_EQ(car->Version, 3);
  const valueMap& v = car->Drivetrain->Values;
  EXPECT_EQ(v.at("suspension/anti_squat"), 120);
  EXPECT_EQ(v.at("drivetrain/launch_rpm"), 4500);
  EXPECT_EQ(car->Drivetrain->Strings.at("oil/pump"), "race");

  writeBytes(dir.path / "new.json", R"({"version": 4, "engine": "x:y", "model": "1955 Bellmont Gasser 400",
    "drivetrain": {"gearbox": "manual4", "tires": "slick31"}})");
  auto current = LoadCar(dir.path / "new.json");
  ASSERT_TRUE(current);
  EXPECT_TRUE(current->Drivetrain->Values.empty());
}

// Each message is the file name, a colon and one cause. For a wrong type the cause gives the path
// of the key, joined with dots, so "car/mass" inside values inside drivetrain reads
// "drivetrain.values.car/mass".
TEST(LoadCar, BadFilesGiveShortErrorsAndTouchNothing) {
  struct badCase {
    const char* file;
    std::string bytes;
    const char* want;
  };
  // Its first 30 characters end with the comma after "Good", so the truncated case breaks off in
  // the middle of the object, where more input has to follow.
  const std::string good = R"({"version": 4, "name": "Good", "engine": "orvel:454_race_cam.mr"})";
  const badCase cases[] = {
      {"truncated.json", good.substr(0, 30), "truncated.json: unexpected end of JSON input"},
      {"empty.json", "", "empty.json: unexpected end of JSON input"},
      {"text.json", "My favourite car\n", "text.json: invalid JSON at line 1, column 1"},
      {"list.json", "[1, 2]", "list.json: not a car: the file holds no JSON object"},
      {"future.json", R"({"version": 5, "engine": "orvel:454_race_cam.mr"})", "future.json: unknown car file version 5"},
      {"negative.json", R"({"version": -1, "engine": "orvel:a.mr"})", "negative.json: unknown car file version -1"},
      {"noengine.json", R"({"version": 4, "name": "Ghost"})", "noengine.json: no engine named"},
      {"version.json", R"({"version": "4", "engine": "orvel:a.mr"})", R"(version.json: "version" is not a whole number)"},
      {"fraction.json", R"({"version": 3.5, "engine": "orvel:a.mr"})", R"(fraction.json: "version" is not a whole number)"},
      {"name.json", R"({"name": 7, "engine": "orvel:a.mr"})", R"(name.json: "name" is not a text)"},
      {"overrides.json", R"({"engine": "orvel:a.mr", "overrides": ["x"]})",
       R"(overrides.json: "overrides" is not an object of texts)"},
      {"override.json", R"({"engine": "orvel:a.mr", "overrides": {"main:x": 4.25}})",
       R"(override.json: "overrides.main:x" is not a text)"},
      {"runtime.json", R"({"engine": "orvel:a.mr", "runtime": {"volume": "loud"}})",
       R"(runtime.json: "runtime.volume" is not a number)"},
      {"drivetrain.json", R"({"engine": "orvel:a.mr", "drivetrain": {"values": {"car/mass": "heavy"}}})",
       R"(drivetrain.json: "drivetrain.values.car/mass" is not a number)"},
      {"switch.json", R"({"engine": "orvel:a.mr", "drivetrain": {"auto_clutch": 1}})",
       R"(switch.json: "drivetrain.auto_clutch" is not true or false)"},
      {"shifts.json", R"({"engine": "orvel:a.mr", "drivetrain": {"shift_rpm": 6500}})",
       R"(shifts.json: "drivetrain.shift_rpm" is not a list of numbers)"},
      {"pipes.json", R"({"engine": "orvel:a.mr", "pipes": "loud"})", R"(pipes.json: "pipes" is not an object)"},
      {"inject.json", R"({"engine": "orvel:a.mr", "overrides": {"main:engine/bore": "4) evil(1"}})",
       R"(inject.json: the change to "main:engine/bore" is not a single value)"},
  };
  tempDir dir;
  // All files are written before the snapshot, so it covers every case and any change made by a
  // load shows up at the end.
  for (const auto& c : cases) writeBytes(dir.path / c.file, c.bytes);
  const auto before = snapshot(dir.path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = LoadCar(dir.path / c.file);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, c.want);
  }
  EXPECT_EQ(snapshot(dir.path), before);
  auto missing = LoadCar(dir.path / "missing.json");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().msg.ends_with("missing.json: no such file or directory")) << missing.error().msg;
}

// An override text is put into a script in place of one value, so it has to be exactly one
// complete expression. Anything that closes a bracket early, adds an argument or starts a second
// statement is turned down.
TEST(Overrides, OnlySingleExpressionsAreTakenFromFiles) {
  // The last text passes because its newline ends the comment. The bad list has a comment without
  // one, which would run on over whatever script text follows the value.
  const char* good[] = {"4.25", "-2 * units.inch", "\"auto\"", "lib.default_0", "big_cam", "k_carb(250)",
                        "(1 + 2) * units.mm", "foo(1, b: 2).bar(3)", "1 // note\n"};
  for (const char* text : good) EXPECT_TRUE(isSingleExpression(text)) << text;
  // "1) + (2" has as many opening as closing brackets, so counting them is not enough: none may
  // close before it was opened.
  const char* bad[] = {"",         "1) evil(2",   "1, extra: 2", "x: 1",       "1 // comment", "1;",
                       "1 2",      "1\nmain()",   "\"open",      "1 +",        "node x {}",    "(1",
                       "1) + (2",  "label z(1)",  "a b(1)"};
  for (const char* text : bad) EXPECT_FALSE(isSingleExpression(text)) << text;
  // The length is passed because a plain literal would end at the NUL and leave just "1", and the
  // bytes behind it would never reach the check.
  EXPECT_FALSE(isSingleExpression(std::string("1\0 2", 4)));
}

TEST(CarSpec, CloneIsDeepButSharesThePipeChoice) {
  CarSpec car = Catalog().front().NewCar();
  car.Overrides["a"] = "1";
  car.Pipes = std::make_shared<const PipeChoice>(PipeChoice{"long_tube", "", "", "", 0, 0, 0});
  CarSpec copy = car.Clone();
  EXPECT_EQ(copy, car);
  // Writing to the copy tells a deep clone from a shallow one: the original must keep "1" and its
  // mass of 3750.
  copy.Overrides["a"] = "2";
  copy.Drivetrain->Values["car/mass"] = 1;
  EXPECT_EQ(car.Overrides.at("a"), "1");
  EXPECT_EQ(car.Drivetrain->Values.at("car/mass"), 3750);
  // Compares the pointers, not the contents. Sharing does no harm here because the choice is const
  // and neither car can change it through this pointer.
  EXPECT_EQ(copy.Pipes.get(), car.Pipes.get());
}

TEST(CarFile, EmptyPipeChoiceIsLeftOut) {
  CarSpec car;
  // A pointer to a choice with nothing set counts as no choice at all. With one member set, the
  // object holds that member alone.
  car.Pipes = std::make_shared<const PipeChoice>();
  EXPECT_FALSE(CarJSON(car).contains("pipes"));
  car.Pipes = std::make_shared<const PipeChoice>(PipeChoice{"", "", "", "", 0, 0, 0.5});
  EXPECT_EQ(WriteJSON(CarJSON(car)["pipes"], 0), R"({"amount":0.5})");
}

TEST(ListCars, JsonFilesSortedWithoutCase) {
  tempDir dir;
  for (const char* name : {"b.json", "A.json", "c.json.tmp", "notes.txt", "C.json", "sub/d.json"})
    writeBytes(dir.path / name, "{}");
  // A folder is left out even when its name ends in ".json", and files inside subfolders are not
  // listed either.
  fs::create_directory(dir.path / "folder.json");
  const auto got = ListCars(dir.path);
  // Without case the order is A, b, C; a plain byte sort would put C before b. The ".json.tmp" and
  // ".txt" files must be missing.
  const std::vector<std::string> want = {(dir.path / "A.json").string(), (dir.path / "b.json").string(),
                                         (dir.path / "C.json").string()};
  EXPECT_EQ(got, want);
  // A folder that does not exist gives an empty list and no error.
  EXPECT_TRUE(ListCars(dir.path / "nowhere").empty());
}

}  // namespace
}  // namespace vuveru
