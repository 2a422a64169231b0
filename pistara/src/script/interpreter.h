// Runs an engine script and its imports into built-in objects. One Interpreter per
// load: it owns every object the script makes, so nothing is shared between loads.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/ast.h"
#include "script/value.h"

namespace pistara::script {

struct Scope {
  Scope* parent = nullptr;
  std::unordered_map<std::string, Value> vars;
};

struct FileUnit {
  std::string path;  // canonical
  std::string base;  // the name messages use
  ParsedFile parsed;
  std::vector<FileUnit*> imports;
  Scope top;
  std::unordered_map<std::string, const NodeDef*> nodeCache;  // name -> node seen from here
};

struct Interpreter {
  // Limits that keep a hostile script from hanging or exhausting the library.
  static constexpr int kMaxNodeDepth = 64;
  static constexpr int kMaxImportDepth = 32;
  static constexpr int kMaxExprDepth = 1000;
  static constexpr long kMaxSteps = 1'000'000;
  static constexpr size_t kMaxFileBytes = 4u << 20;
  static constexpr size_t kMaxText = 1u << 20;

  std::vector<std::string> folders;  // canonical search folders, in order

  // What the script set up (nullptr when it did not).
  Object* engine = nullptr;
  Object* vehicle = nullptr;
  Object* transmission = nullptr;
  Object* drivetrain = nullptr;
  FileUnit* mainFile = nullptr;

  // Runs the script; throws ScriptError.
  void run(const std::string& scriptPath);

  Object* newObject(const TypeSpec* type, Where at);
  // A file named by a script (what: "import", "recording"), found in the search folders
  // and kept inside them; its canonical path.
  std::string resolveFile(const std::string& name, Where at, const char* what);

 private:
  struct Ctx {
    FileUnit* file = nullptr;
    Scope* scope = nullptr;
    const NodeDef* node = nullptr;
  };

  std::deque<FileUnit> files_;
  std::unordered_map<std::string, FileUnit*> byPath_;
  std::deque<Object> objects_;
  std::deque<NodeInstance> instances_;
  std::unordered_map<const NodeDef*, FileUnit*> nodeOwner_;
  Object* unitsObject_ = nullptr;
  Object* constantsObject_ = nullptr;
  int nodeDepth_ = 0;
  int importDepth_ = 0;
  int exprDepth_ = 0;
  long steps_ = 0;
  bool mainRan_ = false;

  FileUnit* loadFile(const std::string& path, const std::string& base);
  void runTop(FileUnit* f);
  void exec(const Stmt& s, Ctx& ctx, NodeInstance* inst, std::vector<std::string>* pendingOutputs);
  Value eval(int expr, Ctx& ctx);
  Value evalInner(int expr, Ctx& ctx);
  Value call(const Expr& e, Ctx& ctx);
  Value member(const Value& recv, const Expr& e, Ctx& ctx);
  Value methodCall(const Value& recv, const Expr& e, Ctx& ctx);
  Value binary(const Expr& e, Value a, Value b, Ctx& ctx);
  Value lookup(const std::string& name, Ctx& ctx, Where at);
  const NodeDef* findNode(FileUnit* f, const std::string& name, FileUnit** owner);
  Value runNode(const NodeDef* def, FileUnit* owner, const Expr& e, Ctx& caller);
  Value builtin(const TypeSpec* type, const Expr& e, Ctx& ctx);
  void bindArgs(const std::string& who, const std::vector<ArgSpec>& specs, const std::string& paramsType,
                const std::string& identity, const std::vector<CallArg>& args, Ctx& ctx,
                std::vector<std::optional<Value>>& out, Where at);
  Value convert(const std::string& who, const ArgSpec& spec, Value v, Where at);
  void step(Where at);
  Where where(const Ctx& ctx, int line) const { return Where{&ctx.file->base, line}; }
};

// Follows node aliases to the value a node instance stands for.
const Value& unwrap(const Value& v);

}  // namespace pistara::script
