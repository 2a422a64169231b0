/*
 * Checks how script text becomes tokens and then a parsed Script, by comparing printed tokens,
 * exact error messages, call records and node records with expected values. Small texts go
 * straight to lex() or ParseScript(), while the larger fixture is read from disk and its call list
 * is compared with a golden file. The last test feeds damaged and random text through the same
 * entry point and checks only what must hold for any input: a parse ends in an end token and
 * orders its brackets, and a failure names a line.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "vuveru/script.h"

using namespace vuveru;

namespace {

// Binary mode keeps carriage returns, so byte offsets match the file on every platform. A file
// that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Prints each token as kind:text@start-endLline, with byte offsets and an exclusive end. In the
// cases below kind 0 is the end token, 1 a name, 2 a number, 3 a quoted text and 4 a symbol.
std::string describe(const std::vector<token>& toks) {
  std::string out;
  for (const auto& t : toks) out += fmt::format("{}:{}@{}-{}L{} ", int(t.kind), t.s, t.start, t.end, t.line);
  return out;
}

std::string parseError(std::string_view text) {
  auto r = ParseScript(text);
  return r ? std::string("ok") : r.error().msg;
}

}  // namespace

TEST(Lexer, TokensOfSmallTexts) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"", "0:@0-0L1 "},
      {"// only a comment", "0:@17-17L1 "},
      {"/* a\nb\nc */ x", "1:x@12-13L3 0:@13-13L3 "},
      {"/*/ still a comment */y", "1:y@22-23L1 0:@23-23L1 "},
      {"1e5 1e .5 1.2.3", "2:1e5@0-3L1 2:1@4-5L1 1:e@5-6L1 2:.5@7-9L1 2:1.2.3@10-15L1 0:@15-15L1 "},
      {"2E-3 4e+ x", "2:2E-3@0-4L1 2:4@5-6L1 1:e@6-7L1 4:+@7-8L1 1:x@9-10L1 0:@10-10L1 "},
      {"x.y", "1:x@0-1L1 4:.@1-2L1 1:y@2-3L1 0:@3-3L1 "},
      {"a=>b = c", "1:a@0-1L1 4:=>@1-3L1 1:b@3-4L1 4:=@5-6L1 1:c@7-8L1 0:@8-8L1 "},
      {"\"two\nlines\" z", "3:\"two\nlines\"@0-11L1 1:z@12-13L1 0:@13-13L1 "},
      {"\"esc \\\" q\"", "3:\"esc \\\" q\"@0-10L1 0:@10-10L1 "},
      {"a\r\n\tb // tail", "1:a@0-1L1 1:b@4-5L2 0:@13-13L2 "},
      {"_x9 / y", "1:_x9@0-3L1 4:/@4-5L1 1:y@6-7L1 0:@7-7L1 "},
      {"\xC3", "4:\xC3\x83@0-1L1 0:@1-1L1 "},
  };
  for (const auto& c : cases) {
    auto toks = lex(c.text);
    ASSERT_TRUE(toks) << c.text << ": " << toks.error().msg;
    EXPECT_EQ(describe(*toks), c.want) << c.text;
  }
}

// The error names the line where the comment or text opens, not the line where the input ends. In
// the last case the backslash is the final byte, so there is nothing left for it to escape.
TEST(Lexer, UnclosedCommentAndText) {
  EXPECT_EQ(lex("x\n/* open\n\n").error().msg, "line 2: comment not closed");
  EXPECT_EQ(lex("x\n\n\"open").error().msg, "line 3: text not closed");
  EXPECT_EQ(lex("\"ends in a backslash\\").error().msg, "line 1: text not closed");
}

// Each case gives "ok" or the full message, so rewording an error means updating this table. The
// word module opens a block only before a brace and is otherwise an ordinary name, a trailing
// comma is allowed in a call, and the end of the input is quoted as an empty token in "found"
// messages. Byte E9 is shown as a letter, but the control character 85 is shown as an escape.
TEST(Parser, AcceptsAndRefuses) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"", "ok"},
      {"// nothing\n/* at all */", "ok"},
      {"f(a: 1, b: 2,)", "ok"},
      {"f()", "ok"},
      {"f(1 2)", "line 1: expected , or ) in call to f, found \"2\""},
      {"f(a: 1\n b: 2)", "line 2: expected , or ) in call to f, found \"b\""},
      {"module {} x", "ok"},
      {"module { { }", "line 1: missing }"},
      {"module + 1", "ok"},
      {"import x", "line 1: expected file name after import"},
      {"node 5 {}", "line 1: expected node name"},
      {"node n {\n x(", "line 2: unexpected end of file"},
      {"node n {\n", "line 2: node n not closed"},
      {"node n { input 5 }", "line 1: expected name"},
      {"x = 1", "line 1: unexpected \"=\""},
      {"f(\n\n", "line 3: unexpected end of file"},
      {"label a(1 + 2", "line 1: expected \")\", found \"\""},
      {"\"two\nlines\" +", "line 1: unexpected end of file"},
      {"\"two\nlines\"\n=", "line 2: unexpected \"=\""},
      {"(1 + 2", "line 1: expected \")\", found \"\""},
      {"node n => m { }", "ok"},
      {"a.b.c(1).d", "ok"},
      {"- - ! + x", "ok"},
      {"x = \xE9", "line 1: unexpected \"=\""},
      {"f(\xE9)", "line 1: unexpected \"\xC3\xA9\""},
      {"f(\x85)", "line 1: unexpected \"\\u0085\""},
      {"input x [float : 3", "ok"},
      {"public import \"a.mr\" private node q {}", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseError(c.text), c.want) << c.text;
}

