// Broken scripts and imports: each gives its message, first line short and complete,
// and nothing crashes, hangs or leaks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "script/load.h"

namespace fs = std::filesystem;

namespace {

// The fixture scripts are shared by the tests, so they are only read from here; the mutation test
// copies them before it edits anything.
const std::string kScripts = std::string(VANTORY_FIXTURES) + "/scripts";

// A scratch tree: root/lib and root/eng are the search folders, root/eng/engine.mr the script.
struct Tree {
  // The tree is owned by this object: created in the constructor and removed with everything in it
  // by the destructor, so no path from it may be used after that.
  fs::path root;
  // The process id keeps test processes running at the same time apart, and the counter keeps
  // trees within one process apart. A folder left by an earlier process with the same id is
  // cleared first, since a stale file there could satisfy an import that a test expects to fail.
  Tree() {
    static std::atomic<int> counter{0};
    root = fs::temp_directory_path() /
           ("pistara_script_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(root);
    fs::create_directories(root / "lib");
    fs::create_directories(root / "eng");
  }
  // The error_code overload reports a failed removal without throwing, as an exception leaving a
  // destructor would end the whole test run. Symbolic links are removed as links and not followed,
  // which matters for the link in the tests below that points back at the root itself.
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Makes the folders a path needs, so a case can name "lib/sub/a.mr" directly, and replaces a
  // file that is already there. Binary mode keeps the bytes as given, such as the lone \xff of one
  // case. The temporary stream closes at the end of its statement, so the text is on disk before a
  // load follows.
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary) << text;
  }
  // The order of the two search folders is part of what is tested: lib comes before eng, so a name
  // found in both must resolve to lib.
  std::expected<pistara::EngineDescription, std::string> load(const std::string& script = "eng/engine.mr") const {
    return pistara::loadEngine((root / script).string(), {(root / "lib").string(), (root / "eng").string()});
  }
};

// A message without a line break comes back whole: find then gives npos, and substr takes that as
// "to the end".
std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// One broken script: its name for failure output, the files to write by path relative to the
// tree's root, and the message expected.
struct Case {
  const char* what;
  std::map<std::string, std::string> files;
  const char* want;  // the message's first line
};

std::string lines(int n) { return std::string(size_t(n), '\n'); }

