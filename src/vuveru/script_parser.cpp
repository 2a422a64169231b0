/*
 * Parses an engine script by recursive descent, without evaluating it or building an expression
 * tree. The rules only move through the tokens and record calls, labels, inputs and nodes in the
 * Script as token ranges, which later give the byte spans to edit. parseScriptText runs the steps
 * in order: lex, parse to the end token, assign paths, build settings. The first error ends the
 * parse and carries the line of the current token.
 */
#include <fmt/format.h>

#include "parts/pipes.h"
#include "vuveru/script.h"
#include "vuveru/setting_discovery.h"

namespace vuveru {

namespace {

// Holds the position and the surroundings of the rule being parsed. node, parent and parentArg are
// copied into each recorded call, so a rule that changes them must put them back before it
// returns.
struct parser {
  explicit parser(Script& s) : sc(s) {}
  Script& sc;
  int64_t pos = 0;
  std::string node;              // current node name, empty at top level
  int64_t nodeIndex = -1;        // current NodeDef in NodeList
  int64_t parent = -1;           // call whose argument is being parsed
  std::string parentArg;
  int depth = 0;

  const token& cur() const { return sc.tok(pos); }
  // Looking past the end yields the end token, so the rules may peek without checking the length.
  const token& peek(int64_t k) const { return sc.tok(pos + k); }
  bool atEnd() const { return cur().kind == tokEnd; }

  std::unexpected<Error> errf(std::string msg) const {
    return fail(fmt::format("line {}: {}", cur().line, msg));
  }

  // Moves on only when the token matches, so on failure the message names the line of the
  // unexpected token.
  Result<void> expect(std::string_view text) {
    if (!cur().is(text)) return errf(fmt::format("expected {}, found {}", quote(text), quote(cur().s)));
    pos++;
    return {};
  }

  // Guards the recursive rules, so a hostile script cannot overflow the stack.
  struct nest {
    parser& p;
    explicit nest(parser& pp) : p(pp) { p.depth++; }
    ~nest() { p.depth--; }
  };
  // Call this after creating a nest guard, so the current level is counted. A nested call costs
  // two levels, one in expr and one in callArgs, and plain parentheses cost one; about 100 calls
  // inside each other reach the limit.
  Result<void> checkDepth() {
    if (depth > maxNesting) return errf("expression nested too deeply");
    return {};
  }

  // Handles what may stand only outside nodes, after taking off a leading public or private; the
  // rest goes to statement.
  Result<void> topLevel() {
    if (cur().is("module") && peek(1).is("{")) {
      pos++;
      return skipBraces();
    }
    bool isPublic = false;
    if (cur().is("public") || cur().is("private")) {
      isPublic = cur().s == "public";
      pos++;
    }
    if (cur().is("import")) {
      if (peek(1).kind != tokText) {
        // Steps onto the token after import so that the message reports that token's line.
        pos++;
        return errf("expected file name after import");
      }
      pos += 2;
      return {};
    }
    if (cur().is("node")) return nodeDef(isPublic);
    if (cur().is(";")) {
      pos++;
      return {};
    }
    // Only notes the call and consumes nothing; statement still parses and records it like other
    // calls.
    if (cur().kind == tokIdent && cur().s == "main" && peek(1).is("(") && peek(2).is(")")) sc.CallsMain = true;
    return statement();
  }

  Result<void> skipBraces() {
    // Starts at the opening brace, which raises the level to 1, and ends when the level is back to
    // 0. Braces inside quoted text do not count, because isPunct matches punctuation tokens only.
    int level = 0;
    for (;;) {
      const token& t = cur();
      if (t.kind == tokEnd) return errf("missing }");
      pos++;
      if (t.isPunct("{")) level++;
      if (t.isPunct("}") && --level == 0) return {};
    }
  }

