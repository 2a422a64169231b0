/*
 * Turns script text into a syntax tree by recursive descent. parseFile lexes the whole text, then
 * topLevel walks the tokens and hands node bodies and loose lines to statement, which reaches
 * expressions through expr, term, unary, primary and postfix, from loosest to tightest binding.
 * The methods share one cursor, pos, and one recursion count, depth. Expressions land in a single
 * flat vector and refer to each other by index. The first error is thrown as a ParseError and
 * leaves parseFile as text with its line number.
 */
#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "script/ast.h"
#include "vuveru/error.h"
#include "vuveru/script_lexer.h"

namespace pistara::script {

namespace {

using vuveru::tokEnd;
using vuveru::tokIdent;
using vuveru::tokNumber;
using vuveru::tokPunct;
using vuveru::tokText;
using vuveru::token;

// Bounds the recursion so that deep input ends in an error and not in a stack overflow. A
// bracketed expression uses two levels, one in primary and one in expr, so 49 nested brackets
// still pass.
constexpr int kMaxNesting = 100;

struct ParseError {
  std::string msg;
};

// Drops the first and last characters, the quotes; quoted must not be empty, or substr throws. An
// unknown escape yields the character after the backslash, and a lone backslash at the end is
// kept.
std::string unescape(std::string_view quoted) {
  std::string out;
  std::string_view s = quoted.substr(1, quoted.size() >= 2 ? quoted.size() - 2 : 0);
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += c; break;
    }
  }
  return out;
}

struct Parser {
  const std::vector<token>& toks;
  ParsedFile& out;
  size_t pos = 0;
  int depth = 0;

  // Reading past the end gives the last token, so lookahead needs no bounds check; toks must not
  // be empty.
  const token& at(size_t k) const { return k < toks.size() ? toks[k] : toks.back(); }
  const token& cur() const { return at(pos); }
  const token& next(size_t n = 1) const { return at(pos + n); }

  [[noreturn]] void fail(const std::string& msg) const {
    throw ParseError{fmt::format("line {}: {}", cur().line, msg)};
  }

  void expect(std::string_view p) {
    if (!cur().isPunct(p)) fail(fmt::format("expected {}, found {}", vuveru::quote(p), vuveru::quote(cur().s)));
    pos++;
  }

  struct Nest {
    Parser& p;
    explicit Nest(Parser& parser) : p(parser) {
      // A throw here skips the destructor and leaves depth raised, which does not matter because
      // the parse ends.
      if (++p.depth > kMaxNesting) p.fail("nesting too deep");
    }
    ~Nest() { p.depth--; }
  };

  // Callers keep the index and not a reference, so it stays valid if exprs grows.
  int add(Expr e) {
    out.exprs.push_back(std::move(e));
    return int(out.exprs.size() - 1);
  }

  void skipTypeAnnotation() {
    if (!cur().isPunct("[")) return;
    while (cur().kind != tokEnd && !cur().isPunct("]")) pos++;
    if (cur().isPunct("]")) pos++;
  }

  std::vector<CallArg> callArgs(const std::string& callee) {
    Nest n(*this);
    expect("(");
    std::vector<CallArg> args;
    while (true) {
      if (cur().isPunct(")")) {
        pos++;
        return args;
      }
      CallArg a;
      a.line = int(cur().line);
      // A name followed by a colon makes a named argument; without one the argument is positional.
      if (cur().kind == tokIdent && next().isPunct(":")) {
        a.name = cur().s;
        pos += 2;
      }
      a.expr = expr();
      args.push_back(std::move(a));
      // A comma right before the closing bracket is accepted, since the loop tests for the bracket
      // first.
      if (cur().isPunct(",")) {
        pos++;
      } else if (!cur().isPunct(")")) {
        fail(fmt::format("expected , or ) in call to {}, found {}", callee, vuveru::quote(cur().s)));
      }
    }
  }

