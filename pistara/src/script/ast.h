// The parsed form of one script file: expressions in an arena, statements, nodes.
#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pistara::script {

struct CallArg {
  std::string name;  // empty: positional
  int expr = -1;
  int line = 0;
};

struct Expr {
  enum Kind : uint8_t { Number, Text, Name, Member, Call, Method, Unary, Binary };
  Kind kind = Number;
  char op = 0;           // Unary: - + !; Binary: + - * / %
  int line = 0;
  double number = 0;
  std::string text;      // Text: the unescaped text; Name/Member/Call/Method: the name
  int a = -1, b = -1;    // operands; Member/Method: a is the receiver
  std::vector<CallArg> args;
};

struct Stmt {
  enum Kind : uint8_t { Import, Input, Output, Alias, Label, Declare, Eval };
  Kind kind = Eval;
  int line = 0;
  std::string name;   // Import: the path; Declare: the instance name; others: the name
  std::string type;   // Declare: the type or node
  int expr = -1;      // Input: default; Output/Alias/Label: value; Declare: the call; Eval: the expression
  int chain = -1;     // Declare: the method chain on the new instance, or -1
};

struct NodeDef {
  std::string name;
  bool isPrivate = false;
  int line = 0;
  std::vector<std::string> inputs;  // in order, for positional arguments
  std::vector<Stmt> body;
};

struct ParsedFile {
  std::vector<Expr> exprs;
  std::vector<Stmt> top;
  std::vector<std::unique_ptr<NodeDef>> nodes;            // in file order
  std::map<std::string, const NodeDef*, std::less<>> byName;  // a later node of a name wins
};

// Parses one file. The error is "line %d: %s".
std::expected<ParsedFile, std::string> parseFile(std::string_view src);

}  // namespace pistara::script