  Result<void> nodeDef(bool isPublic) {
    pos++;
    if (cur().kind != tokIdent) return errf("expected node name");
    const token& name = cur();
    pos++;
    // Skips the arrow and the single token after it.
    if (cur().is("=>")) pos += 2;
    NodeDef nd;
    nd.Name = name.s;
    nd.Public = isPublic;
    nd.start = name.start;
    sc.NodeList.push_back(nd);
    int64_t index = int64_t(sc.NodeList.size()) - 1;
    sc.Nodes[nd.Name] = index;
    if (auto r = expect("{"); !r) return r;

    // Everything recorded in the body takes this node's name. The loop below leaves by break even
    // on an error, so that the old values are restored at the end.
    std::string savedNode = node;
    int64_t savedIndex = nodeIndex;
    node = nd.Name;
    nodeIndex = index;
    Result<void> out;
    for (;;) {
      if (cur().is("}")) {
        pos++;
        break;
      }
      if (atEnd()) {
        out = errf(fmt::format("node {} not closed", nd.Name));
        break;
      }
      if (auto r = statement(); !r) {
        out = r;
        break;
      }
    }
    node = savedNode;
    nodeIndex = savedIndex;
    return out;
  }

  // Looks the node up by index each time, since a pointer into NodeList could go stale when the
  // vector grows.
  NodeDef* curNode() { return nodeIndex >= 0 ? &sc.NodeList[nodeIndex] : nullptr; }

  void skipTypeAnnotation() {
    if (!cur().is("[")) return;
    while (!atEnd() && !cur().is("]")) pos++;
    if (!atEnd()) pos++;
  }

  Result<void> statement() {
    if (cur().isPunct(";")) {
      pos++;
      return {};
    }
    if (cur().is("input") || cur().is("output")) {
      bool isInput = cur().s == "input";
      pos++;
      if (cur().kind != tokIdent) return errf("expected name");
      std::string name = cur().s;
      pos++;
      skipTypeAnnotation();
      // Each input's name goes to its node, with or without a default. sc.Inputs below gets only
      // those with a default expression.
      if (isInput && curNode()) curNode()->Inputs.push_back(name);
      if (cur().is(":")) {
        pos++;
        int64_t start = pos;
        if (auto r = expr(); !r) return r;
        if (isInput) sc.Inputs.push_back(InputDef{name, node, start, pos});
      }
      if (cur().is(";")) pos++;
      return {};
    }
    if (cur().is("alias") && peek(1).is("output")) {
      // Steps over alias, output and the name that follows.
      pos += 3;
      skipTypeAnnotation();
      if (cur().is(":")) {
        pos++;
        // The node counts as having an engine if the identifier engine occurs anywhere in the
        // aliased expression, for example in "alias output out: engine(...)".
        int64_t start = pos;
        if (auto r = expr(); !r) return r;
        if (curNode())
          for (int64_t k = start; k < pos; k++)
            if (sc.tok(k).kind == tokIdent && sc.tok(k).s == "engine") curNode()->HasEngine = true;
      }
      if (cur().is(";")) pos++;
      return {};
    }
    // Must be tested before the declaration below, because "label x(" has the same shape of two
    // identifiers and a parenthesis. The recorded range leaves out the parentheses.
    if (cur().is("label") && peek(1).kind == tokIdent && peek(2).is("(")) {
      std::string name = peek(1).s;
      pos += 3;
      int64_t start = pos;
      if (auto r = expr(); !r) return r;
      int64_t end = pos;
      if (auto r = expect(")"); !r) return r;
      sc.Labels.push_back(Label{name, node, start, end});
      return {};
    }
    // Two identifiers in a row before "(" make a declaration, as in "engine e(...)"; a plain call
    // has just one.
    if (cur().kind == tokIdent && peek(1).kind == tokIdent && peek(2).is("(")) {
      const std::string type = cur().s;
      const std::string inst = peek(1).s;
      // Instances declared inside a node are left out here, since their names belong to that node.
      if (node.empty()) {
        sc.TopInsts[inst] = type;
        if (type == "impulse_response_library") sc.IRLibs.insert(inst);
      }
      if (type == "engine" && curNode()) curNode()->HasEngine = true;
      Call c;
      c.Callee = type;
      c.CalleeTok = pos;
      c.Inst = inst;
      c.Node = node;
      pos += 2;
      int64_t savedParent = parent;
      std::string savedArg = parentArg;
      // A declaration is the root of its own tree. Clearing the parent also makes the method calls
      // chained to it roots, with the instance name as their receiver.
      parent = -1;
      parentArg.clear();
      auto r = callArgs(std::move(c));
      if (r) r = postfix(inst);
      parent = savedParent;
      parentArg = savedArg;
      return r;
    }
    return expr();
  }