TEST(ScriptErrors, EachBrokenScriptGivesItsMessage) {
  const std::vector<Case> cases = {
      {"unknown node", {{"eng/engine.mr", lines(11) + "cylindr_bank b(bore: 1)\n"}},
       "engine.mr line 12: unknown node 'cylindr_bank'"},
      {"unknown argument",
       {{"eng/engine.mr", "units u()\n\ncylinder_bank b(\n  bor: 4 * u.inch,\n  deck_height: 9 * u.inch)\n"}},
       "engine.mr line 4: cylinder_bank: unknown argument 'bor'"},
      {"missing argument", {{"eng/engine.mr", "cylinder_bank b(bore: 4 * units.inch)\n"}},
       "engine.mr line 1: cylinder_bank: missing argument 'deck_height'"},
      {"wrong unit", {{"eng/engine.mr", "cylinder_bank b(bore: 4 * units.deg, deck_height: 9)\n"}},
       "engine.mr line 1: cylinder_bank: 'bore' must be a length, not an angle"},
      {"wrong kind", {{"eng/engine.mr", "engine e(fuel: 3)\n"}}, "engine.mr line 1: engine: 'fuel' must be a fuel, not a number"},
      {"wrong object", {{"eng/engine.mr", "engine e(fuel: piston(compression_height: 1))\n"}},
       "engine.mr line 1: engine: 'fuel' must be a fuel, not a piston"},
      {"text for a number", {{"eng/engine.mr", "crankshaft c(throw: \"two\")\n"}},
       "engine.mr line 1: crankshaft: 'throw' must be a length, not text"},
      {"unknown choice", {{"eng/engine.mr", "pipe_exhaust_sound(header: \"longtube\")\n"}},
       "engine.mr line 1: pipe_exhaust_sound: unknown header \"longtube\""},
      {"argument twice", {{"eng/engine.mr", "rod_journal j(angle: 0, angle: 1)\n"}},
       "engine.mr line 1: rod_journal: argument 'angle' given twice"},
      {"too many arguments", {{"eng/engine.mr", "label x(k_carb(1, 2))\n"}}, "engine.mr line 1: k_carb: too many arguments"},
      {"unknown method", {{"eng/engine.mr", "function f()\nf.add_sampel(1, 2)\n"}},
       "engine.mr line 2: function has no method 'add_sampel'"},
      {"method argument", {{"eng/engine.mr", "function f()\nf.add_sample(1)\n"}},
       "engine.mr line 2: function.add_sample: missing argument 'y'"},
      {"not a whole number", {{"eng/engine.mr", "cam_lobe l(duration_at_50_thou: 200 * units.deg, lift: 1, steps: 1.5)\n"}},
       "engine.mr line 1: cam_lobe: 'steps' must be a whole number, not a number"},
      {"unknown name", {{"eng/engine.mr", "label x(bore * 2)\n"}}, "engine.mr line 1: unknown name 'bore'"},
      {"unknown unit", {{"eng/engine.mr", "units u()\nlabel x(3 * u.furlong)\n"}}, "engine.mr line 2: unknown unit 'furlong'"},
      {"unknown recording", {{"eng/engine.mr", "impulse_response_library ir()\nlabel x(ir.loud_one)\n"}},
       "engine.mr line 2: unknown recording 'loud_one'"},
      {"adding unlike units", {{"eng/engine.mr", "label x(1 * units.inch + 2 * units.deg)\n"}},
       "engine.mr line 1: cannot add a length and an angle"},
      {"division by zero", {{"eng/engine.mr", "label x(1 / (2 - 2))\n"}}, "engine.mr line 1: division by zero"},
      {"text in arithmetic", {{"eng/engine.mr", "label x(\"a\" * 2)\n"}}, "engine.mr line 1: cannot use '*' on text and a number"},
      {"comma missing", {{"eng/engine.mr", "engine e(name: \"x\" starter_torque: 1)\n"}},
       "engine.mr line 1: expected , or ) in call to engine, found \"starter_torque\""},
      {"text not closed", {{"eng/engine.mr", "\nlabel x(\"abc)\n"}}, "engine.mr line 2: text not closed"},
      {"comment not closed", {{"eng/engine.mr", "/* no end\n"}}, "engine.mr line 1: comment not closed"},
      {"node not closed", {{"eng/engine.mr", "node n {\n  label x(1)\n"}}, "engine.mr line 3: node n not closed"},
      {"stray punctuation", {{"eng/engine.mr", "label x(1 + )\n"}}, "engine.mr line 1: unexpected \")\""},
      {"byte above 127", {{"eng/engine.mr", "label x(\xff)\n"}}, "engine.mr line 1: unexpected \"\xc3\xbf\""},
      {"unknown node input", {{"eng/engine.mr", "node n { input x: 1 }\n\nn(y: 2)\n"}}, "engine.mr line 3: n: unknown input 'y'"},
      {"missing node input", {{"eng/engine.mr", "node n { input x }\nn()\n"}}, "engine.mr line 2: n: missing input 'x'"},
      {"output never set", {{"eng/engine.mr", "node n {\n output y\n}\nn()\n"}}, "engine.mr line 1: n: output 'y' is never set"},
      {"no output of that name", {{"eng/engine.mr", "node n { output y: 1 }\nn n1()\nlabel z(n1.w)\n"}},
       "engine.mr line 3: node n has no output 'w'"},
      {"recursion", {{"eng/engine.mr", "node r { r() }\nr()\n"}}, "engine.mr line 1: node r calls itself too deep"},
      {"nesting", {{"eng/engine.mr", "label x(" + std::string(500, '(') + "1" + std::string(500, ')') + ")\n"}},
       "engine.mr line 1: nesting too deep"},
      {"no engine", {{"eng/engine.mr", "units u()\n"}}, "engine.mr: no engine"},
      {"engine without a crankshaft", {{"eng/engine.mr", "\nset_engine(engine())\n"}},
       "engine.mr line 2: engine has no crankshaft"},
      {"set_engine of a number", {{"eng/engine.mr", "set_engine(4)\n"}},
       "engine.mr line 1: set_engine: 'engine' must be an engine, not a number"},
      // Imports: confined to the search folders.
      {"absolute import", {{"eng/engine.mr", "import \"/etc/passwd\"\n"}},
       "engine.mr line 1: import \"/etc/passwd\" is not a relative path"},
      {"climbing import", {{"eng/engine.mr", "import \"../x.mr\"\n"}, {"x.mr", "units u()\n"}},
       "engine.mr line 1: import \"../x.mr\" leaves the script folders"},
      {"climbing in the middle", {{"eng/engine.mr", "import \"sub/../../x.mr\"\n"}, {"x.mr", "units u()\n"}},
       "engine.mr line 1: import \"sub/../../x.mr\" leaves the script folders"},
      {"missing import", {{"eng/engine.mr", "\nimport \"nope.mr\"\n"}}, "engine.mr line 2: cannot find import \"nope.mr\""},
      {"import of a folder", {{"eng/engine.mr", "import \"sub\"\n"}, {"lib/sub/a.mr", ""}},
       "engine.mr line 1: import \"sub\" is not a file"},
      {"import without a name", {{"eng/engine.mr", "import engine\n"}}, "engine.mr line 1: expected file name after import"},
      {"error inside an import", {{"eng/engine.mr", "import \"bad.mr\"\n"}, {"lib/bad.mr", "units u()\noops(1)\n"}},
       "bad.mr line 2: unknown node 'oops'"},
      {"parse error inside an import", {{"eng/engine.mr", "import \"bad.mr\"\n"}, {"lib/bad.mr", "label x(1 +)\n"}},
       "bad.mr line 1: unexpected \")\""},
      {"private node of an import", {{"eng/engine.mr", "import \"lib.mr\"\nhidden()\n"}, {"lib/lib.mr", "private node hidden { }\n"}},
       "engine.mr line 2: unknown node 'hidden'"},
  };
  for (const Case& c : cases) {
    // A fresh tree for each case, so no file of one can be found by the imports of the next.
    Tree t;
    for (const auto& [path, text] : c.files) t.write(path, text);
    auto d = t.load();
    // Must stop the test here, because error() may not be read from a result that holds an engine.
    // The comparison after it is an EXPECT, so one wrong message does not hide the cases that
    // follow.
    ASSERT_FALSE(d.has_value()) << c.what;
    EXPECT_EQ(firstLine(d.error()), c.want) << c.what << "\nfull message: " << d.error();
  }
}