  // Each step wraps the one before as its receiver: a.b(1).c becomes Member c on Method b on Name
  // a.
  int postfix(int receiver) {
    while (cur().isPunct(".") && next().kind == tokIdent) {
      Expr e;
      e.line = int(next().line);
      e.text = next().s;
      e.a = receiver;
      pos += 2;
      if (cur().isPunct("(")) {
        e.kind = Expr::Method;
        e.args = callArgs(e.text);
      } else {
        e.kind = Expr::Member;
      }
      receiver = add(std::move(e));
    }
    return receiver;
  }

  int primary() {
    const token& t = cur();
    Expr e;
    e.line = int(t.line);
    if (t.kind == tokIdent) {
      e.text = t.s;
      pos++;
      if (cur().isPunct("(")) {
        e.kind = Expr::Call;
        e.args = callArgs(e.text);
      } else {
        e.kind = Expr::Name;
      }
      return postfix(add(std::move(e)));
    }
    if (t.kind == tokNumber) {
      double v = 0;
      auto [p, ec] = std::from_chars(t.s.data(), t.s.data() + t.s.size(), v);
      // The whole token must be used up, so trailing characters are an error, as is a value too
      // large for a double.
      if (ec != std::errc() || p != t.s.data() + t.s.size() || !std::isfinite(v))
        fail(fmt::format("bad number {}", vuveru::quote(t.s)));
      e.kind = Expr::Number;
      e.number = v;
      pos++;
      return postfix(add(std::move(e)));
    }
    if (t.kind == tokText) {
      e.kind = Expr::Text;
      e.text = unescape(t.s);
      pos++;
      return postfix(add(std::move(e)));
    }
    if (t.isPunct("(")) {
      Nest n(*this);
      pos++;
      int inner = expr();
      expect(")");
      return postfix(inner);
    }
    if (t.kind == tokEnd) fail("unexpected end of file");
    fail(fmt::format("unexpected {}", vuveru::quote(t.s)));
  }

  // Calls itself for its operand, so signs stack up; member access binds tighter, and -a.b negates
  // a.b.
  int unary() {
    const token& t = cur();
    if (t.isPunct("-") || t.isPunct("+") || t.isPunct("!")) {
      Nest n(*this);
      Expr e;
      e.kind = Expr::Unary;
      e.op = t.s[0];
      e.line = int(t.line);
      pos++;
      e.a = unary();
      return add(std::move(e));
    }
    return primary();
  }

  // Loops with left as the running result, so 8 / 4 / 2 becomes (8 / 4) / 2; expr does the same
  // for sums.
  int term() {
    int left = unary();
    while (cur().isPunct("*") || cur().isPunct("/") || cur().isPunct("%")) {
      Expr e;
      e.kind = Expr::Binary;
      e.op = cur().s[0];
      e.line = int(cur().line);
      pos++;
      e.a = left;
      e.b = unary();
      left = add(std::move(e));
    }
    return left;
  }

  int expr() {
    Nest n(*this);
    int left = term();
    while (cur().isPunct("+") || cur().isPunct("-")) {
      Expr e;
      e.kind = Expr::Binary;
      e.op = cur().s[0];
      e.line = int(cur().line);
      pos++;
      e.a = left;
      e.b = term();
      left = add(std::move(e));
    }
    return left;
  }