  bool isOperator(const token& t) const {
    return t.kind == tokPunct && (t.s == "+" || t.s == "-" || t.s == "*" || t.s == "/" || t.s == "%");
  }

  // Operators have no precedence here: "2 + 3 * 4" is read as a flat run of operands, because only
  // where the expression ends matters.
  Result<void> expr() {
    nest guard(*this);
    if (auto r = checkDepth(); !r) return r;
    if (auto r = unary(); !r) return r;
    while (isOperator(cur())) {
      pos++;
      if (auto r = unary(); !r) return r;
    }
    return {};
  }

  Result<void> unary() {
    while (cur().isPunct("-") || cur().isPunct("+") || cur().isPunct("!")) pos++;
    return primary();
  }

  Result<void> primary() {
    const token& t = cur();
    if (t.kind == tokIdent) {
      // The name starts a possible chain, so in "cam.add_lobe(x)" the method call gets the
      // receiver "cam". Chains after a number, a text or parentheses have an empty receiver.
      std::string name = t.s;
      if (peek(1).is("(")) {
        Call c;
        c.Callee = name;
        c.CalleeTok = pos;
        c.Node = node;
        c.Parent = parent;
        c.ParentArg = parentArg;
        pos++;
        if (auto r = callArgs(std::move(c)); !r) return r;
        return postfix(name);
      }
      pos++;
      return postfix(name);
    }
    if (t.kind == tokNumber || t.kind == tokText) {
      pos++;
      return postfix("");
    }
    if (t.kind == tokEnd) return errf("unexpected end of file");
    if (t.isPunct("(")) {
      pos++;
      if (auto r = expr(); !r) return r;
      if (auto r = expect(")"); !r) return r;
      return postfix("");
    }
    return errf(fmt::format("unexpected {}", quote(t.s)));
  }

  // A method chain: every call in it shares the receiver and the parent of the chain.
  Result<void> postfix(const std::string& receiver) {
    while (cur().is(".") && peek(1).kind == tokIdent) {
      // A member without parentheses is only stepped over and does not become the receiver: in
      // "a.b.c(x)" the callee is c and the receiver is still a.
      if (peek(2).is("(")) {
        Call c;
        c.Callee = peek(1).s;
        c.CalleeTok = pos + 1;
        c.Receiver = receiver;
        c.Method = true;
        c.Node = node;
        c.Parent = parent;
        c.ParentArg = parentArg;
        pos += 2;
        if (auto r = callArgs(std::move(c)); !r) return r;
      } else {
        pos += 2;
      }
    }
    return {};
  }