// Neither refused import contains "..", so a check of the written path alone would let both
// through; only where the path leads after links are resolved shows that it leaves.
TEST(ScriptErrors, SymlinkOutOfTheFolderIsRefused) {
  Tree t;
  t.write("outside.mr", "units u()\n");
  fs::create_symlink(t.root / "outside.mr", t.root / "lib" / "link.mr");
  // Here the link is a folder in the middle of the path, and the file at its end is an ordinary
  // one.
  fs::create_symlink(t.root, t.root / "lib" / "up");
  t.write("eng/engine.mr", "import \"link.mr\"\n");
  auto d = t.load();
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(firstLine(d.error()), "engine.mr line 1: import \"link.mr\" leaves the script folders");
  t.write("eng/engine.mr", "import \"up/outside.mr\"\n");
  d = t.load();
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(firstLine(d.error()), "engine.mr line 1: import \"up/outside.mr\" leaves the script folders");
  // A link that stays inside its folder is fine.
  t.write("lib/real.mr", "node from_real { }\n");
  fs::create_symlink(t.root / "lib" / "real.mr", t.root / "lib" / "alias.mr");
  t.write("eng/engine.mr", "import \"alias.mr\"\nfrom_real()\nset_engine(4)\n");
  d = t.load();
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(firstLine(d.error()), "engine.mr line 3: set_engine: 'engine' must be an engine, not a number");
}

