/*
 * Checks the rewriting of exhaust sounds in engine scripts: ConvertToPipes wraps a recorded
 * library sound in a pipe_exhaust_sound call, UnwrapPipes takes the wrapping off, and SetPipeArgs
 * and ApplyPipeChoice edit the arguments of such calls. Small tables pin the exact output text
 * first. The fixture and shipped engines then run through the same functions, with the results
 * handed to the vuveru reader to show that they still parse. Two properties recur: repeating a
 * rewrite changes nothing, and text that can't be handled comes back as it was or as an error.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "parts/exhaust.h"
#include "parts/pipes.h"
#include "test_util.h"
#include "vuveru/script.h"

using namespace parts;
using namespace testutil;

namespace {

// Unpacks a result whose failure would be a bug. On an error it records the message and returns an
// empty string, so the comparison that follows usually fails as well.
std::string ok(const Result<std::string>& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().msg);
  return r ? *r : std::string();
}

// This line is 31 bytes long with its newline. The unclosed string test below puts a quote right
// after it and expects byte 31 in the message, so a change here moves that number.
const char* lib = "impulse_response_library lib()\n";

// Goes through the full vuveru reader, not the token-level parseScript. That reader converts
// recorded sounds to pipes itself, so recorded text passed in here is wrapped again before it is
// parsed.
void expectParses(const std::string& text, const std::string& what) {
  auto r = vuveru::ParseScript(text);
  EXPECT_TRUE(r.has_value()) << what << ": " << (r ? "" : r.error().msg) << "\n" << text;
}

}  // namespace

TEST(PipeConversion, RecordedExhaustsOfDeclaredLibrariesAreWrapped) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {std::string(lib) + "exhaust_system e(x, impulse_response: lib.default_0)",
       std::string(lib) + "exhaust_system e(x, impulse_response: pipe_exhaust_sound(legacy: lib.default_0))"},
      // A library declared anywhere counts, here inside a node.
      {"node n { impulse_response_library inner() exhaust_system e(impulse_response: inner.sharp_0) }",
       "node n { impulse_response_library inner() exhaust_system e(impulse_response: "
       "pipe_exhaust_sound(legacy: inner.sharp_0)) }"},
      // Undeclared library, longer values, and no library at all stay.
      {std::string(lib) + "exhaust_system e(impulse_response: other.default_0)", ""},
      {std::string(lib) + "exhaust_system e(impulse_response: lib.a.b, impulse_response: lib.a * 2)", ""},
      {std::string(lib) + "exhaust_system e(response: lib.a) f(impulse_response: lib.a)", ""},
      {"exhaust_system e(impulse_response: lib.default_0)", ""},
  };
  // An empty want means that the text must come back unchanged.
  for (const auto& c : cases) {
    std::string want = c.want.empty() ? c.text : c.want;
    // After one conversion the argument's value is a call and no longer a bare library.sound pair,
    // so a second run finds nothing to wrap.
    std::string once = ok(ConvertToPipes(c.text));
    EXPECT_EQ(once, want) << c.text;
    EXPECT_EQ(ok(ConvertToPipes(once)), once) << "a second conversion changes nothing";
  }
  // Text that can't be tokenized is an error, not a silent copy of the input.
  auto bad = ConvertToPipes(std::string(lib) + "\"open");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().msg, "string not closed at byte 31");
}

TEST(PipeConversion, ReadingAScriptConvertsItFirst) {
  std::string text = std::string(lib) + "node n {\n  exhaust_system e(impulse_response: lib.default_0)\n}\n";
  auto sc = vuveru::ParseScript(text);
  ASSERT_TRUE(sc.has_value()) << sc.error().msg;
  // Src holds the converted text, so offsets into it don't fit the script as it was written.
  EXPECT_EQ((*sc)->Src, ok(ConvertToPipes(text)));
  bool found = false;
  // The path names the node, then the declared system, the argument and the call. If several calls
  // matched, the last one would decide found.
  for (const auto& c : (*sc)->Calls)
    if (c.Callee == "pipe_exhaust_sound") found = c.Path == "n:e/impulse_response/pipe_exhaust_sound";
  EXPECT_TRUE(found);
}

TEST(PipeConversion, UnwrapGivesTheRecordingBack) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {std::string(lib) + "exhaust_system e(impulse_response: pipe_exhaust_sound(legacy: lib.default_0))",
       std::string(lib) + "exhaust_system e(impulse_response: lib.default_0)"},
      {std::string(lib) + "e(impulse_response: pipe_exhaust_sound(header: \"auto\", muffler: \"stock\"))",
       std::string(lib) + "e(impulse_response: lib.default_0)"},
      {"e(impulse_response: pipe_exhaust_sound(header: \"auto\"))", ""},  // no library to fall back on
      // A nested call travels inside its outer one's replacement as written.
      {std::string(lib) + "e(pipe_exhaust_sound(legacy: q(pipe_exhaust_sound(legacy: lib.x))))",
       std::string(lib) + "e(q(pipe_exhaust_sound(legacy: lib.x)))"},
      {std::string(lib) + "node pipe_exhaust_sound(x) { }", ""},  // the node's own definition
      {std::string(lib) + "e pipe_exhaust_sound(legacy: lib.x", ""},  // unclosed
  };
  // The legacy argument's value replaces the whole call and the other arguments are dropped.
  // Without legacy, the declared library's default_0 steps in, and with no library declared the
  // call stays. In the nested case the inner call survives because only the outer one is replaced.
  for (const auto& c : cases) EXPECT_EQ(ok(UnwrapPipes(c.text)), c.want.empty() ? c.text : c.want) << c.text;
}

TEST(PipeConversion, RoundTripsOnEveryFixtureEngine) {
  // Getting the exact source back relies on the fixtures having no pipe call of their own, since
  // UnwrapPipes would take that off too. Keep this in mind when adding a fixture.
  for (const auto& name : fixtureEngines()) {
    const std::string src = fixture(name);
    std::string piped = ok(ConvertToPipes(src));
    EXPECT_EQ(ok(ConvertToPipes(piped)), piped) << name;
    EXPECT_EQ(ok(UnwrapPipes(piped)), src) << name;
    expectParses(piped, name);
  }
  std::string v8 = ok(ConvertToPipes(fixture("v8_small_block.mr")));
  EXPECT_EQ(countOf(v8, "impulse_response: pipe_exhaust_sound(legacy: ir_lib.default_0)"), 2);
  // The helper node's exhaust converts too: libraries and systems count wherever they stand.
  std::string bb = ok(ConvertToPipes(fixture("big_block_bare.mr")));
  EXPECT_EQ(countOf(bb, "pipe_exhaust_sound(legacy: helper_sounds.default_0)"), 1);
}

TEST(PipeSound, SetPipeArgsReplacesOrAppends) {
  // The map is sorted by key, so appended arguments come out with muffler before pipe_length,
  // whatever order is written here.
  const std::map<std::string, std::string> values = {{"pipe_length", "30.0 * units.inch"}, {"muffler", "\"stock\""}};
  struct Case {
    std::string text, want;
  } cases[] = {
      {"e(pipe_exhaust_sound(legacy: lib.x))",
       "e(pipe_exhaust_sound(legacy: lib.x, muffler: \"stock\", pipe_length: 30.0 * units.inch))"},
      {"e(pipe_exhaust_sound(pipe_length: 1 * units.inch, muffler: \"none\", legacy: lib.x))",
       "e(pipe_exhaust_sound(pipe_length: 30.0 * units.inch, muffler: \"stock\", legacy: lib.x))"},
      {"e(pipe_exhaust_sound())", "e(pipe_exhaust_sound(muffler: \"stock\", pipe_length: 30.0 * units.inch))"},
      {"a(pipe_exhaust_sound(muffler: 1)) b(pipe_exhaust_sound(pipe_length: 2))",
       "a(pipe_exhaust_sound(muffler: \"stock\", pipe_length: 30.0 * units.inch)) "
       "b(pipe_exhaust_sound(pipe_length: 30.0 * units.inch, muffler: \"stock\"))"},
      // A trailing comma stays trailing instead of doubling.
      {"e(pipe_exhaust_sound(legacy: lib.x,))",
       "e(pipe_exhaust_sound(legacy: lib.x, muffler: \"stock\", pipe_length: 30.0 * units.inch,))"},
      {"e(pipe_exhaust_sound(\n  legacy: lib.x,\n  muffler: \"none\",\n))",
       "e(pipe_exhaust_sound(\n  legacy: lib.x,\n  muffler: \"stock\", pipe_length: 30.0 * units.inch,\n))"},
      {"e pipe_exhaust_sound(legacy: lib.x", ""},  // unclosed: skipped
      {"no pipes here", ""},
  };
  // An argument that is present is replaced where it stands, and only missing ones are appended.
  // With `muffler: 1` alone, muffler keeps its place and pipe_length follows it; with
  // `pipe_length: 2` alone, the order is the other way round.
  for (const auto& c : cases) EXPECT_EQ(ok(SetPipeArgs(c.text, values)), c.want.empty() ? c.text : c.want) << c.text;
  // An empty table never tokenizes.
  EXPECT_EQ(ok(SetPipeArgs("\"open", {})), "\"open");
  // The same unclosed text fails once there is a value to set, because the calls must then be
  // found.
  EXPECT_FALSE(SetPipeArgs("\"open", values).has_value());
}

TEST(PipeSound, ChoiceWritesEveryFieldAndKeepsTheRecordedMuffler) {
  const std::string wrapped = std::string(lib) + "exhaust_system e(impulse_response: pipe_exhaust_sound(legacy: lib.a))";
  // The names of a choice differ from those in the script: straight is written as glasspack and
  // open as none, while stock, chambered and turbo go through as they are.
  PipeChoice straight{.Muffler = "straight"};
  // The recorded call names no muffler, so level_muffler is added as "auto" beside the chosen one.
  std::string once = ok(ApplyPipeChoice(wrapped, straight));
  EXPECT_EQ(once, std::string(lib) +
                      "exhaust_system e(impulse_response: pipe_exhaust_sound(legacy: lib.a, level_muffler: \"auto\", "
                      "muffler: \"glasspack\"))");
  // The second choice finds level_muffler already there and must not add another. Otherwise the
  // first choice's glasspack could pass for the muffler of the recording.
  std::string twice = ok(ApplyPipeChoice(once, PipeChoice{.Muffler = "open"}));
  EXPECT_EQ(countOf(twice, "level_muffler"), 1);
  EXPECT_NE(twice.find("muffler: \"none\""), std::string::npos);

  // The muffler a recording was made with is what it had before the choice.
  std::string had = ok(ApplyPipeChoice(std::string(lib) + "x(pipe_exhaust_sound(legacy: lib.a, muffler: \"turbo\"))",
                                       PipeChoice{.Muffler = "chambered"}));
  // The old value turbo moves to level_muffler while chambered takes its place in muffler. This
  // needs the old value to be read before it is replaced.
  EXPECT_EQ(had, std::string(lib) +
                     "x(pipe_exhaust_sound(legacy: lib.a, muffler: \"chambered\", level_muffler: \"turbo\"))");
  // Without a recording there is no level to keep.
  EXPECT_EQ(ok(ApplyPipeChoice("x(pipe_exhaust_sound(header: \"auto\"))", straight)),
            "x(pipe_exhaust_sound(header: \"auto\", muffler: \"glasspack\"))");

  PipeChoice all{.Header = "long_tube", .Muffler = "stock", .Crossover = "x", .Outlet = "side_dump",
                 .PipeLength = 42.5, .TailLength = 18, .Amount = 0.75};
  // The muffler is replaced in place and the six other fields follow in key order. Lengths are
  // written in inches with at least one decimal, so 18 becomes `18.0 * units.inch`, while the
  // amount has no unit.
  EXPECT_EQ(ok(ApplyPipeChoice("x(pipe_exhaust_sound(muffler: \"none\"))", all)),
            "x(pipe_exhaust_sound(muffler: \"stock\", crossover: \"x\", header: \"long_tube\", outlet: \"side_dump\", "
            "pipe_amount: 0.75, pipe_length: 42.5 * units.inch, tail_length: 18.0 * units.inch))");

  struct Crossover {
    std::string given, written;
  } crossovers[] = {{"none", "none"}, {"h", "h"}, {"x", "x"}, {"hx", "none"}, {"H", "none"}};
  // The match is exact and case-sensitive: "H" and "hx" are both written as "none".
  for (const auto& c : crossovers)
    EXPECT_EQ(ok(ApplyPipeChoice("p(pipe_exhaust_sound())", PipeChoice{.Crossover = c.given})),
              "p(pipe_exhaust_sound(crossover: \"" + c.written + "\"))");

  // Texts from a car file are quoted, so they cannot break out of the argument.
  EXPECT_EQ(ok(ApplyPipeChoice("p(pipe_exhaust_sound())", PipeChoice{.Header = "a\") evil(\""})),
            "p(pipe_exhaust_sound(header: \"a\\\") evil(\\\"\"))");
  // Nothing chosen: unchanged and never tokenized; negative numbers count as unset.
  EXPECT_EQ(ok(ApplyPipeChoice("\"open", PipeChoice{})), "\"open");
  // With both numbers unset nothing is left to write, so even text with an unclosed string comes
  // back as it is.
  EXPECT_EQ(ok(ApplyPipeChoice("\"open", PipeChoice{.PipeLength = -3, .Amount = -1})), "\"open");
  EXPECT_FALSE(ApplyPipeChoice("\"open", straight).has_value());
}

TEST(PipeSound, TrailingCommasNeverDouble) {
  const std::string text = std::string(lib) +
                           "node n {\n"
                           "  exhaust_system e(\n"
                           "    impulse_response: pipe_exhaust_sound(\n"
                           "      legacy: lib.default_0,\n"
                           "    ),\n"
                           "  )\n"
                           "}\n";
  PipeChoice all{.Header = "shorty", .Muffler = "straight", .Crossover = "h", .Outlet = "tailpipe",
                 .PipeLength = 40, .TailLength = 20, .Amount = 1.5};
  // The call already ends in a comma before its closing bracket. New arguments must go in ahead of
  // that comma, or an empty argument would appear between two commas.
  std::string out = ok(ApplyPipeChoice(text, all));
  EXPECT_EQ(out.find(",,"), std::string::npos) << out;
  EXPECT_EQ(out.find(", ,"), std::string::npos) << out;
  expectParses(out, "trailing comma");
  // By now each field is present, so the second run replaces values with equal ones and appends
  // nothing.
  EXPECT_EQ(ok(ApplyPipeChoice(out, all)), out);
}

TEST(PipeSound, ChoicesOnEveryLayoutOfEveryFixtureParse) {
  PipeChoice all{.Header = "long_tube", .Muffler = "turbo", .Crossover = "h", .Outlet = "tailpipe",
                 .PipeLength = 36, .TailLength = 24, .Amount = 1.2};
  // Each fixture is tried with its own exhaust first, then with each exhaust type's layout, since
  // ApplyExhaust writes new text that the pipe choice must be able to edit.
  for (const auto& name : fixtureEngines()) {
    const std::string src = ok(ConvertToPipes(fixture(name)));
    std::string direct = ok(ApplyPipeChoice(src, all));
    expectParses(direct, name);
    for (const auto& t : ExhaustTypes()) {
      auto layout = ApplyExhaust(src, t, {});
      ASSERT_TRUE(layout.has_value()) << layout.error().msg;
      std::string chosen = ok(ApplyPipeChoice(*layout, all));
      expectParses(chosen, name + " " + t.Key);
      // Taking the pipes off after a choice must leave no trace of the call, whichever layout
      // wrote it.
      std::string recorded = ok(UnwrapPipes(chosen));
      EXPECT_EQ(recorded.find("pipe_exhaust_sound"), std::string::npos);
      expectParses(recorded, name + " " + t.Key + " recorded");
    }
  }
}

TEST(PipeSound, ShippedEnginesConvertRoundTripAndTakeChoices) {
  auto engines = shippedEngines();
  // An empty folder is no failure: the test prints a note and passes, so a pass alone doesn't
  // prove that engines were checked.
  if (engines.empty()) {
    std::printf("note: no engine scripts under %s/engines yet; the fixtures stand in for them\n", VANTORY_SOURCE_DIR);
    return;
  }
  for (const auto& path : engines) {
    const std::string src = readFile(path);
    std::string piped = ok(ConvertToPipes(src));
    EXPECT_EQ(ok(ConvertToPipes(piped)), piped) << path;
    // An engine that already has pipe calls can't be compared with its source, because UnwrapPipes
    // removes those calls as well.
    if (src.find("pipe_exhaust_sound") == std::string::npos) {
      EXPECT_EQ(ok(UnwrapPipes(piped)), src) << path;
    }
    expectParses(ok(ApplyPipeChoice(piped, PipeChoice{.Muffler = "straight", .PipeLength = 30})), path.string());
  }
}