  // Parses the argument list at the current "(" and records the call before its arguments.
  Result<void> callArgs(Call c) {
    nest guard(*this);
    if (auto r = checkDepth(); !r) return r;
    c.Open = pos;
    if (auto r = expect("("); !r) return r;
    // The call is reached by index from here on, because calls nested in its arguments are
    // appended to the same vector and may move it. Recording it before its arguments also puts a
    // parent ahead of its children, which assignPaths relies on.
    int64_t me = int64_t(sc.Calls.size());
    std::string callee = c.Callee;
    sc.Calls.push_back(std::move(c));
    int64_t savedParent = parent;
    std::string savedArg = parentArg;
    Result<void> out;
    for (;;) {
      if (cur().is(")")) {
        sc.Calls[me].Close = pos;
        pos++;
        break;
      }
      Arg a;
      // Named arguments count as well, so in "f(a, x: b, c)" the last one has position 2 and is
      // called "#2".
      a.Pos = int64_t(sc.Calls[me].Args.size());
      if (cur().kind == tokIdent && peek(1).is(":")) {
        a.Name = cur().s;
        pos += 2;
      }
      a.Start = pos;
      // Calls met inside the value become children of this one. The old parent is put back before
      // the result is checked, so it is restored on failure too.
      parent = me;
      parentArg = a.Name.empty() ? fmt::format("#{}", a.Pos) : a.Name;
      out = expr();
      parent = savedParent;
      parentArg = savedArg;
      if (!out) break;
      a.End = pos;
      sc.Calls[me].Args.push_back(a);
      // Going back to the top after a comma also accepts a trailing one, as in "f(a,)".
      if (cur().is(",")) {
        pos++;
        continue;
      }
      // The top of the loop closes the call, so Close is set in one place.
      if (cur().is(")")) continue;
      out = errf(fmt::format("expected , or ) in call to {}, found {}", callee, quote(cur().s)));
      break;
    }
    return out;
  }
};

// Recorded exhausts are turned into pipe sound before parsing; a failed conversion
// leaves the text as read.
Result<std::string> convertRecordedExhausts(std::string_view text) { return parts::ConvertToPipes(text); }

}  // namespace

const NodeDef* Script::node(std::string_view name) const {
  auto it = Nodes.find(std::string(name));
  return it == Nodes.end() ? nullptr : &NodeList[it->second];
}

// The text includes any blanks and comments between the tokens. An empty or reversed range gives
// an empty view; the view points into Src and lives as long as the Script.
std::string_view Script::text(int64_t start, int64_t end) const {
  if (end <= start) return {};
  int64_t a = tok(start).start, b = tok(end - 1).end;
  if (b < a) return {};
  return std::string_view(Src).substr(size_t(a), size_t(b - a));
}

int64_t Script::byteEnd(int64_t tokEndIndex) const { return tokEndIndex > 0 ? tok(tokEndIndex - 1).end : 0; }

// Gives each call a unique, readable path. In node main, "engine e(starter: f(x))" yields "main:e"
// and "main:e/starter/f". Method calls are numbered per node, receiver and callee, so two calls of
// e.add_gear end in [0] and [1]. Any path that still repeats gets "~2", "~3" and so on. Numbers
// follow source order, so inserting an equal call earlier shifts the later ones.
void Script::assignPaths() {
  std::map<std::string, int64_t> methodCount;  // scope, receiver and callee -> calls met
  std::map<std::string, int64_t> pathCount;
  for (auto& c : Calls) {
    std::string scope = c.Node.empty() ? "_" : c.Node;
    std::string inst;
    if (!c.Inst.empty()) {
      inst = c.Inst;
    } else if (c.Method) {
      // A line end cannot occur in an identifier, so joined names cannot run together into the
      // same key.
      std::string key = scope + '\n' + c.Receiver + '\n' + c.Callee;
      inst = fmt::format("{}.{}[{}]", c.Receiver, c.Callee, methodCount[key]++);
    } else {
      inst = c.Callee;
    }
    // The parent stands earlier in Calls, so its path is already final, including any "~n".
    std::string path = c.Parent < 0 ? scope + ":" + inst : Calls[c.Parent].Path + "/" + c.ParentArg + "/" + inst;
    int64_t n = ++pathCount[path];
    c.Path = n == 1 ? path : fmt::format("{}~{}", path, n);
  }
}

Result<ScriptRef> parseScriptText(std::string_view text) {
  auto toks = lex(text);
  if (!toks) return std::unexpected(toks.error());
  // The Script is put on the heap before parsing, so its address stays the same once settings
  // refer to it.
  auto owned = std::make_shared<Script>();
  Script& sc = *owned;
  sc.Src = std::string(text);
  sc.toks = std::move(*toks);
  parser p(sc);
  // Each round must consume a token or fail, or this loop would not end.
  while (!p.atEnd())
    if (auto r = p.topLevel(); !r) return std::unexpected(r.error());
  sc.assignPaths();
  buildSettings(sc);
  return owned;
}

Result<ScriptRef> ParseScript(std::string_view text) {
  // After a successful conversion Src holds the converted text, and offsets refer to that rather
  // than to the text passed in. If the converted text then fails to parse, that error is returned
  // without trying the text as read.
  if (auto converted = convertRecordedExhausts(text)) return parseScriptText(*converted);
  return parseScriptText(text);
}

}  // namespace vuveru
