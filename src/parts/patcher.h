#pragma once
// The parts library's own view of a script: a tokenizer, a few finders that locate
// declarations, calls and arguments by token patterns, and byte-span edits applied
// in one pass. It never uses the engine script parser, so it can patch any text that
// tokenizes, whatever its grammar.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vuveru/error.h"

namespace parts {

using vuveru::Error;
using vuveru::fail;
template <class T>
using Result = vuveru::Result<T>;

enum tokKind : int { tokEnd = 0, tokIdent = 1, tokNumber = 2, tokText = 3, tokPunct = 4 };

struct token {
  tokKind kind = tokEnd;
  std::string s;  // quoted text keeps its quotes; empty for the end token
  int64_t start = 0;
  int64_t end = 0;

  bool is(std::string_view text) const { return (kind == tokIdent || kind == tokPunct) && s == text; }
  bool isPunct(std::string_view text) const { return kind == tokPunct && s == text; }
  bool isIdent() const { return kind == tokIdent; }
};

// One instance declaration TYPE NAME( ... ).
struct decl {
  std::string typ;
  std::string name;
  int64_t tStart = 0;  // token of the type
  int64_t tEnd = 0;    // token of the closing ")"
  int64_t start = 0;   // byte of the type
  int64_t end = 0;     // byte after the closing ")"
  int64_t open = 0;    // token of the "("
  std::string node;    // enclosing node, empty at top level
};

// One argument of a call.
struct arg {
  std::string name;       // empty for a positional argument
  int64_t nameStart = 0;  // byte of the name, or of the value when unnamed
  int64_t valStart = 0;
  int64_t valEnd = 0;
  int64_t tValStart = 0;
  int64_t tValEnd = 0;  // the "," or ")" that ends the value
  int64_t sepEnd = 0;   // byte after the following ",", else valEnd
};

struct cylinderCall {
  std::string bank;
  int64_t open = 0;  // token of the call's "("
  std::vector<arg> args;
  int64_t position = 0;  // among the cylinders of its bank
};

struct bankInfo {
  std::string name;
  int64_t index = 0;  // among the script's cylinder_bank declarations
  std::vector<cylinderCall> cylinders;
};

// Replace [start, end) by text; start == end inserts.
struct edit {
  int64_t start = 0;
  int64_t end = 0;
  std::string text;
};

// The comment lines that head the blocks this library writes; a later run finds its
// own block by them.
inline constexpr std::string_view exhaustMarker = "// parts: exhaust";
inline constexpr std::string_view inductionMarker = "// parts: induction ";
inline constexpr std::string_view nitrousMarker = "// parts: nitrous ";
inline constexpr std::string_view drivetrainMarker = "\n// Drivetrain added by the Tarvex garage";

// Names of what the library declares.
inline constexpr std::string_view irLibName = "px_ir_lib";
inline constexpr std::string_view exhaustParamsName = "px_es_params";
inline constexpr std::string_view exhaustSystemPrefix = "px_exhaust";  // numbered from 0

Result<std::vector<token>> lex(std::string_view src);

// A tokenized text. Lives for one operation: after its edits are applied the result
// must be tokenized again.
struct script {
  std::string src;
  std::vector<token> toks;            // the last one is the end token
  std::vector<int64_t> partner;       // closing bracket of each opening one, else -1

  const token& tok(int64_t i) const { return (i >= 0 && i < count()) ? toks[size_t(i)] : toks.back(); }
  int64_t count() const { return int64_t(toks.size()); }
  // Source text from the start of token a to the end of token b-1.
  std::string_view text(int64_t a, int64_t b) const;
  std::string_view bytes(int64_t start, int64_t end) const;

  int64_t matchParen(int64_t i) const;
  // Node name -> (token of its "{", token of the matching "}" or -1).
  std::map<std::string, std::pair<int64_t, int64_t>> nodeSpans() const;
  std::vector<decl> findDecls(const std::vector<std::string>& types) const;
  std::vector<arg> callArgs(int64_t open) const;
  Result<std::vector<bankInfo>> findBanks() const;
  std::string chainReceiver(int64_t dot) const;
};

Result<script> parseScript(std::string_view src);

// Applies all edits at once; every offset refers to the unedited text.
Result<std::string> applyEdits(std::string_view src, std::vector<edit> edits);

// Byte after the first line feed at or after pos; the length when there is none.
int64_t lineEnd(std::string_view src, int64_t pos);
// Byte where the line holding pos begins.
int64_t lineStart(std::string_view src, int64_t pos);
// The spaces and tabs that begin the line holding pos.
std::string indentOf(std::string_view src, int64_t pos);

// Numbers as the library writes them: at most four decimals, always at least one.
std::string f(double x);

// A text in double quotes with backslash escapes, safe to write into a script.
std::string quote(std::string_view s);

// An edit that appends text as a new last argument of the call whose arguments are
// args and whose ")" is token close.
edit appendArgument(const script& sc, int64_t close, const std::vector<arg>& args, std::string text);

}  // namespace parts
