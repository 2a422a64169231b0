#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vuveru/error.h"
#include "vuveru/script_lexer.h"

namespace vuveru {

struct Setting;

// One argument of a call; Start and End are token indices of its value expression.
struct Arg {
  std::string Name;  // empty for a positional argument
  int64_t Pos = 0;
  int64_t Start = 0;
  int64_t End = 0;
};

// A call, method call or instance declaration.
struct Call {
  std::string Callee;
  int64_t CalleeTok = 0;
  std::string Inst;      // instance name of a declaration
  std::string Receiver;  // identifier that begins a method chain
  bool Method = false;
  std::string Node;       // enclosing node, empty at top level
  int64_t Parent = -1;    // index into Script::Calls, -1 without a parent
  std::string ParentArg;  // the parent's argument name, or "#k" for a positional one
  std::vector<Arg> Args;
  int64_t Open = 0;
  int64_t Close = 0;
  std::string Path;
};

struct Label {
  std::string Name;
  std::string Node;
  int64_t Start = 0;
  int64_t End = 0;
};

struct InputDef {
  std::string Name;
  std::string Node;
  int64_t Start = 0;
  int64_t End = 0;
};

struct NodeDef {
  std::string Name;
  bool Public = false;
  std::vector<std::string> Inputs;
  bool HasEngine = false;
  int64_t start = 0;  // byte offset of the node's name
};

// A parsed engine script. Every byte offset refers to Src; every edit of a car's
// script is a byte-span replacement located through these records.
struct Script {
  std::string Src;
  std::vector<token> toks;
  std::vector<Call> Calls;  // in the order their argument lists open
  std::vector<Label> Labels;
  std::vector<InputDef> Inputs;
  std::map<std::string, int64_t> Nodes;  // name -> index into NodeList; a later definition wins
  std::vector<NodeDef> NodeList;
  std::set<std::string> IRLibs;
  std::map<std::string, std::string> TopInsts;  // instance name -> type name
  bool CallsMain = false;

  // Filled by setting discovery.
  std::vector<std::shared_ptr<Setting>> Settings;
  std::map<std::string, std::shared_ptr<Setting>> byID;
  std::shared_ptr<Setting> camDecl;
  std::shared_ptr<Setting> camPart;
  std::string camInst;

  const token& tok(int64_t i) const { return (i >= 0 && i < int64_t(toks.size())) ? toks[i] : toks.back(); }
  const Call* parentOf(const Call& c) const { return c.Parent >= 0 ? &Calls[c.Parent] : nullptr; }
  const NodeDef* node(std::string_view name) const;
  // Source text of the token range [start, end): from the first token's start to the last one's end.
  std::string_view text(int64_t start, int64_t end) const;
  int64_t byteStart(int64_t tokIndex) const { return tok(tokIndex).start; }
  int64_t byteEnd(int64_t tokEndIndex) const;  // end byte of the token before tokEndIndex

  void assignPaths();

  Script() = default;
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;
};

// Reads an engine script: converts recorded exhausts to pipe sound first (when that
// fails, the text as read is parsed), parses, assigns paths and discovers settings.
// A Script never changes after it is read, and its settings point back at it, so it
// is shared rather than copied.
using ScriptRef = std::shared_ptr<const Script>;
Result<ScriptRef> ParseScript(std::string_view text);
Result<ScriptRef> parseScriptText(std::string_view text);

// The deepest nesting of parentheses and calls the parser follows.
inline constexpr int maxNesting = 200;

}  // namespace vuveru
