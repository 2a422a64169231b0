#include "online/wire.h"

#include <cmath>
#include <sstream>

namespace online::wire {

namespace {

bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

[[noreturn]] void wrongType(std::string_view name, const char* want, const json& v) {
  throw std::runtime_error("cannot read " + std::string(v.type_name()) + " into the " + want + " field " +
                           std::string(name));
}

}  // namespace

json first(std::string_view text) {
  std::istringstream in{std::string(text)};
  json j;
  in >> j;  // stops after the first value
  return j;
}

const json* member(const json& obj, std::string_view name) {
  if (!obj.is_object()) return nullptr;
  // An exact match wins over a case-folded one.
  if (auto it = obj.find(std::string(name)); it != obj.end()) return &*it;
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (sameKey(it.key(), name)) return &*it;
  return nullptr;
}

void needObject(const json& v) {
  if (!v.is_object() && !v.is_null()) throw std::runtime_error("cannot read " + std::string(v.type_name()) + " as a record");
}

void get(const json& obj, std::string_view name, std::string& out) {
  const json* v = member(obj, name);
  if (!v || v->is_null()) return;
  if (!v->is_string()) wrongType(name, "text", *v);
  out = v->get<std::string>();
}

void get(const json& obj, std::string_view name, int64_t& out) {
  const json* v = member(obj, name);
  if (!v || v->is_null()) return;
  if (v->is_number_integer()) {
    out = v->get<int64_t>();
    return;
  }
  if (v->is_number_float()) {
    double d = v->get<double>();
    if (std::floor(d) == d && std::fabs(d) < 9.2e18) {
      out = int64_t(d);
      return;
    }
  }
  wrongType(name, "whole number", *v);
}

void get(const json& obj, std::string_view name, double& out) {
  const json* v = member(obj, name);
  if (!v || v->is_null()) return;
  if (!v->is_number()) wrongType(name, "number", *v);
  out = v->get<double>();
}

void get(const json& obj, std::string_view name, bool& out) {
  const json* v = member(obj, name);
  if (!v || v->is_null()) return;
  if (!v->is_boolean()) wrongType(name, "true or false", *v);
  out = v->get<bool>();
}

void get(const json& obj, std::string_view name, Time& out) {
  std::string s;
  get(obj, name, s);
  if (s.empty()) return;
  auto t = career::ParseTime(s);
  if (!t) throw std::runtime_error(t.error().msg);
  out = *t;
}

}  // namespace online::wire