TEST(Parser, DeepNestingIsRefusedNotOverflowed) {
  // Each opening takes a different way into the expression parser: brackets, calls, a prefix
  // operator and method calls. All of them must count towards the same depth limit, or 100000
  // levels of recursion could exhaust the stack.
  for (std::string open : {"(", "f(", "-(", "a.b("}) {
    std::string text;
    for (int i = 0; i < 100000; i++) text += open;
    std::string err = parseError(text);
    EXPECT_EQ(err, "line 1: expression nested too deeply") << open;
  }
  // Nesting below the limit still parses.
  std::string ok;
  for (int i = 0; i < 50; i++) ok += "f(";
  ok += "1";
  for (int i = 0; i < 50; i++) ok += ")";
  EXPECT_EQ(parseError(ok), "ok");
}

TEST(Parser, ScriptRecords) {
  auto sc = ParseScript(readFile(VANTORY_FIXTURES "/calls.mr"));
  ASSERT_TRUE(sc) << sc.error().msg;
  const Script& s = **sc;
  EXPECT_TRUE(s.CallsMain);
  ASSERT_EQ(s.NodeList.size(), 3u);
  const NodeDef* heads = s.node("v8_heads");
  ASSERT_TRUE(heads);
  EXPECT_TRUE(heads->Public);
  EXPECT_FALSE(heads->HasEngine);
  EXPECT_EQ(heads->Inputs, (std::vector<std::string>{"intake_flow", "chamber_volume"}));
  // A node's start is the offset of its name, not of the node or public keyword before it.
  EXPECT_EQ(s.Src.substr(heads->start, 8), "v8_heads");
  const NodeDef* bb = s.node("big_block");
  ASSERT_TRUE(bb);
  EXPECT_FALSE(bb->Public);
  EXPECT_TRUE(bb->HasEngine);
  EXPECT_FALSE(s.node("head"));

  ASSERT_EQ(s.Labels.size(), 2u);
  EXPECT_EQ(s.Labels[1].Name, "bore");
  EXPECT_EQ(s.text(s.Labels[1].Start, s.Labels[1].End), "4.25 * units.inch");
  ASSERT_EQ(s.Inputs.size(), 3u);
  EXPECT_EQ(s.Inputs[1].Node, "v8_heads");
  EXPECT_EQ(s.text(s.Inputs[1].Start, s.Inputs[1].End), "90 * units.cc");
  EXPECT_EQ(s.text(s.Inputs[2].Start, s.Inputs[2].End), "6500 * units.rpm");
  EXPECT_EQ(s.TopInsts.at("units"), "units");
  EXPECT_EQ(s.TopInsts.at("constants"), "constants");
  EXPECT_EQ(s.TopInsts.count("engine"), 0u) << "instances inside nodes are not top level";
}

TEST(Parser, NodeDefinitionsWithTheSameName) {
  auto sc = ParseScript("node a { } node b { } node a { engine e() }");
  ASSERT_TRUE(sc);
  ASSERT_EQ((*sc)->NodeList.size(), 3u);
  // The name maps to the index of the last definition, here 2, while earlier ones stay in NodeList
  // with their own flags.
  EXPECT_EQ((*sc)->Nodes.at("a"), 2);
  EXPECT_TRUE((*sc)->node("a")->HasEngine);
  EXPECT_FALSE((*sc)->NodeList[0].HasEngine);
}

TEST(Parser, ImpulseResponseLibrariesAndEngineAlias) {
  auto sc = ParseScript(
      "impulse_response_library ir_lib()\n"
      "node x { alias output out: make(engine + 1); }\n"
      "node y { impulse_response_library inner() }\n");
  ASSERT_TRUE(sc) << sc.error().msg;
  // Only the library made at top level is collected; the one inside node y is left out.
  EXPECT_EQ((*sc)->IRLibs, (std::set<std::string>{"ir_lib"}));
  // Node x makes no engine call. The word engine inside its alias expression is enough to set the
  // flag.
  EXPECT_TRUE((*sc)->node("x")->HasEngine);
  EXPECT_FALSE((*sc)->node("y")->HasEngine);
}

