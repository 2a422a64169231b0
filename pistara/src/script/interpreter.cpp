/*
 * Evaluates a parsed script by walking its tree, leaving behind objects and the method calls
 * recorded on them. run loads the main file and executes its top-level statements; from there
 * exec, eval and call drive each other, call choosing between a script node (runNode) and a
 * built-in (builtin). Values point to objects and node instances, and contexts to files, so these
 * live in deques that only grow, which keeps their addresses fixed. Step and depth counters span
 * the whole load, and failures leave as ScriptError.
 */
#include "script/interpreter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <unordered_set>

#include "vuveru/error.h"

namespace pistara::script {

namespace fs = std::filesystem;

namespace {

constexpr double kCfm = 0.028316846592 / 60.0;

std::string q(std::string_view s) { return vuveru::quote(s); }

// Matches whole words of a space-separated list: in "function cam_lobe" the word "cam" is not
// found, "cam_lobe" is. An empty list holds nothing.
bool hasWord(std::string_view words, std::string_view w) {
  size_t i = 0;
  while (i < words.size()) {
    size_t j = words.find(' ', i);
    if (j == std::string_view::npos) j = words.size();
    if (words.substr(i, j - i) == w) return true;
    i = j + 1;
  }
  return false;
}

// Without a space find gives npos, and substr then takes the whole list.
std::string firstWord(std::string_view words) { return std::string(words.substr(0, words.find(' '))); }

std::string withArticle(const std::string& word) {
  bool vowel = !word.empty() && std::string_view("aeiou").find(word[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + word;
}

std::string kindName(const Value& v) {
  switch (v.kind) {
    case Value::None: return "nothing";
    case Value::Number: return v.dim.plain() ? "a number" : describeDim(v.dim);
    case Value::Text: return "text";
    case Value::Flag: return "true or false";
    case Value::Obj: return withArticle(v.obj->type->name);
    case Value::Node: return fmt::format("node {}", v.node->def->name);
    case Value::Recording: return "a recording";
  }
  return "a value";
}

// A path that ends in a slash has an empty file name; the full path then stands in, so messages
// still name something.
std::string baseName(const std::string& path) {
  std::string b = fs::path(path).filename().string();
  return b.empty() ? path : b;
}

// Returns false on failure, with tooBig telling an oversized file from an unreadable one. The
// regular-file test keeps out pipes and devices, which could block or never end.
bool readFile(const std::string& path, size_t limit, std::string& out, bool& tooBig) {
  tooBig = false;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  auto size = fs::file_size(path, ec);
  if (ec) return false;
  if (size > limit) {
    tooBig = true;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  // The file may have grown between the size query and the read, so the limit is tested again on
  // what was read.
  if (out.size() > limit) {
    tooBig = true;
    return false;
  }
  return true;
}

// Compares text, so both paths must be canonical. The slash test stops a sibling with the same
// prefix: for folder "/lib/es", "/lib/es/a" is inside, but "/lib/es2/a" has '2' at index 7. The
// root already ends in a slash and needs its own case.
bool inside(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

void raise(const Where& at, const std::string& msg) {
  if (at.file == nullptr) throw ScriptError{msg};
  throw ScriptError{fmt::format("{} line {}: {}", *at.file, at.line, msg)};
}

// Null means either an unknown name or an argument that was not given. The pointer leads into the
// record's own slots.
const Value* Record::arg(std::string_view name) const {
  int i = spec->argIndex(name);
  if (i < 0 || !args[size_t(i)]) return nullptr;
  return &*args[size_t(i)];
}

// A default from the spec is not filled in here, unlike in member, so callers see what was
// actually bound.
const Value* Object::arg(std::string_view name) const {
  int i = type->argIndex(name);
  if (i < 0 || !args[size_t(i)]) return nullptr;
  return &*args[size_t(i)];
}

// A node without an alias is returned as it is. The guard ends the walk after 1000 links, and the
// result may then still be a node. The reference can be v itself, so v must outlive it.
const Value& unwrap(const Value& v) {
  const Value* p = &v;
  for (int guard = 0; p->kind == Value::Node && p->node->alias && guard < 1000; guard++) p = &*p->node->alias;
  return *p;
}

Object* Interpreter::newObject(const TypeSpec* type, Where at) {
  Object& o = objects_.emplace_back();
  o.type = type;
  // Slot i belongs to type->args[i]; arg, member and bindArgs all index by that pairing.
  o.args.resize(type->args.size());
  o.at = at;
  return &o;
}

// The depth limits alone do not bound the work: calls that double at each level make over a
// million calls after 20 levels. The count is not reset during a load.
void Interpreter::step(Where at) {
  if (++steps_ > kMaxSteps) raise(at, "the script does too much work");
}

// ---------------------------------------------------------------- files and imports

FileUnit* Interpreter::loadFile(const std::string& path, const std::string& base) {
  FileUnit& f = files_.emplace_back();
  f.path = path;
  f.base = base;
  // Registered before its own imports run, so files that import each other find this entry instead
  // of loading again without end.
  byPath_[path] = &f;
  std::string src;
  bool tooBig = false;
  if (!readFile(path, kMaxFileBytes, src, tooBig))
    throw ScriptError{fmt::format("{}: {}", base, tooBig ? "file too large" : "cannot be read")};
  auto parsed = parseFile(src);
  if (!parsed) throw ScriptError{fmt::format("{} {}", base, parsed.error())};
  f.parsed = std::move(*parsed);
  // Expression indexes and top-level names belong to one file, so a node reached through an import
  // must be led back to its owner before it runs.
  for (const auto& n : f.parsed.nodes) nodeOwner_[n.get()] = &f;
  return &f;
}

// Vets the name as text first, then takes the first folder that has it. Once a folder has the
// name, a bad match is an error and later folders are not tried.
std::string Interpreter::resolveFile(const std::string& name, Where at, const char* what) {
  if (name.empty() || name.find('\0') != std::string::npos) raise(at, fmt::format("{} {} is not a file name", what, q(name)));
  // Joining an absolute path to a folder would discard the folder, so such names are refused
  // before the search.
  if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
    raise(at, fmt::format("{} {} is not a relative path", what, q(name)));
  size_t i = 0;
  while (i <= name.size()) {
    size_t j = name.find_first_of("/\\", i);
    if (j == std::string::npos) j = name.size();
    // Tests whole segments between either kind of slash: "a/../b" is refused at its second
    // segment, while "a..b/c" passes.
    if (name.compare(i, j - i, "..") == 0 && j - i == 2) raise(at, fmt::format("{} {} leaves the script folders", what, q(name)));
    i = j + 1;
  }
  for (const std::string& folder : folders) {
    std::error_code ec;
    fs::path cand = fs::path(folder) / name;
    if (!fs::exists(cand, ec)) continue;
    fs::path real = fs::canonical(cand, ec);
    if (ec) continue;
    // A link inside a folder may not lead out of it.
    if (!inside(real.string(), folder)) raise(at, fmt::format("{} {} leaves the script folders", what, q(name)));
    if (!fs::is_regular_file(real, ec)) raise(at, fmt::format("{} {} is not a file", what, q(name)));
    return real.string();
  }
  raise(at, fmt::format("cannot find {} {}", what, q(name)));
}

// Runs with the file's top scope and no node, so inputs here need a value and outputs merely set a
// variable.
void Interpreter::runTop(FileUnit* f) {
  Ctx ctx{f, &f->top, nullptr};
  for (const Stmt& s : f->parsed.top) {
    if (s.kind == Stmt::Import) {
      Where at{&f->base, s.line};
      std::string path = resolveFile(s.name, at, "import");
      auto it = byPath_.find(path);
      FileUnit* imp = nullptr;
      // The hit can be a file still in the middle of its own run, as in an import cycle; its nodes
      // are known already, its variables only up to that point.
      if (it != byPath_.end()) {
        imp = it->second;  // each file runs once per load
      } else {
        if (importDepth_ >= kMaxImportDepth) raise(at, "imports nest too deep");
        imp = loadFile(path, baseName(path));
        importDepth_++;
        runTop(imp);
        importDepth_--;
      }
      if (imp != f && std::find(f->imports.begin(), f->imports.end(), imp) == f->imports.end()) f->imports.push_back(imp);
      // A new import can make visible a name that was cached as not found, here or in a file that
      // imports this one, so every cache is dropped.
      for (FileUnit& g : files_) g.nodeCache.clear();
      continue;
    }
    exec(s, ctx, nullptr, nullptr);
  }
}

void Interpreter::run(const std::string& scriptPath) {
  // resolveFile compares canonical text against these folders, so they are resolved once up front.
  // A folder that cannot be resolved turns empty and is removed.
  for (auto& folder : folders) {
    std::error_code ec;
    fs::path c = fs::canonical(folder, ec);
    folder = ec ? std::string() : c.string();
  }
  std::erase(folders, std::string());
  std::error_code ec;
  fs::path canon = fs::canonical(scriptPath, ec);
  // If resolving fails, the path is kept as given and loadFile reports the error.
  std::string path = ec ? scriptPath : canon.string();
  mainFile = loadFile(path, baseName(scriptPath));
  runTop(mainFile);
  // An engine file whose main node nobody called still runs on its own.
  if (engine == nullptr && !mainRan_) {
    auto it = mainFile->parsed.byName.find("main");
    if (it != mainFile->parsed.byName.end()) {
      // Stands in for a written call without arguments, so the inputs of main must all have
      // defaults. Errors point to the line of the node itself.
      Expr e;
      e.kind = Expr::Call;
      e.text = "main";
      e.line = it->second->line;
      Ctx ctx{mainFile, &mainFile->top, nullptr};
      runNode(it->second, mainFile, e, ctx);
    }
  }
  // The engine is the one part a script must set; vehicle, transmission and drivetrain may stay
  // null.
  if (engine == nullptr) throw ScriptError{fmt::format("{}: no engine", mainFile->base)};
}

// ---------------------------------------------------------------- statements

void Interpreter::exec(const Stmt& s, Ctx& ctx, NodeInstance* inst, std::vector<std::string>* pending) {
  Where at = where(ctx, s.line);
  step(at);
  switch (s.kind) {
    case Stmt::Import:
      raise(at, "import belongs at the top of a file");
    case Stmt::Input: {
      // Inputs given by the caller are already bound; the default fills the rest.
      if (ctx.scope->vars.contains(s.name) && inst) return;
      if (s.expr < 0) {
        if (!inst) raise(at, fmt::format("input {} has no value", s.name));
        raise(at, fmt::format("{}: missing input '{}'", ctx.node->name, s.name));
      }
      // Evaluated in the node's own scope, so a default can use inputs bound before it.
      ctx.scope->vars[s.name] = eval(s.expr, ctx);
      return;
    }
    case Stmt::Output:
    case Stmt::Alias: {
      if (s.expr < 0) {
        // The variable may be set further down the body, so runNode reads it at the end. The
        // leading star marks an alias.
        if (pending) pending->push_back((s.kind == Stmt::Alias ? "*" : "") + s.name);
        return;
      }
      Value v = eval(s.expr, ctx);
      ctx.scope->vars[s.name] = v;
      if (inst) {
        inst->outputs.emplace_back(s.name, v);
        if (s.kind == Stmt::Alias) inst->alias = v;
      }
      return;
    }
    case Stmt::Label: {
      Value v = eval(s.expr, ctx);
      ctx.scope->vars[s.name] = std::move(v);
      return;
    }
    case Stmt::Declare: {
      Value v = eval(s.expr, ctx);
      const Value& u = unwrap(v);
      // The first declaration names the object. Declaring it again under another name, or
      // receiving it from a node that named it, leaves that name alone.
      if (u.kind == Value::Obj && u.obj->name.empty()) u.obj->name = s.name;
      // Bound before the chain is evaluated, so the chain can refer to the variable by name.
      ctx.scope->vars[s.name] = std::move(v);
      if (s.chain >= 0) eval(s.chain, ctx);
      return;
    }
    case Stmt::Eval:
      eval(s.expr, ctx);
      return;
  }
}

// ---------------------------------------------------------------- expressions

Value Interpreter::eval(int expr, Ctx& ctx) {
  const Expr& e = ctx.file->parsed.exprs[size_t(expr)];
  // Counts nesting across node calls too, since those recurse on the same native stack. This throw
  // comes before the guard below exists, so the count is cleared here, and the clamp at zero keeps
  // the outer guards from driving it negative.
  if (++exprDepth_ > kMaxExprDepth) {
    exprDepth_ = 0;
    raise(where(ctx, e.line), "expression nested too deep");
  }
  struct Leave {
    int& d;
    ~Leave() { d = d > 0 ? d - 1 : 0; }
  } leave{exprDepth_};
  return evalInner(expr, ctx);
}

Value Interpreter::evalInner(int expr, Ctx& ctx) {
  const std::vector<Expr>& exprs = ctx.file->parsed.exprs;
  const Expr& e = exprs[size_t(expr)];
  Where at = where(ctx, e.line);
  step(at);
  switch (e.kind) {
    case Expr::Number:
      return Value::number(e.number);
    case Expr::Text:
      return Value::string(e.text);
    case Expr::Name:
      return lookup(e.text, ctx, at);
    case Expr::Call:
      return call(e, ctx);
    case Expr::Member:
    case Expr::Method: {
      // A chain is walked in a loop, so a long chain costs no stack.
      std::vector<int> chain;
      int k = expr;
      while (exprs[size_t(k)].kind == Expr::Member || exprs[size_t(k)].kind == Expr::Method) {
        // Links are gathered from the outside in and applied in reverse: for a.b.c the list is c,
        // b, and a is evaluated first.
        chain.push_back(k);
        k = exprs[size_t(k)].a;
      }
      Value recv = eval(k, ctx);
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Expr& link = exprs[size_t(*it)];
        // Inner links do not pass through eval, so their work is counted here.
        step(where(ctx, link.line));
        recv = link.kind == Expr::Member ? member(recv, link, ctx) : methodCall(recv, link, ctx);
      }
      return recv;
    }
    case Expr::Unary: {
      Value v = eval(e.a, ctx);
      if (e.op == '!') {
        if (v.kind != Value::Flag) raise(at, fmt::format("'!' needs true or false, not {}", kindName(v)));
        return Value::flag(v.num == 0);
      }
      if (v.kind != Value::Number) raise(at, fmt::format("'{}' needs a number, not {}", e.op, kindName(v)));
      if (e.op == '-') v.num = -v.num;
      return v;
    }
    case Expr::Binary: {
      // Long sums are left-deep: walk the left spine in a loop so they cost no stack.
      std::vector<int> spine;
      int k = expr;
      while (exprs[size_t(k)].kind == Expr::Binary) {
        spine.push_back(k);
        k = exprs[size_t(k)].a;
      }
      Value acc = eval(k, ctx);
      // For 1 + 2 + 3 the start value is 1 and the reversed spine gives 3, then 6. Only right
      // operands recurse.
      for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        const Expr& op = exprs[size_t(*it)];
        step(where(ctx, op.line));
        acc = binary(op, std::move(acc), eval(op.b, ctx), ctx);
      }
      return acc;
    }
  }
  raise(at, "bad expression");
}

Value Interpreter::binary(const Expr& e, Value a, Value b, Ctx& ctx) {
  Where at = where(ctx, e.line);
  if (e.op == '+' && a.kind == Value::Text && b.kind == Value::Text) {
    // Adding a text to itself doubles it, so length can explode within few steps: from one
    // character, the 21st doubling is refused.
    if (a.text.size() + b.text.size() > kMaxText) raise(at, "text too long");
    return Value::string(a.text + b.text);
  }
  if (a.kind != Value::Number || b.kind != Value::Number)
    raise(at, fmt::format("cannot use '{}' on {} and {}", e.op, kindName(a), kindName(b)));
  Value r;
  r.kind = Value::Number;
  switch (e.op) {
    case '+':
    case '-':
      // A plain number takes the other side's unit: 90 * units.deg + 5 stays an angle.
      if (!a.dim.plain() && !b.dim.plain() && !(a.dim == b.dim))
        raise(at, fmt::format("cannot {} {} and {}", e.op == '+' ? "add" : "subtract", describeDim(a.dim), describeDim(b.dim)));
      r.dim = a.dim.plain() ? b.dim : a.dim;
      r.num = e.op == '+' ? a.num + b.num : a.num - b.num;
      break;
    case '*':
    case '/': {
      // Multiplying adds the exponents and dividing subtracts them: exponent 1 divided by exponent
      // 2 gives -1. The bound is tested before narrowing, so the int8_t cannot wrap.
      for (size_t i = 0; i < 6; i++) {
        int x = a.dim.e[i] + (e.op == '*' ? b.dim.e[i] : -b.dim.e[i]);
        if (x > 20 || x < -20) raise(at, "unit powers too large");
        r.dim.e[i] = int8_t(x);
      }
      if (e.op == '/' && b.num == 0) raise(at, "division by zero");
      r.num = e.op == '*' ? a.num * b.num : a.num / b.num;
      break;
    }
    case '%':
      if (b.num == 0) raise(at, "division by zero");
      // A plain divisor works with any unit on the left. The result keeps the left unit and, as
      // fmod does, the left sign: -7 % 3 is -1.
      if (!b.dim.plain() && !(a.dim == b.dim)) raise(at, "'%' needs the same unit on both sides");
      r.dim = a.dim;
      r.num = std::fmod(a.num, b.num);
      break;
    default:
      raise(at, "bad operator");
  }
  // Stops an overflow at the line that caused it, before infinity spreads into later results.
  if (!std::isfinite(r.num)) raise(at, "number out of range");
  return r;
}

Value Interpreter::lookup(const std::string& name, Ctx& ctx, Where at) {
  // Goes from the node's scope to the top of the file that defines it, so a caller's local names
  // are not visible. Variables come before the built-in names below and can hide them.
  for (Scope* s = ctx.scope; s != nullptr; s = s->parent) {
    auto it = s->vars.find(name);
    if (it != s->vars.end()) return it->second;
  }
  if (name == "true") return Value::flag(true);
  if (name == "false") return Value::flag(false);
  // units and constants work without being declared.
  if (name == "units") {
    // Made on first use and shared for the rest of the load.
    if (!unitsObject_) unitsObject_ = newObject(findType("units"), at);
    return Value::object(unitsObject_);
  }
  if (name == "constants") {
    if (!constantsObject_) constantsObject_ = newObject(findType("constants"), at);
    return Value::object(constantsObject_);
  }
  raise(at, fmt::format("unknown name '{}'", name));
}

Value Interpreter::member(const Value& recvIn, const Expr& e, Ctx& ctx) {
  Where at = where(ctx, e.line);
  const Value& recv = recvIn;
  // The node's own outputs come first and hide members of the same name in the object it stands
  // for. Without an alias there is nothing further to search.
  if (recv.kind == Value::Node) {
    for (const auto& [name, v] : recv.node->outputs)
      if (name == e.text) return v;
    if (!recv.node->alias) raise(at, fmt::format("node {} has no output '{}'", recv.node->def->name, e.text));
  }
  const Value& u = unwrap(recv);
  if (u.kind != Value::Obj) raise(at, fmt::format("{} has no member '{}'", kindName(u), e.text));
  const TypeSpec* t = u.obj->type;
  switch (t->role) {
    case TypeRole::Units: {
      const UnitInfo* unit = findUnit(e.text);
      if (!unit) raise(at, fmt::format("unknown unit '{}'", e.text));
      return Value::number(unit->factor, unit->dim);
    }
    case TypeRole::Constants:
      if (e.text == "pi") return Value::number(std::numbers::pi);
      if (e.text == "e") return Value::number(std::numbers::e);
      raise(at, fmt::format("unknown constant '{}'", e.text));
    case TypeRole::Library: {
      const auto& names = recordingNames();
      // The value carries just the name, so an unknown recording is caught here, where the line is
      // known.
      if (std::find(names.begin(), names.end(), e.text) == names.end()) raise(at, fmt::format("unknown recording '{}'", e.text));
      Value r;
      r.kind = Value::Recording;
      r.text = e.text;
      return r;
    }
    default:
      break;
  }
  int i = t->argIndex(e.text);
  if (i >= 0) {
    // A bound value wins over the spec's default; with neither, reading the member is an error.
    if (u.obj->args[size_t(i)]) return *u.obj->args[size_t(i)];
    const ArgSpec& a = t->args[size_t(i)];
    if (a.hasDefault) {
      if (a.kind == ArgKind::Text || a.kind == ArgKind::Choice) return Value::string(a.text);
      if (a.kind == ArgKind::Flag) return Value::flag(a.number != 0);
      return Value::number(a.number, a.dim);
    }
    raise(at, fmt::format("{}: '{}' is not set", t->name, e.text));
  }
  raise(at, fmt::format("{} has no member '{}'", t->name, e.text));
}

Value Interpreter::methodCall(const Value& recv, const Expr& e, Ctx& ctx) {
  Where at = where(ctx, e.line);
  const Value& u = unwrap(recv);
  if (u.kind != Value::Obj) raise(at, fmt::format("{} has no method '{}'", kindName(u), e.text));
  Object* o = u.obj;
  const MethodSpec* m = o->type->method(e.text);
  if (!m) raise(at, fmt::format("{} has no method '{}'", o->type->name, e.text));
  // The call is stored, not carried out; put, for one, reads the gear records afterwards.
  // Arguments are evaluated before the record is added, so a method call nested in them on the
  // same object is recorded first.
  Record r;
  r.spec = m;
  r.at = at;
  r.args.resize(m->args.size());
  bindArgs(o->type->name + "." + m->name, m->args, "", "", e.args, ctx, r.args, at);
  o->records.push_back(std::move(r));
  // Returns the receiver as it came, not the unwrapped object, so a chain on a node can still
  // reach its outputs.
  return recv;
}

// ---------------------------------------------------------------- calls

const NodeDef* Interpreter::findNode(FileUnit* f, const std::string& name, FileUnit** owner) {
  auto hit = f->nodeCache.find(name);
  // Misses are cached as null. owner is written only when a node is found.
  if (hit != f->nodeCache.end()) {
    if (hit->second) *owner = nodeOwner_[hit->second];
    return hit->second;
  }
  const NodeDef* found = nullptr;
  auto own = f->parsed.byName.find(name);
  if (own != f->parsed.byName.end()) {
    // A file's own nodes win over imported ones and may be private.
    found = own->second;
  } else {
    // Imports' nodes (not private ones), depth first in import order.
    std::unordered_set<FileUnit*> seen{f};
    // Reversed because the stack pops from the back. With imports A and B, where A imports C, the
    // order is A, C, B. The seen set handles cycles and files reached twice.
    std::vector<FileUnit*> stack(f->imports.rbegin(), f->imports.rend());
    while (!stack.empty() && !found) {
      FileUnit* g = stack.back();
      stack.pop_back();
      if (!seen.insert(g).second) continue;
      auto it = g->parsed.byName.find(name);
      if (it != g->parsed.byName.end() && !it->second->isPrivate) {
        found = it->second;
        break;
      }
      for (auto r = g->imports.rbegin(); r != g->imports.rend(); ++r) stack.push_back(*r);
    }
  }
  f->nodeCache[name] = found;
  if (found) *owner = nodeOwner_[found];
  return found;
}

Value Interpreter::call(const Expr& e, Ctx& ctx) {
  Where at = where(ctx, e.line);
  FileUnit* owner = nullptr;
  const TypeSpec* type = findType(e.text);
  const NodeDef* def = findNode(ctx.file, e.text, &owner);
  // Inside a node named after a built-in, the name means the built-in: a node may wrap one.
  if (def && type && ctx.node && ctx.node->name == e.text) def = nullptr;
  // A script node takes precedence over a built-in of the same name, except within that node.
  if (def) return runNode(def, owner, e, ctx);
  if (type) return builtin(type, e, ctx);
  raise(at, fmt::format("unknown node '{}'", e.text));
}

// Binds arguments in a fresh scope, runs the body, then collects the outputs. The scope ends with
// the call; what stays reachable is the copies in the instance.
Value Interpreter::runNode(const NodeDef* def, FileUnit* owner, const Expr& e, Ctx& caller) {
  Where at = where(caller, e.line);
  if (nodeDepth_ >= kMaxNodeDepth) raise(at, fmt::format("node {} calls itself too deep", def->name));
  if (def->name == "main" && owner == mainFile) mainRan_ = true;
  Scope scope;
  // The parent is the defining file's top scope, not the caller's, so a node behaves the same
  // wherever it is called from.
  scope.parent = &owner->top;
  size_t positional = 0;
  for (const CallArg& a : e.args) {
    std::string name;
    if (a.name.empty()) {
      if (positional >= def->inputs.size()) raise(at, fmt::format("{}: too many arguments", def->name));
      name = def->inputs[positional++];
    } else {
      if (std::find(def->inputs.begin(), def->inputs.end(), a.name) == def->inputs.end())
        raise(where(caller, a.line), fmt::format("{}: unknown input '{}'", def->name, a.name));
      name = a.name;
    }
    // With inputs a and b, the call (5, a: 6) binds 5 to a by position and then fails on the named
    // a.
    if (scope.vars.contains(name)) raise(where(caller, a.line), fmt::format("{}: input '{}' given twice", def->name, name));
    // Arguments are evaluated in the caller's context, since their names and expression indexes
    // belong to it.
    scope.vars[name] = eval(a.expr, caller);
  }
  NodeInstance& inst = instances_.emplace_back();
  inst.def = def;
  Ctx ctx{owner, &scope, def};
  std::vector<std::string> pending;
  nodeDepth_++;
  try {
    for (const Stmt& s : def->body) {
      // exec would raise as well, but with the node's position; here the message points to the
      // call.
      if (s.kind == Stmt::Input && s.expr < 0 && !scope.vars.contains(s.name))
        raise(at, fmt::format("{}: missing input '{}'", def->name, s.name));
      exec(s, ctx, &inst, &pending);
    }
  } catch (ScriptError& err) {
    // Each level restores its depth and adds one line, innermost call first. The cap keeps deep
    // recursion from flooding the message.
    nodeDepth_--;
    // Later lines trace the node calls; the first line stays as it was.
    if (std::count(err.msg.begin(), err.msg.end(), '\n') < 12)
      err.msg += fmt::format("\n  in node {} called at {} line {}", def->name, *at.file, at.line);
    throw;
  }
  nodeDepth_--;
  for (const std::string& p : pending) {
    bool isAlias = !p.empty() && p[0] == '*';
    std::string name = isAlias ? p.substr(1) : p;
    // Looks in the node's own scope, so a variable of the same name at the top of the file does
    // not count as setting the output.
    auto it = scope.vars.find(name);
    if (it == scope.vars.end()) raise(Where{&owner->base, def->line}, fmt::format("{}: output '{}' is never set", def->name, name));
    inst.outputs.emplace_back(name, it->second);
    if (isAlias) inst.alias = it->second;
  }
  Value v;
  // The value refers to the instance, which lets member find outputs by name and unwrap follow the
  // alias.
  v.kind = Value::Node;
  v.node = &inst;
  return v;
}

namespace {
[[noreturn]] void wrongKind(const std::string& who, const ArgSpec& spec, const std::string& wanted, const Value& v,
                            Where at) {
  raise(at, fmt::format("{}: '{}' must be {}, not {}", who, spec.name, wanted, kindName(v)));
}
}  // namespace

// Checks one argument against its spec and returns the form to store. Object arguments are stored
// unwrapped, so readers such as put meet the object itself and not a node.
Value Interpreter::convert(const std::string& who, const ArgSpec& spec, Value in, Where at) {
  const Value& v = spec.kind == ArgKind::Object ? unwrap(in) : in;
  auto wrong = [&](const std::string& wanted) { wrongKind(who, spec, wanted, v, at); };
  switch (spec.kind) {
    case ArgKind::Number:
      if (v.kind != Value::Number) wrong(describeDim(spec.dim));
      if (!v.dim.plain() && !(v.dim == spec.dim)) wrong(describeDim(spec.dim));
      // A plain number takes the argument's unit without scaling: 0.05 for a length is stored as
      // 0.05 with the length dimension.
      return Value::number(v.num, spec.dim);
    case ArgKind::AnyNumber:
      if (v.kind != Value::Number) wrong("a number");
      return v;
    case ArgKind::Integer:
      if (v.kind != Value::Number || !v.dim.plain()) wrong("a whole number");
      // The tolerance absorbs rounding from earlier arithmetic: 2.9999999999 is stored as 3, while
      // 2.999 is refused.
      if (std::fabs(v.num - std::round(v.num)) > 1e-9 || std::fabs(v.num) > 1e9) wrong("a whole number");
      return Value::number(std::round(v.num));
    case ArgKind::Flag:
      if (v.kind == Value::Flag) return v;
      if (v.kind == Value::Number && v.dim.plain()) return Value::flag(v.num != 0);
      // Called directly because the lambda is not marked as non-returning, and the case would
      // otherwise appear to run on into the next.
      wrongKind(who, spec, "true or false", v, at);
    case ArgKind::Text:
      if (v.kind != Value::Text) wrong("text");
      return v;
    case ArgKind::Choice:
      if (v.kind != Value::Text) wrong("text");
      if (!hasWord(spec.accepts, v.text)) raise(at, fmt::format("{}: unknown {} {}", who, spec.name, q(v.text)));
      return v;
    case ArgKind::Object:
      // Compares the type's identity, not its name, so types that share an identity are
      // interchangeable here.
      if (v.kind == Value::Obj && hasWord(spec.accepts, v.obj->type->identity)) return v;
      if (v.kind == Value::Recording && hasWord(spec.accepts, "impulse_response")) return v;
      wrongKind(who, spec, withArticle(firstWord(spec.accepts)), v, at);
  }
  wrongKind(who, spec, "something else", v, at);
}

// Evaluates arguments left to right and fills out, whose slots match specs by index. Named
// arguments do not advance the positional count. Unset slots stay empty; their defaults are left
// for readers to apply.
void Interpreter::bindArgs(const std::string& who, const std::vector<ArgSpec>& specs, const std::string& paramsType,
                           const std::string& identity, const std::vector<CallArg>& args, Ctx& ctx,
                           std::vector<std::optional<Value>>& out, Where at) {
  std::vector<bool> given(specs.size(), false);
  size_t positional = 0;
  bool first = true;
  for (const CallArg& a : args) {
    Where aat = where(ctx, a.line);
    Value v = eval(a.expr, ctx);
    size_t idx = 0;
    if (a.name.empty()) {
      const Value& u = unwrap(v);
      // Shared values first: a parameters object (or one of the same type) fills the defaults.
      if (first && !paramsType.empty() && u.kind == Value::Obj &&
          (u.obj->type->identity == paramsType || u.obj->type->identity == identity)) {
        // Accepted only as the very first argument. Its values are matched by name, as the two
        // types may order their slots differently, and are not marked as given, so an argument
        // written later replaces them.
        first = false;
        const Object* src = u.obj;
        for (size_t i = 0; i < src->args.size(); i++) {
          if (!src->args[i]) continue;
          for (size_t j = 0; j < specs.size(); j++)
            if (specs[j].name == src->type->args[i].name && !out[j]) out[j] = src->args[i];
        }
        continue;
      }
      if (positional >= specs.size()) raise(aat, fmt::format("{}: too many arguments", who));
      idx = positional++;
    } else {
      auto it = std::find_if(specs.begin(), specs.end(), [&](const ArgSpec& s) { return s.name == a.name; });
      if (it == specs.end()) raise(aat, fmt::format("{}: unknown argument '{}'", who, a.name));
      idx = size_t(it - specs.begin());
    }
    first = false;
    if (specs[idx].refused) raise(aat, fmt::format("{}: '{}' is not supported", who, specs[idx].name));
    if (given[idx]) raise(aat, fmt::format("{}: argument '{}' given twice", who, specs[idx].name));
    out[idx] = convert(who, specs[idx], std::move(v), aat);
    given[idx] = true;
  }
  // Tests the slot, not the given mark, so a required argument can come from the shared values.
  for (size_t i = 0; i < specs.size(); i++)
    if (specs[i].required && !out[i]) raise(at, fmt::format("{}: missing argument '{}'", who, specs[i].name));
}

Value Interpreter::builtin(const TypeSpec* type, const Expr& e, Ctx& ctx) {
  Where at = where(ctx, e.line);
  if (type->refused) raise(at, fmt::format("'{}' is not supported", type->name));
  if (type->role != TypeRole::Function) {
    // Created before its arguments are evaluated. These may create further objects, and the
    // pointer survives because the deque does not move its elements.
    Object* o = newObject(type, at);
    bindArgs(type->name, type->args, type->paramsType, type->identity, e.args, ctx, o->args, at);
    return Value::object(o);
  }
  std::vector<std::optional<Value>> args(type->args.size());
  bindArgs(type->name, type->args, "", "", e.args, ctx, args, at);
  const std::string& n = type->name;
  auto number = [&](size_t i) { return args[i]->num; };
  if (n == "set_engine") {
    // The last call wins; each of these four setters replaces what an earlier one stored.
    engine = args[0]->obj;
    return Value();
  }
  if (n == "set_vehicle") {
    vehicle = args[0]->obj;
    return Value();
  }
  if (n == "set_transmission") {
    transmission = args[0]->obj;
    return Value();
  }
  if (n == "set_drivetrain") {
    drivetrain = args[0]->obj;
    return Value();
  }
  if (n == "k_carb" || n == "k_28inH2O") return Value::number(number(0) * kCfm, kFlow);
  if (n == "circle_area") return Value::number(std::numbers::pi * number(0) * number(0), kArea);
  // First argument times the square of the second, over 12: 0.6 and 0.2 give 0.002.
  if (n == "rod_moment_of_inertia") return Value::number(number(0) * number(1) * number(1) / 12.0, kInertia);
  // Half the first argument times the square of the second: 10 and 0.2 give 0.2.
  if (n == "disk_moment_of_inertia") return Value::number(0.5 * number(0) * number(1) * number(1), kInertia);
  // Reached by a function type that has no branch above.
  raise(at, fmt::format("unknown node '{}'", n));
}

}  // namespace pistara::script
