/*
 * Checks the script patcher from the bottom up: text becomes tokens, the finders turn tokens into
 * node spans, declarations, call arguments and cylinder banks, and edits then rewrite the text.
 * Two kinds of position run side by side. Finders such as matchParen return token indexes, while
 * token starts, argument bounds and edits are byte offsets into the source, so an expected number
 * must be read as one or the other. Byte ranges exclude their end. Most finder tests get their
 * script from mustParse and use findTok to spare counting token indexes by hand.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "parts/patcher.h"

using namespace parts;

namespace {

// Writes each token as kind:text@start-end plus a space, so the expected strings must end in a
// space too. In `a==b` the second token gives `4:==@1-3 `.
std::string describe(const std::vector<token>& toks) {
  std::string out;
  for (const auto& t : toks) out += fmt::format("{}:{}@{}-{} ", int(t.kind), t.s, t.start, t.end);
  return out;
}

// Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
// After a failed parse the test goes on with an empty script.
script mustParse(std::string_view text) {
  auto sc = parseScript(text);
  EXPECT_TRUE(sc.has_value()) << (sc ? "" : sc.error().msg);
  return sc ? std::move(*sc) : script{};
}

// nth counts from zero, and it is lowered only on a matching token because && skips the right side
// otherwise. Quoted tokens keep their quotes, so looking for "(" doesn't hit the text "\"(\"".
int64_t findTok(const script& sc, std::string_view text, int nth = 0) {
  for (int64_t i = 0; i < sc.count(); i++)
    if (sc.tok(i).s == text && nth-- == 0) return i;
  return -1;
}

}  // namespace

TEST(PartsLexer, TokensDifferFromTheScriptReaderOnlyWhereMeant) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"", "0:@0-0 "},
      {"a==b", "1:a@0-1 4:==@1-3 1:b@3-4 0:@4-4 "},
      {"x=>y", "1:x@0-1 4:=>@1-3 1:y@3-4 0:@4-4 "},
      {"a = b", "1:a@0-1 4:=@2-3 1:b@4-5 0:@5-5 "},
      {"1e+5x", "2:1e+5@0-4 1:x@4-5 0:@5-5 "},
      {"1e 2e+", "2:1e@0-2 2:2e+@3-6 0:@6-6 "},
      {"3east", "2:3e@0-2 1:ast@2-5 0:@5-5 "},
      {"1.2.3 .5 x.y", "2:1.2.3@0-5 2:.5@6-8 1:x@9-10 4:.@10-11 1:y@11-12 0:@12-12 "},
      {"1-2", "2:1@0-1 4:-@1-2 2:2@2-3 0:@3-3 "},
      {"f(\"a(b\\\"\") // c\n/* d\n*/g", "1:f@0-1 4:(@1-2 3:\"a(b\\\"\"@2-9 4:)@9-10 1:g@23-24 0:@24-24 "},
      {"/*/ x */y", "1:y@8-9 0:@9-9 "},
  };
  for (const auto& c : cases) {
    auto toks = lex(c.text);
    ASSERT_TRUE(toks.has_value()) << c.text;
    EXPECT_EQ(describe(*toks), c.want) << c.text;
  }
}

TEST(PartsLexer, UnclosedCommentAndTextNameTheirByte) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"a = 1; /* never closed", "comment not closed at byte 7"},
      {"name: \"open", "string not closed at byte 6"},
      {"x \"ends in a backslash\\\"", "string not closed at byte 2"},
  };
  // The byte named is where the comment or string opens, not where the text runs out: `a = 1; ` is
  // seven bytes long, hence byte 7. parseScript must pass the lexer's message on unchanged.
  for (const auto& c : cases) {
    auto toks = lex(c.text);
    ASSERT_FALSE(toks.has_value()) << c.text;
    EXPECT_EQ(toks.error().msg, c.want);
    auto sc = parseScript(c.text);
    ASSERT_FALSE(sc.has_value());
    EXPECT_EQ(sc.error().msg, c.want);
  }
}

TEST(PartsFinders, MatchParenCountsOnlyPunctuationOfItsKind) {
  script sc = mustParse("f(a, (b)");
  // The tokens are f ( a , ( b ), so the one closing bracket, token 6, belongs to the inner
  // bracket at 4 and the outer one at 1 has no partner.
  EXPECT_EQ(sc.matchParen(1), -1);
  EXPECT_EQ(sc.matchParen(4), 6);

  sc = mustParse("g(\"(\", [1, {2}], (3))");
  // The last token is the end marker, which puts the final bracket at count() - 2. The "(" inside
  // quotes is a string token and doesn't upset the count.
  EXPECT_EQ(sc.matchParen(1), sc.count() - 2);
  EXPECT_EQ(sc.matchParen(findTok(sc, "[")), findTok(sc, "]"));
  EXPECT_EQ(sc.matchParen(findTok(sc, "{")), findTok(sc, "}"));
  EXPECT_EQ(sc.matchParen(0), -1);  // no bracket
  EXPECT_EQ(sc.matchParen(999), -1);
}

