#pragma once
// Reading the server's JSON replies: only the first value of a body counts, keys match without
// regard to case, keys a record lacks are ignored and missing keys leave zero values.
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "online/config.h"

namespace online::wire {

using json = nlohmann::json;

// The first JSON value of the text; throws on anything that doesn't decode.
json first(std::string_view text);

// The member whose key equals name without regard to case, or null.
const json* member(const json& obj, std::string_view name);

// Throws a decoding error when the member is there with a type the field can't take.
void get(const json& obj, std::string_view name, std::string& out);
void get(const json& obj, std::string_view name, int64_t& out);
void get(const json& obj, std::string_view name, double& out);
void get(const json& obj, std::string_view name, bool& out);
void get(const json& obj, std::string_view name, Time& out);

// An object or null (which leaves the record as it is).
void needObject(const json& v);

}  // namespace online::wire