// The call list of a fixture against a checked-in list.
TEST(Parser, CallPathsGolden) {
  auto sc = ParseScript(readFile(VANTORY_FIXTURES "/calls.mr"));
  ASSERT_TRUE(sc) << sc.error().msg;
  std::string got;
  for (const auto& c : (*sc)->Calls) {
    std::string args;
    // Start and End are printed as numbers, with the name in front only for named arguments:
    // "lift=4#7" against "4#7".
    for (const auto& a : c.Args) args += fmt::format("{}{}#{} ", a.Name.empty() ? "" : a.Name + "=", a.Start, a.End);
    got += fmt::format("{} | {} | {} | {} | {} | {} | {}\n", c.Path, c.Callee, c.Receiver, c.ParentArg, c.Open, c.Close,
                       args);
  }
  std::string want = readFile(VANTORY_FIXTURES "/calls.golden");
  if (got != want) {
    // The list is written only on a mismatch, so that it can be compared with the golden file or
    // replace it.
    std::ofstream(VANTORY_BUILD_DIR "/calls.got") << got;
    FAIL() << "call list differs from fixtures/calls.golden; this run's list is in the build folder as calls.got\n"
           << got;
  }
}

TEST(Parser, PathExamples) {
  auto sc = ParseScript(
      "node car {\n"
      "  gearbox.add_gear(2.5)\n"
      "  gearbox.add_gear(1.5)\n"
      "  f() f()\n"
      "  bank.add_cylinder(piston: piston(), rod: rod(x(1)))\n"
      "}\n"
      "main()");
  ASSERT_TRUE(sc) << sc.error().msg;
  std::vector<std::string> paths;
  for (const auto& c : (*sc)->Calls) paths.push_back(c.Path);
  // Calls are listed outer before inner, in source order. Method calls are numbered from [0] for
  // each receiver and method, while a repeated plain call gets ~2. A nested call adds the argument
  // and its own name to the parent's path, with #0 standing for an unnamed first argument, and
  // calls outside a node start with an underscore.
  EXPECT_EQ(paths, (std::vector<std::string>{"car:gearbox.add_gear[0]", "car:gearbox.add_gear[1]", "car:f", "car:f~2",
                                             "car:bank.add_cylinder[0]", "car:bank.add_cylinder[0]/piston/piston",
                                             "car:bank.add_cylinder[0]/rod/rod", "car:bank.add_cylinder[0]/rod/rod/#0/x",
                                             "_:main"}));
  EXPECT_TRUE((*sc)->CallsMain);
  EXPECT_EQ((*sc)->parentOf((*sc)->Calls[7])->Callee, "rod");
}

// Random and truncated texts never crash or hang the reader.
TEST(Parser, FuzzNeverCrashes) {
  std::string base = readFile(VANTORY_FIXTURES "/calls.mr");
  ASSERT_FALSE(base.empty());
  // A fixed seed makes every run try the same texts, so a failure can be repeated.
  std::mt19937_64 rng(20261219);
  const std::string alphabet = "(){}[]:;,.+-*/%!=>\"\\\n /*abcxyz019_e";
  int parsed = 0;
  for (int i = 0; i < 100000; i++) {
    std::string text;
    switch (i % 4) {
      // The added 1 lets the cut fall anywhere from the empty text to the whole fixture.
      case 0: text = base.substr(0, rng() % (base.size() + 1)); break;
      case 1: {
        text = base;
        // Any byte value may appear, including zero. The modulo needs a non-empty text, which the
        // assertion on base ensures.
        for (int k = 0; k < 4; k++) text[rng() % text.size()] = char(rng() % 256);
        break;
      }
      case 2: {
        size_t n = rng() % 64;
        for (size_t k = 0; k < n; k++) text += alphabet[rng() % alphabet.size()];
        break;
      }
      default: {
        size_t n = rng() % 32;
        for (size_t k = 0; k < n; k++) text += char(rng() % 256);
      }
    }
    auto r = ParseScript(text);
    if (r) {
      parsed++;
      const Script& s = **r;
      ASSERT_EQ(s.toks.back().kind, tokEnd);
      for (const auto& c : s.Calls) {
        // Open and Close index into toks, so a closing bracket must come after its opening one and
        // lie within the list.
        ASSERT_LT(c.Open, c.Close);
        ASSERT_LT(c.Close, int64_t(s.toks.size()));
      }
    } else {
      ASSERT_EQ(r.error().msg.rfind("line ", 0), 0u) << r.error().msg;
    }
  }
  // Without a minimum, the test would still pass if every text were refused and the checks on
  // parsed scripts never ran.
  EXPECT_GT(parsed, 1000);
}
