// The game's one JSON writer and its reader front end. Every file the game keeps
// as JSON (cars, tunes, the career, the controller mapping, the online record,
// replays) goes through these, so they all share one byte format.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vuveru/error.h"

namespace vuveru {

// Objects keep their members in the order they were put in.
using ordered_json = nlohmann::ordered_json;

// The value as JSON text, indented by `indent` spaces per level with one member or
// element a line, or all on one line when `indent` is 0. No line end follows the
// last brace. Numbers are the shortest text that reads back to the same double
// (whole ones without a point; exponent form below 1e-6 and from 1e21); texts
// escape <, >, &, U+2028 and U+2029, and bytes that are not UTF-8 become U+FFFD.
// An empty array stays [] and a null value null. Never throws.
std::string WriteJSON(const ordered_json& value, int indent);

// One number as WriteJSON writes it; a NaN or infinity is written as null.
std::string jsonNumber(double x);

// Length of the valid UTF-8 sequence the text starts with; 0 when its first byte
// begins none (overlong forms, surrogates and codes above U+10FFFF are invalid).
size_t utf8SequenceLength(std::string_view text);

// The text with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD.
std::string ToValidUTF8(std::string_view text);

// Reads the first JSON value of the text; anything after it is ignored, and bytes
// that are not UTF-8 read as U+FFFD. Fails with a short message.
Result<nlohmann::json> ReadJSON(std::string_view text);

}  // namespace vuveru