  // One statement into body; false when the token was only a separator.
  void statement(std::vector<Stmt>& body, NodeDef* node) {
    const token& t = cur();
    Stmt s;
    s.line = int(t.line);
    if (t.isPunct(";")) {
      pos++;
      return;
    }
    if (t.is("input") || t.is("output")) {
      bool isInput = t.s == "input";
      pos++;
      if (cur().kind != tokIdent) fail("expected name");
      s.kind = isInput ? Stmt::Input : Stmt::Output;
      s.name = cur().s;
      pos++;
      skipTypeAnnotation();
      if (isInput && node) node->inputs.push_back(s.name);
      if (cur().isPunct(":")) {
        pos++;
        s.expr = expr();
      }
      if (cur().isPunct(";")) pos++;
      body.push_back(std::move(s));
      return;
    }
    if (t.is("alias") && next().is("output")) {
      pos += 2;
      s.kind = Stmt::Alias;
      s.name = cur().s;
      pos++;
      skipTypeAnnotation();
      if (cur().isPunct(":")) {
        pos++;
        s.expr = expr();
      }
      if (cur().isPunct(";")) pos++;
      body.push_back(std::move(s));
      return;
    }
    if (t.is("label") && next().kind == tokIdent && next(2).isPunct("(")) {
      s.kind = Stmt::Label;
      s.name = next().s;
      pos += 3;
      s.expr = expr();
      expect(")");
      body.push_back(std::move(s));
      return;
    }
    // The label test must come before this one, since label x( has the same shape as a
    // declaration.
    if (t.kind == tokIdent && next().kind == tokIdent && next(2).isPunct("(")) {
      s.kind = Stmt::Declare;
      s.type = t.s;
      s.name = next().s;
      pos += 2;
      Expr call;
      call.kind = Expr::Call;
      call.text = s.type;
      call.line = s.line;
      call.args = callArgs(s.type);
      s.expr = add(std::move(call));
      // Calls chained on a declaration go into chain, rooted at the new name: crankshaft
      // c(...).add_rod_journal(j) creates c in expr and calls the method on c in chain.
      if (cur().isPunct(".") && next().kind == tokIdent) {
        Expr self;
        self.kind = Expr::Name;
        self.text = s.name;
        self.line = int(cur().line);
        s.chain = postfix(add(std::move(self)));
      }
      body.push_back(std::move(s));
      return;
    }
    s.kind = Stmt::Eval;
    s.expr = expr();
    body.push_back(std::move(s));
  }

  void nodeDef(bool isPrivate) {
    int line = int(cur().line);
    pos++;  // node
    if (cur().kind != tokIdent) fail("expected node name");
    auto def = std::make_unique<NodeDef>();
    def->name = cur().s;
    def->isPrivate = isPrivate;
    def->line = line;
    pos++;
    // Steps over the arrow and the one token after it.
    if (cur().isPunct("=>")) pos += 2;
    expect("{");
    while (!cur().isPunct("}")) {
      if (cur().kind == tokEnd) fail(fmt::format("node {} not closed", def->name));
      statement(def->body, def.get());
    }
    pos++;
    // Must precede the move, which leaves def null. For a repeated name byName points at the later
    // node while nodes keeps both.
    out.byName[def->name] = def.get();
    out.nodes.push_back(std::move(def));
  }

  void topLevel() {
    bool isPrivate = false;
    while (cur().kind != tokEnd) {
      const token& t = cur();
      // Skips the block by counting braces, so nested pairs inside it are passed over too.
      if (t.is("module") && next().isPunct("{")) {
        pos++;
        int level = 0;
        do {
          if (cur().kind == tokEnd) fail("missing }");
          if (cur().isPunct("{")) level++;
          if (cur().isPunct("}")) level--;
          pos++;
        } while (level > 0);
        continue;
      }
      // Holds until the next import, node or statement clears it; only nodeDef reads it.
      if (t.is("public") || t.is("private")) {
        isPrivate = t.s == "private";
        pos++;
        continue;
      }
      if (t.is("import")) {
        Stmt s;
        s.kind = Stmt::Import;
        s.line = int(t.line);
        pos++;
        if (cur().kind != tokText) fail("expected file name after import");
        s.name = unescape(cur().s);
        pos++;
        out.top.push_back(std::move(s));
        isPrivate = false;
        continue;
      }
      if (t.is("node")) {
        nodeDef(isPrivate);
        isPrivate = false;
        continue;
      }
      isPrivate = false;
      statement(out.top, nullptr);
    }
  }
};

}  // namespace

// On an error the half-built file is dropped. toks must outlive p, which holds a reference to it.
std::expected<ParsedFile, std::string> parseFile(std::string_view src) {
  auto toks = vuveru::lex(src);
  if (!toks) return std::unexpected(toks.error().msg);
  ParsedFile file;
  file.exprs.reserve(toks->size());  // about one expression a token at most; no moves while parsing
  Parser p{*toks, file};
  try {
    p.topLevel();
  } catch (const ParseError& e) {
    return std::unexpected(e.msg);
  }
  return file;
}

}  // namespace pistara::script
