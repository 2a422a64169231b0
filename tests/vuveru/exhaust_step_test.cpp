// The exhaust steps: the packages and layouts offered on a big block and on any other engine, the
// flows and lengths each package writes, the restore and layout actions undoing each other, and
// the pipe choice edited one field at a time without touching a copy's.
#include "vuveru/exhaust_step.h"

#include <gtest/gtest.h>

#include "guided_fixture.h"
#include "vuveru/editor.h"
#include "vuveru/script.h"
#include "vuveru/setting.h"
#include "vuveru/shortcuts.h"

namespace vuveru {
namespace {

using namespace testing;

// Metres in an inch. Options are described in inches, but the values read back are SI.
constexpr double kInch = 0.0254;

// The small block with a head that does not make it a big block.
std::string smallBlock() {
  std::string text = fixture("small_block_350.mr");
  // The loop ends because the new name does not contain the text searched for. The parenthesis is
  // part of the search but not of the replaced length, so the call stays intact.
  for (size_t at; (at = text.find("chevy_bbc_peanut_port_head(")) != std::string::npos;)
    text.replace(at, std::string_view("chevy_bbc_peanut_port_head").size(), "generic_small_engine_head");
  return text;
}

// The SI values of the settings with the argument, in script order.
std::vector<double> values(const Script& sc, const CarSpec& car, std::string_view arg, std::string_view kind = "") {
  // Reads what the car would run with, since siValue takes the car along with the setting. Virtual
  // settings, node inputs and kinds other than literal or formula are skipped, because a package
  // is not expected to write those. An empty kind accepts settings of any kind.
  std::vector<double> out;
  for (const auto& s : sc.Settings)
    if (!s->isVirtual && s->argName == arg && (kind.empty() || s->metaKind == kind) &&
        s->ID.find(":input:") == std::string::npos && (s->kind == KindLiteral || s->kind == KindFormula))
      out.push_back(siValue(car, *s).first);
  return out;
}

// The nine layouts are offered on both engines and follow the packages in the menu, so a new
// layout has to be added here in its menu position.
const std::vector<std::string> kLayouts = {
    "Cast iron manifolds with mufflers", "Factory high-performance manifolds", "Shorty headers", "Tri-Y headers",
    "Long tube headers", "Side exit dumps", "Zoomies", "Turbo manifolds and downpipe", "Race turbo headers with dumps"};

TEST(ExhaustStep, TheBigBlockGetsFifteenOptionsAndAnyOtherEngineFourteen) {
  // Six package entries plus the nine layouts make fifteen. The other engine has five entries of
  // its own, hence fourteen.
  std::vector<std::string> big = {"As the engine came", "Stock manifolds and mufflers", "Headers and mufflers",
                                  "Headers with straight-through mufflers", "Open headers", "Short open headers"};
  big.insert(big.end(), kLayouts.begin(), kLayouts.end());
  std::vector<std::string> generic = {"Stock", "Headers and mufflers", "Headers with straight-through mufflers",
                                      "Open headers", "Short open headers"};
  generic.insert(generic.end(), kLayouts.begin(), kLayouts.end());
  const ScriptRef bbc = parse(engineFile("orvel/454_stock_cam.mr"));
  const ScriptRef sbc = parse(smallBlock());
  ASSERT_TRUE(bbc && sbc);
  auto a = exhaustStep(*bbc), b = exhaustStep(*sbc);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(names(*a), big);
  EXPECT_EQ(names(*b), generic);
  // Option 0 must count as stock while the car has no changes, under either of its two names.
  EXPECT_TRUE(a->Stock(0) && b->Stock(0));
  for (const auto* st : {&*a, &*b})
    for (const auto& o : st->Options) EXPECT_NE(o.Name, "Open long tube headers") << "the Open headers package is it";
  EXPECT_EQ(option(*b, "Zoomies").Desc, "Zoomies: eight short open pipes, one per cylinder, pointing up and back.");
  // Without a primary or outlet flow there is nothing to change.
  EXPECT_FALSE(exhaustStep(*parse(fixture("generic_v8_cam.mr"))));
}

TEST(ExhaustStep, BigBlockPackagesWriteTheirValuesAndAlternateThePipeLengths) {
  // A third pipe, so the alternation shows: left, right, left.
  const std::string three = replaced(engineFile("orvel/454_stock_cam.mr"), "    exhaust_system exhaust_right(",
                                     "    exhaust_system exhaust_third(manifolds,\n        length: 200 * units.inch,\n"
                                     "        audio_volume: 5.5,\n        impulse_response: ir.default_0)\n"
                                     "    exhaust_system exhaust_right(");
  const ScriptRef sc = parse(three);
  ASSERT_TRUE(sc);
  auto st = exhaustStep(*sc);
  ASSERT_TRUE(st);
  // Lengths are in inches and flows are the plain numbers given to the script's flow functions.
  // left and right are the two pipe lengths that alternate along the script.
  struct row {
    const char* name;
    double plen, pflow, out, vol, left, right;
    const char *header, *muffler, *outlet;
  };
  const row rows[] = {
      {"Stock manifolds and mufflers", 10, 100, 550, 5.5, 252, 180, "manifold", "stock", ""},
      {"Open headers", 32, 350, 1000, 5.0, 76, 72, "long_tube", "open", "open_collector"},
      {"Short open headers", 16, 350, 1200, 5.0, 30, 30, "shorty", "open", "open_collector"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    CarSpec car = NewCar("Test car", "orvel:test.mr");
    // The car starts with a layout and a crossover already chosen, so the checks below can show
    // that a package clears the first and leaves the second alone.
    car.PartsExhaust = "zoomies";
    editPipes(car, [](PipeChoice& p) { p.Crossover = "x"; });
    option(*st, r.name).apply(car);
    for (double v : values(*sc, car, "primary_tube_length")) EXPECT_NEAR(v, r.plen * kInch, 1e-9);
    for (double v : values(*sc, car, "primary_flow_rate")) EXPECT_NEAR(v, r.pflow, 1e-9);
    for (double v : values(*sc, car, "outlet_flow_rate")) EXPECT_NEAR(v, r.out, 1e-9);
    for (double v : values(*sc, car, "audio_volume")) EXPECT_NEAR(v, r.vol, 1e-9);
    // Other parts may take a length too, so the kind narrows the list to exhaust pipes.
    const std::vector<double> pipes = values(*sc, car, "length", "exhaust");
    ASSERT_EQ(pipes.size(), 3u);
    // The length goes by a pipe's place in the script and not by its name: places 0 and 2 get the
    // left length, place 1 the right. For the stock package that is 252 inches, or 6.4008 m, then
    // 180, then 252 again.
    EXPECT_NEAR(pipes[0], r.left * kInch, 1e-9);
    EXPECT_NEAR(pipes[1], r.right * kInch, 1e-9);
    EXPECT_NEAR(pipes[2], r.left * kInch, 1e-9);
    EXPECT_EQ(car.PartsExhaust, "") << "a package replaces a layout";
    // Pipes may be null when nothing is chosen, so it is checked before the fields are read.
    ASSERT_TRUE(car.Pipes);
    EXPECT_EQ(car.Pipes->Header, r.header);
    EXPECT_EQ(car.Pipes->Muffler, r.muffler);
    EXPECT_EQ(car.Pipes->Outlet, r.outlet);
    EXPECT_EQ(car.Pipes->Crossover, "x") << "the crossover is another step's";
  }
}

TEST(ExhaustStep, GenericPackagesScaleTheFilesValuesWithTheirFloors) {
  // The flow is set to 155 so that a factor of 2.5 lands on a tie, and the pipe is given a length
  // so there is one to keep or shorten.
  std::string text = replaced(smallBlock(), "primary_flow_rate: k_carb(250.0)",
                              "primary_flow_rate: k_carb(155.0)");
  text = replaced(text, "exhaust_system exhaust0(es, audio_volume: 1.0,",
                  "exhaust_system exhaust0(es, length: 60 * units.inch, audio_volume: 1.0,");
  // A second tie is needed to pin the rounding. 155 * 2.5 = 387.5 becomes 388 under either common
  // rule, but 157 * 2.5 = 392.5 becomes 393 when halves go up and 392 when they go to even.
  const std::string flow157 = replaced(text, "k_carb(155.0)", "k_carb(157.0)");
  // Shows that the primary length is a floor: with Headers and mufflers a 24 inch tube is raised
  // to 28, but a 32 inch tube stays at 32.
  const std::string tube32 = replaced(text, "primary_tube_length: 24 * units.inch", "primary_tube_length: 32 * units.inch");
  // source points at one of the local strings above, so the variants must stay alive while the
  // rows are used.
  struct row {
    const std::string* source;
    const char* name;
    double plen, pflow, out, pipe;  // inches and flow numbers
  };
  const row rows[] = {
      {&text, "Headers and mufflers", 28, 310, 720, 60},
      {&text, "Headers with straight-through mufflers", 28, 341, 960, 60},
      {&text, "Open headers", 30, 388, 1200, 24},
      {&text, "Short open headers", 24, 388, 1440, 24},
      {&flow157, "Open headers", 30, 393, 1200, 24},
      {&tube32, "Headers and mufflers", 32, 310, 720, 60},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const ScriptRef sc = parse(*r.source);
    ASSERT_TRUE(sc);
    auto st = exhaustStep(*sc);
    ASSERT_TRUE(st);
    CarSpec car = NewCar("Test car", "orvel:test.mr");
    option(*st, r.name).apply(car);
    // Applied twice on purpose. Scaling starts from the file's value and not from the car's
    // current one, so the flow stays at 2 * 155 = 310 and does not grow to 620.
    option(*st, r.name).apply(car);
    for (double v : values(*sc, car, "primary_tube_length")) EXPECT_NEAR(v, r.plen * kInch, 1e-9);
    for (double v : values(*sc, car, "primary_flow_rate")) EXPECT_NEAR(v, r.pflow, 1e-9);
    for (double v : values(*sc, car, "outlet_flow_rate")) EXPECT_NEAR(v, r.out, 1e-9);
    // The muffled packages keep the file's 60 inch pipe, while the open ones cut it to 24.
    const std::vector<double> pipes = values(*sc, car, "length", "exhaust");
    ASSERT_EQ(pipes.size(), 1u);
    EXPECT_NEAR(pipes[0], r.pipe * kInch, 1e-9);
  }
}

TEST(ExhaustStep, RestoreAndLayoutsUndoWhatAPackageWrote) {
  const ScriptRef sc = parse(smallBlock());
  ASSERT_TRUE(sc);
  auto st = exhaustStep(*sc);
  ASSERT_TRUE(st);
  CarSpec car = NewCar("Test car", "orvel:test.mr");
  // Set before any package is applied, so every later step has a choice of another step that it
  // could wrongly wipe out.
  editPipes(car, [](PipeChoice& p) { p.PipeLength = 48; });
  option(*st, "Open headers").apply(car);
  EXPECT_FALSE(car.Overrides.empty());
  option(*st, "Zoomies").apply(car);
  EXPECT_TRUE(car.Overrides.empty()) << "a layout removes the package's overrides";
  EXPECT_EQ(car.PartsExhaust, "zoomies");
  // Pipes must survive the layout because the length is still set. The muffler goes back to empty
  // and the 48 stays.
  ASSERT_TRUE(car.Pipes);
  EXPECT_EQ(car.Pipes->Muffler, "");
  EXPECT_EQ(car.Pipes->PipeLength, 48);
  // The other direction: choosing a package takes the layout away again.
  option(*st, "Headers and mufflers").apply(car);
  EXPECT_EQ(car.PartsExhaust, "");
  option(*st, "Stock").apply(car);
  EXPECT_TRUE(car.Overrides.empty());
  ASSERT_TRUE(car.Pipes) << "the pipe length is another step's";
  // Comparing the whole struct also proves that the header, muffler and outlet are back at their
  // defaults, leaving nothing of the package behind.
  EXPECT_EQ(*car.Pipes, (PipeChoice{.PipeLength = 48}));
}

TEST(PipeSteps, MufflersCrossoverLengthAndAmountEditOneFieldEach) {
  const ScriptRef sc = parse(engineFile("orvel/454_stock_cam.mr"));
  ASSERT_TRUE(sc);
  ASSERT_TRUE(hasPipes(*sc));
  auto mufflers = mufflerStep(*sc), cross = crossoverStep(*sc), length = pipeLengthStep(*sc),
       amount = pipeAmountStep(*sc);
  ASSERT_TRUE(mufflers && cross && length && amount);
  EXPECT_EQ(names(*mufflers), (std::vector<std::string>{"As the exhaust came", "Factory mufflers", "Turbo mufflers",
                                                       "Chambered mufflers", "Glasspacks", "No mufflers",
                                                       "Pistara's recording"}));
  EXPECT_EQ(names(*cross), (std::vector<std::string>{"As the exhaust came", "None", "H-pipe", "X-pipe"}));
  // The stock amount is the second option, Half, so code must not assume that index 0 is the stock
  // one.
  EXPECT_EQ(amount->StockIdx, 1);
  EXPECT_EQ(amount->Options[1].Name, "Half");

  CarSpec car = NewCar("Test car", "orvel:test.mr");
  option(*mufflers, "Glasspacks").apply(car);
  ASSERT_TRUE(car.Pipes);
  // The muffler was the only field set, so clearing it leaves nothing chosen and the pointer
  // becomes null again. An untouched car and a restored one thus look the same.
  option(*mufflers, "As the exhaust came").apply(car);
  EXPECT_FALSE(car.Pipes) << "a choice left empty is removed";

  option(*cross, "H-pipe").apply(car);
  option(*length, "Long").apply(car);
  option(*amount, "More").apply(car);
  // The copy is taken while the car has pipe choices. An edit to the car afterwards must build a
  // new choice, because changing a shared one would alter the copy as well.
  const CarSpec copy = car.Clone();
  option(*mufflers, "Pistara's recording").apply(car);
  EXPECT_EQ(car.ExhaustSound, "recorded");
  // The recording is kept in ExhaustSound, so Muffler stays empty here. Long is the option that
  // writes two fields, the pipe length 84 and the tail length 48.
  EXPECT_EQ(*car.Pipes, (PipeChoice{.Crossover = "h", .PipeLength = 84, .TailLength = 48, .Amount = 1.25}));
  option(*mufflers, "Chambered mufflers").apply(car);
  EXPECT_EQ(car.ExhaustSound, "") << "a built muffler ends the recording";
  EXPECT_EQ(car.Pipes->Muffler, "chambered");
  ASSERT_TRUE(copy.Pipes);
  EXPECT_EQ(copy.Pipes->Muffler, "") << "the copy's choice is never changed in place";
  option(*amount, "Half").apply(car);
  // 0 means no amount has been chosen, not silence. Picking the stock option therefore resets the
  // 1.25 written by More.
  EXPECT_EQ(car.Pipes->Amount, 0) << "Half keeps the script's own amount";
}

TEST(PipeSteps, CrossoverNeedsTwoNamedCylinderBanks) {
  // The small block's recorded exhaust is read as pipe sound, so only the bank count decides.
  const std::string piped = smallBlock();
  const ScriptRef two = parse(piped);
  // Removing the b1 line leaves one bank, and a crossover has nothing to join.
  const ScriptRef single = parse(replaced(piped, "    cylinder_bank b1(bank_params, angle: -45 * units.deg)\n", ""));
  // Renames the second bank to b0, so two calls share one name. Counting distinct names would find
  // one bank and drop the step.
  const ScriptRef same = parse(replaced(piped, "cylinder_bank b1(", "cylinder_bank b0("));
  ASSERT_TRUE(two && single && same);
  ASSERT_TRUE(hasPipes(*two));
  EXPECT_TRUE(crossoverStep(*two));
  EXPECT_FALSE(crossoverStep(*single));
  EXPECT_TRUE(crossoverStep(*same)) << "two calls naming the same bank count as two";
  // No exhaust at all: none of the pipe steps.
  const ScriptRef bare = parse(fixture("generic_v8_cam.mr"));
  // The four results are joined with ||, so the check passes only if every one of them is empty.
  EXPECT_FALSE(mufflerStep(*bare) || crossoverStep(*bare) || pipeLengthStep(*bare) || pipeAmountStep(*bare));
}

TEST(PipeSteps, FirstSentence) {
  EXPECT_EQ(firstSentence("One. Two. Three."), "One.");
  EXPECT_EQ(firstSentence("No stop here"), "No stop here");
  // A stop at the very beginning does not end a sentence; otherwise the result would be a lone
  // stop. Text with no later break is returned whole.
  EXPECT_EQ(firstSentence(". Starts with one."), ". Starts with one.");
  EXPECT_EQ(firstSentence("Ends here."), "Ends here.");
}

}  // namespace
}  // namespace vuveru
