// What scripts compute with: numbers with their dims, text, flags, built-in objects
// and node instances. Objects and node instances live in the interpreter's arena for
// the length of one load; values point at them.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "script/vocabulary.h"

namespace pistara::script {

struct Object;
struct NodeInstance;
struct NodeDef;

struct Value {
  enum Kind : uint8_t { None, Number, Text, Flag, Obj, Node, Recording };
  Kind kind = None;
  double num = 0;    // Number (SI); Flag: 0 or 1
  Dim dim;           // Number
  std::string text;  // Text; Recording: the recording's name
  Object* obj = nullptr;
  NodeInstance* node = nullptr;

  static Value number(double v, Dim d = kPlain) {
    Value x;
    x.kind = Number;
    x.num = v;
    x.dim = d;
    return x;
  }
  static Value flag(bool b) {
    Value x;
    x.kind = Flag;
    x.num = b ? 1 : 0;
    return x;
  }
  static Value string(std::string s) {
    Value x;
    x.kind = Text;
    x.text = std::move(s);
    return x;
  }
  static Value object(Object* o) {
    Value x;
    x.kind = Obj;
    x.obj = o;
    return x;
  }
};

// Where something was written, for messages.
struct Where {
  const std::string* file = nullptr;  // base name of the script file
  int line = 0;
};

// One method call on an object, its arguments checked against the method's row.
struct Record {
  const MethodSpec* spec = nullptr;
  std::vector<std::optional<Value>> args;
  Where at;

  const Value* arg(std::string_view name) const;
};

struct Object {
  const TypeSpec* type = nullptr;
  std::vector<std::optional<Value>> args;  // parallel to type->args; empty where not written
  std::vector<Record> records;              // method calls in order
  std::string name;                         // the name it was first bound to, if any
  Where at;

  // The written value (or one taken from a parameters object), else nullptr.
  const Value* arg(std::string_view name) const;
};

struct NodeInstance {
  const NodeDef* def = nullptr;
  std::vector<std::pair<std::string, Value>> outputs;
  std::optional<Value> alias;
};

// The first error of a load; the interpreter and builder throw it, loadEngine catches it.
struct ScriptError {
  std::string msg;
};

[[noreturn]] void raise(const Where& at, const std::string& msg);

}  // namespace pistara::script