// The imports form a circle, shared to other and back, and the script asks for shared twice; the
// load has to end all the same.
TEST(ScriptErrors, ImportsAreSearchedInOrderAndRunOnce) {
  Tree t;
  // The same name in both folders: the first folder wins. Both files import each other.
  t.write("lib/shared.mr", "import \"other.mr\"\nnode which { output n: 1 }\n");
  t.write("eng/shared.mr", "node which { output n: 2 }\n");
  t.write("lib/other.mr", "import \"shared.mr\"\nnode other { output n: 3 }\n");
  t.write("eng/engine.mr",
          "import \"shared.mr\"\nimport \"other.mr\"\nimport \"shared.mr\"\n"
          "which w()\nlabel x(1 / (w.n - 1))\n");
  auto d = t.load();
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(firstLine(d.error()), "engine.mr line 5: division by zero");  // w.n was 1: lib/shared.mr
}

TEST(ScriptErrors, ErrorInsideANodeTracesTheCalls) {
  Tree t;
  t.write("lib/parts.mr", "node inner {\n  cylinder_bank b(bore: 1)\n}\nnode outer { inner() }\n");
  t.write("eng/engine.mr", "import \"parts.mr\"\n\nouter()\n");
  auto d = t.load();
  ASSERT_FALSE(d.has_value());
  // The whole message is compared here, not just its first line. The calls are listed from the
  // innermost outwards, each with the file and line where the call stands, not where the node is
  // declared.
  EXPECT_EQ(d.error(),
            "parts.mr line 2: cylinder_bank: missing argument 'deck_height'\n"
            "  in node inner called at parts.mr line 4\n"
            "  in node outer called at engine.mr line 3");
}

TEST(ScriptErrors, RunawayScriptsEndWithAnError) {
  Tree t;
  // Every level calls the one below twice: 2^40 calls unless the work is bounded.
  std::string s = "node n0 { label x(1) }\n";
  // The nesting is only some 40 calls deep, so this is about the amount of work and not about
  // depth.
  for (int i = 1; i <= 40; i++) s += "node n" + std::to_string(i) + " { n" + std::to_string(i - 1) + "() n" + std::to_string(i - 1) + "() }\n";
  s += "n40()\n";
  t.write("eng/engine.mr", s);
  auto d = t.load();
  ASSERT_FALSE(d.has_value());
  // Only the two ends of the message are checked, since the line reached when the work runs out
  // depends on how the work is counted.
  EXPECT_TRUE(firstLine(d.error()).starts_with("engine.mr line ")) << d.error();
  EXPECT_TRUE(firstLine(d.error()).ends_with(": the script does too much work")) << d.error();
  // Text that doubles at every level stops too.
  std::string g = "node t0 { input s  output o: s + s }\n";
  // Each node applies the one before it twice, so the number of doublings itself doubles: t1 turns
  // "ab" into 8 characters, t2 into 32, t3 into 512. The length limit has to act long before t40
  // is worked through.
  for (int i = 1; i <= 40; i++) g += "node t" + std::to_string(i) + " { input s  output o: t" + std::to_string(i - 1) + "(t" + std::to_string(i - 1) + "(s).o).o }\n";
  g += "t40(\"ab\")\n";
  t.write("eng/engine.mr", g);
  d = t.load();
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(firstLine(d.error()), "engine.mr line 1: text too long");
}

// The counterpart of the limits above: length alone is no fault. 500 nested brackets are refused
// as too deep, but a chain of 20,000 calls and a sum of 50,000 terms stay on one level and must
// load within the work allowed.
TEST(ScriptErrors, LongChainsAndSumsLoad) {
  Tree t;
  std::string s = "function f()\nf";
  for (int i = 0; i < 20000; i++) s += "\n .add_sample(" + std::to_string(i) + ", 1)";
  s += "\nlabel sum(0";
  for (int i = 0; i < 50000; i++) s += " + 1";
  s += ")\nset_engine(sum)\n";
  t.write("eng/engine.mr", s);
  auto d = t.load();
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(firstLine(d.error()), "engine.mr line 20004: set_engine: 'engine' must be an engine, not a number");
}