TEST(PartsFinders, NodeSpansAndDeclarationsWithTheirNodes) {
  script sc = mustParse(
      "units units()\n"
      "node a { exhaust_system e0(x: 1) b.exhaust_system(2) }\n"
      "public node b => c { q: exhaust_system e1() }\n"
      "node exhaust_system(3)\n"
      "node b { exhaust_system e2(y: (1)) exhaust_system e3( \n");
  // Spans hold the token indexes of the two braces, with -1 for a closing brace that isn't there.
  // Five uses of `node` give three names, since b is defined twice.
  auto spans = sc.nodeSpans();
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans["a"].first, findTok(sc, "{"));
  EXPECT_EQ(spans["a"].second, findTok(sc, "}"));
  EXPECT_EQ(spans["b"].first, findTok(sc, "{", 2));  // the later node of one name wins
  EXPECT_EQ(spans["b"].second, -1);
  // "node NAME" takes the next brace wherever it is.
  EXPECT_EQ(spans["exhaust_system"].first, findTok(sc, "{", 2));
  // Results follow the order of the script, not of the type list, so units comes first. Left out
  // are the call after a dot, e1 after `q:`, the `node exhaust_system(3)` line and e3, whose
  // bracket never closes.
  auto decls = sc.findDecls({"exhaust_system", "units"});
  ASSERT_EQ(decls.size(), 3u);
  EXPECT_EQ(decls[0].typ, "units");
  EXPECT_EQ(decls[0].node, "");
  EXPECT_EQ(decls[0].start, 0);
  EXPECT_EQ(decls[0].end, 13);
  EXPECT_EQ(decls[1].name, "e0");
  EXPECT_EQ(decls[1].node, "a");
  EXPECT_EQ(sc.bytes(decls[1].start, decls[1].end), "exhaust_system e0(x: 1)");
  EXPECT_EQ(sc.tok(decls[1].open).s, "(");
  EXPECT_EQ(sc.tok(decls[1].tEnd).s, ")");
  EXPECT_EQ(decls[2].name, "e2");
  EXPECT_EQ(decls[2].node, "");  // an unclosed node holds nothing
}

TEST(PartsFinders, CallArgumentsWithNamesSpansAndSeparators) {
  std::string text = "f(a: 1, g(2, 3), [4, 5],)";
  script sc = mustParse(text);
  // callArgs takes the token index of the opening bracket. Commas inside nested brackets don't
  // split, so `g(2, 3)` and `[4, 5]` stay whole and the trailing comma adds no fourth argument.
  auto args = sc.callArgs(1);
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0].name, "a");
  EXPECT_EQ(args[0].nameStart, 2);
  EXPECT_EQ(sc.bytes(args[0].valStart, args[0].valEnd), "1");
  // sepEnd lies one past the comma: `1` is byte 5, the comma byte 6, so 7. Without a comma it
  // equals valEnd, as the `k(x)` case below shows.
  EXPECT_EQ(args[0].sepEnd, 7);
  EXPECT_EQ(args[1].name, "");
  EXPECT_EQ(args[1].nameStart, args[1].valStart);
  EXPECT_EQ(sc.bytes(args[1].valStart, args[1].valEnd), "g(2, 3)");
  EXPECT_EQ(sc.text(args[1].tValStart, args[1].tValEnd), "g(2, 3)");
  // tValEnd is exclusive, so it indexes the comma after the value.
  EXPECT_EQ(sc.tok(args[1].tValEnd).s, ",");
  EXPECT_EQ(args[1].sepEnd, 16);
  EXPECT_EQ(sc.bytes(args[2].valStart, args[2].valEnd), "[4, 5]");
  EXPECT_EQ(args[2].sepEnd, int64_t(text.size()) - 1);  // after the trailing comma

  sc = mustParse("h() k(x)");
  EXPECT_TRUE(sc.callArgs(1).empty());
  args = sc.callArgs(4);
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0].sepEnd, args[0].valEnd);
  EXPECT_TRUE(mustParse("f(a, b").callArgs(1).empty());  // unclosed
}

