// The built-in vocabulary of engine scripts: every type, function and method the
// interpreter knows, with its arguments, their kinds, units and defaults. One table;
// the interpreter checks calls against it, the builder reads objects through it and
// pistara/README.md is rendered from it.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pistara::script {

// Powers of the base quantities a number carries: length, mass, time, angle, amount
// of substance, temperature. A number without any is a plain number.
struct Dim {
  std::array<int8_t, 6> e{};
  constexpr Dim() = default;
  constexpr Dim(int l, int m, int t, int a = 0, int n = 0, int k = 0)
      : e{int8_t(l), int8_t(m), int8_t(t), int8_t(a), int8_t(n), int8_t(k)} {}
  bool plain() const { return e == std::array<int8_t, 6>{}; }
  bool operator==(const Dim&) const = default;
};

inline constexpr Dim kPlain{};
inline constexpr Dim kLength{1, 0, 0};
inline constexpr Dim kArea{2, 0, 0};
inline constexpr Dim kVolume{3, 0, 0};
inline constexpr Dim kMass{0, 1, 0};
inline constexpr Dim kTime{0, 0, 1};
inline constexpr Dim kAngle{0, 0, 0, 1};
inline constexpr Dim kAngularSpeed{0, 0, -1, 1};
inline constexpr Dim kSpeed{1, 0, -1};
inline constexpr Dim kFlow{3, 0, -1};
inline constexpr Dim kForce{1, 1, -2};
inline constexpr Dim kTorque{2, 1, -2};  // also energy
inline constexpr Dim kPressure{-1, 1, -2};
inline constexpr Dim kPower{2, 1, -3};
inline constexpr Dim kInertia{2, 1, 0};
inline constexpr Dim kSpecificEnergy{2, 0, -2};
inline constexpr Dim kDensity{-3, 1, 0};
inline constexpr Dim kTemperature{0, 0, 0, 0, 0, 1};
inline constexpr Dim kAmount{0, 0, 0, 0, 1};
inline constexpr Dim kSpringRate{0, 1, -2};

// "a length", "an angle", or the powers written out for anything without a name.
std::string describeDim(const Dim& d);

enum class ArgKind : uint8_t {
  Number,     // a number of dim (a plain number is taken as SI)
  AnyNumber,  // a number of any dim (function samples)
  Integer,    // a plain whole number
  Flag,       // true or false (a plain number counts as not 0)
  Text,       // quoted text
  Choice,     // quoted text, one of the words in accepts
  Object,     // an object of one of the types in accepts (a node aliasing one counts)
};

struct ArgSpec {
  std::string name;
  ArgKind kind = ArgKind::Number;
  Dim dim;
  bool required = false;
  bool hasDefault = false;
  double number = 0;     // default, SI (flags: 0 or 1)
  std::string text;      // default of text and choice arguments
  std::string accepts;   // Object: type names; Choice: words; space separated
  std::string unit;      // unit the documentation uses (also the defaults' unit in the table)
  std::string doc;
  bool refused = false;  // parsed only to be refused: the simulator does not model it
};

struct MethodSpec {
  std::string name;
  std::vector<ArgSpec> args;
  std::string doc;
  int argIndex(std::string_view name) const;
};

enum class TypeRole : uint8_t {
  Part,        // makes an object
  Parameters,  // makes an object that only carries defaults for another type
  Function,    // a built-in function: returns a value or sets what the script runs
  Units,       // the unit table (members)
  Constants,   // pi and e (members)
  Library,     // the recorded impulse responses (members)
};

struct TypeSpec {
  std::string name;
  std::string identity;    // objects of presets count as this type ("fuel" for e85)
  std::string kind;        // the game's part kind ("bank", "cam", ...), for the documentation
  TypeRole role = TypeRole::Part;
  std::vector<ArgSpec> args;
  std::vector<MethodSpec> methods;
  std::string paramsType;  // objects of this type (or of this very type) may come first, as defaults
  std::string section;     // documentation section
  std::string doc;
  std::string presetOf;    // presets: the type whose arguments they take; "" otherwise
  bool refused = false;    // a script that makes one is refused: the simulator does not model it

  int argIndex(std::string_view name) const;
  const MethodSpec* method(std::string_view name) const;
};

// Every type in documentation order. Read-only after the first call (thread-safe).
const std::vector<TypeSpec>& vocabulary();
const TypeSpec* findType(std::string_view name);

// Recordings an impulse_response_library offers.
const std::vector<std::string>& recordingNames();

// Units of the units object: the factor to SI and the dim. Unknown: nullptr.
struct UnitInfo {
  double factor;
  Dim dim;
};
const UnitInfo* findUnit(std::string_view name);
// Every unit name, in the order of the documentation.
const std::vector<std::string>& unitNames();

// SI factor of a documentation unit ("inch", "kJ/g", "k_carb", "cfm"); 1 for "".
double docUnitFactor(std::string_view unit);

// The vocabulary section of pistara/README.md, rendered from the table.
std::string renderVocabularyMarkdown();

}  // namespace pistara::script
