/*
 * Defines GenerateMR to return the engine text unchanged; link either this or generate.cpp, not
 * both.
 */
#include "vuveru/generate.h"

namespace vuveru {
Result<std::string> GenerateMR(const CarSpec&, std::string_view engineText) { return std::string(engineText); }
}