TEST(PartsFinders, BanksAndTheReceiversOfTheirCylinders) {
  script sc = mustParse(
      "cylinder_bank b0(a: 1).add_cylinder(n: 0).add_cylinder(n: 1)\n"
      "cylinder_bank b1(a: 2)\n"
      "b1.add_cylinder(n: 2)\n"
      "b0\n  .add_cylinder(n: f(3))\n  .add_cylinder(n: 4)\n");
  // A cylinder may be chained to the declaration, added in a later statement or split over lines.
  // Positions count within one bank, so the b1 call in between doesn't advance b0, and `f(3)`
  // lands at position 2.
  auto banks = sc.findBanks();
  ASSERT_TRUE(banks.has_value()) << banks.error().msg;
  ASSERT_EQ(banks->size(), 2u);
  const auto& b0 = (*banks)[0];
  EXPECT_EQ(b0.name, "b0");
  EXPECT_EQ(b0.index, 0);
  ASSERT_EQ(b0.cylinders.size(), 4u);
  for (int64_t k = 0; k < 4; k++) {
    EXPECT_EQ(b0.cylinders[k].bank, "b0");
    EXPECT_EQ(b0.cylinders[k].position, k);
    EXPECT_EQ(sc.tok(b0.cylinders[k].open).s, "(");
  }
  EXPECT_EQ(sc.bytes(b0.cylinders[2].args[0].valStart, b0.cylinders[2].args[0].valEnd), "f(3)");
  ASSERT_EQ((*banks)[1].cylinders.size(), 1u);
  EXPECT_EQ((*banks)[1].index, 1);

  struct Case {
    std::string text, err;
  } bad[] = {
      {"engine e()\n", "no cylinder_bank found in script"},
      {"cylinder_bank b0()\nb9.add_cylinder()\n", "add_cylinder on unknown bank \"b9\""},
      {"cylinder_bank b0()\n(b0).add_cylinder()\n", "add_cylinder on unknown bank \"\""},
      {"cylinder_bank b0()\n\"b0\".add_cylinder()\n", "add_cylinder on unknown bank \"\""},
  };
  // Each text parses, so the error comes from findBanks. A receiver that isn't a plain name, such
  // as `(b0)` or a quoted string, is reported as an empty name.
  for (const auto& c : bad) {
    auto r = mustParse(c.text).findBanks();
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().msg, c.err);
  }
}

TEST(PartsFinders, ChainReceiverFollowsCallsBackToTheirStart) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"b0.add_cylinder()", "b0"},
      {"b0.x(1).y((2)).add_cylinder()", "b0"},
      {"make(1).add_cylinder()", "make"},
      {"(a).add_cylinder()", ""},
      {"\"s\".add_cylinder()", ""},
      {"x).add_cylinder()", ""},
  };
  for (const auto& c : cases) {
    script sc = mustParse(c.text);
    // The index passed is that of the dot before add_cylinder. Earlier calls in the chain are
    // stepped over with their arguments, and a closing bracket without an opener gives an empty
    // receiver.
    EXPECT_EQ(sc.chainReceiver(findTok(sc, "add_cylinder") - 1), c.want) << c.text;
  }
}

TEST(PartsEdits, AppliedFromOneTextWithOverlapsRefused) {
  struct Case {
    std::vector<edit> edits;
    std::string want;  // or the error
  } cases[] = {
      {{}, "0123456789"},
      {{{2, 4, "ab"}, {0, 1, "X"}}, "X1ab456789"},
      {{{3, 3, "a"}, {3, 3, "b"}}, "012ab3456789"},  // both insertions at one offset
      {{{3, 5, "R"}, {3, 3, "i"}}, "012iR56789"},    // an insertion lands before a replacement
      {{{2, 4, "A"}, {4, 6, "B"}}, "01AB6789"},      // end exactly where the next begins
      {{{10, 10, "!"}}, "0123456789!"},
      {{{2, 5, "A"}, {4, 6, "B"}}, "overlapping edits at byte 4"},
      {{{4, 6, "B"}, {2, 5, "A"}}, "overlapping edits at byte 4"},
      {{{2, 12, ""}}, "edit outside the text at byte 2"},
  };
  for (const auto& c : cases) {
    // Offsets refer to the text before any edit, whatever the order of the list: putting X at 0-1
    // doesn't shift the edit at 2-4. An overlap is reported at the start of the later edit, 4 for
    // 2-5 against 4-6, in either order.
    auto r = applyEdits("0123456789", c.edits);
    EXPECT_EQ(r ? *r : r.error().msg, c.want);
  }
}

TEST(PartsEdits, LineHelpers) {
  std::string text = "ab\n  \tcd\nef";
  // lineEnd returns the offset after the newline, also when it starts on the newline itself (byte
  // 2 gives 3). A last line without a newline ends at the text's length.
  EXPECT_EQ(lineEnd(text, 0), 3);
  EXPECT_EQ(lineEnd(text, 2), 3);
  EXPECT_EQ(lineEnd(text, 3), 9);
  EXPECT_EQ(lineEnd(text, 9), int64_t(text.size()));
  EXPECT_EQ(lineStart(text, 7), 3);
  EXPECT_EQ(lineStart(text, 3), 3);
  EXPECT_EQ(indentOf(text, 7), "  \t");
  EXPECT_EQ(indentOf(text, 10), "");
}

TEST(PartsNumbers, AtMostFourDecimalsAtLeastOne) {
  struct Case {
    double x;
    std::string want;
  } cases[] = {
      {2, "2.0"},       {1.5, "1.5"},       {0.125, "0.125"}, {0.00001, "0.0"}, {-0.00001, "-0.0"},
      {100, "100.0"},   {0, "0.0"},         {4.20703, "4.207"}, {4.553664, "4.5537"}, {-3.25, "-3.25"},
      {1e6, "1000000.0"}, {0.85 * 3, "2.55"}, {0.99996, "1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(f(c.x), c.want) << c.x;
}

TEST(PartsNumbers, QuotedTextEscapes) {
  EXPECT_EQ(quote("long_tube"), "\"long_tube\"");
  // Keep \x01 last in the input literal: a hex escape takes in all hex digits that follow it.
  EXPECT_EQ(quote("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\x01\"");
}