// Builder errors, made by breaking one line of a working engine.
TEST(ScriptErrors, BrokenEnginesNameTheCylinderOrPart) {
  // One edit to one fixture file: the first occurrence of from is replaced by to, and an empty to
  // deletes it. want is a part of the first line, not all of it.
  struct Mutation {
    const char* file;
    const char* from;
    const char* to;
    const char* want;
  };
  // Where a call is dropped from a chain, from takes in its indent and line break, so the calls
  // around it still join up. Values are moved just past a rule: a lift of 40 thou is 0.040 inch,
  // under the 0.050 needed, and a spark at 400 degrees misses the top dead centre at 405.
  const std::vector<Mutation> cases = {
      {"engines/big_block.mr", "        .connect_wire(wires.wire2)\n", "", "cylinder 5: its ignition wire is not connected"},
      {"engines/big_block.mr", "input compression_height: 1.645", "input compression_height: 2.2",
       "cylinder 1: the piston hits the head"},
      {"engines/big_block.mr", "        .add_rod_journal(rj4)\n", "", "cylinder 4: its rod journal is not on the engine's crankshaft"},
      {"engines/big_block.mr", "    right.set_cylinder_head(heads)\n", "", "cylinder_bank right has no cylinder head"},
      {"engines/big_block.mr", "        .add_ignition_module(ignition)\n", "", "engine has no ignition module"},
      {"engines/parts/bbc.mr", "carburetor_cfm: cfm,", "", "intake carb: give intake_flow_rate or carburetor_cfm"},
      {"engines/parts/bbc.mr", "lift: 500 * units.thou", "lift: 40 * units.thou", "cam_lobe: lift must be above 0.050 inch"},
      {"engines/big_block.mr", "        .connect_wire(wires.wire2)\n", "        .connect_wire(wires.wire2)\n        .connect_wire(wires.wire1)\n",
       "ignition_module: a wire is connected twice"},
      {"engines/big_block.mr", ".connect_wire(wires.wire4)\n        .connect_wire(wires.wire3)", ".connect_wire(wires.wire3)\n        .connect_wire(wires.wire4)",
       "ignition_module: the firing order does not fit in two turns of the crankshaft"},
      {"engines/flat_plane_v8.mr", "405 * units.deg", "400 * units.deg",
       "cylinder 5 fires at 400.0 degrees, but it is at top dead centre at 45.0 and 405.0"},
      {"engines/flat_plane_v8.mr", "connect_wire(w.wire3, 495 * units.deg)", "connect_wire(w.wire3)",
       "ignition_module: give every wire an angle, or none"},
  };
  for (const Mutation& m : cases) {
    Tree t;
    // The whole folder is copied, because the engines import other files beside the edited one.
    fs::copy(kScripts, t.root / "s", fs::copy_options::recursive);
    fs::path file = t.root / "s" / m.file;
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = text.find(m.from);
    // If a fixture is reworded, its mutation fails here by name; otherwise replace would throw on
    // npos.
    ASSERT_NE(at, std::string::npos) << m.from;
    text.replace(at, std::strlen(m.from), m.to);
    // The text was read in full above, so truncating the file that the input stream still has open
    // loses nothing.
    std::ofstream(file, std::ios::trunc) << text;
    // A part file is not an engine to load by itself, so a change in parts/bbc.mr is tested
    // through big_block.mr, the engine for every file without "flat" in its name.
    std::string engine = std::string(m.file).find("flat") != std::string::npos ? "flat_plane_v8.mr" : "big_block.mr";
    auto d = pistara::loadEngine((t.root / "s" / "engines" / engine).string(),
                                 {(t.root / "s" / "lib").string(), (t.root / "s" / "engines").string()});
    ASSERT_FALSE(d.has_value()) << m.want;
    std::string first = firstLine(d.error());
    // Matching a part leaves the file and line open, as an edit may move them; the check after it
    // still demands that some script line is named.
    EXPECT_NE(first.find(m.want), std::string::npos) << first;
    EXPECT_NE(first.find(".mr line "), std::string::npos) << first;
  }
}

}  // namespace
