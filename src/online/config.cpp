/*
 * Stores the online settings as JSON and converts the ID and key to and from the restore code a
 * player keeps. Config::Bytes and DecodeConfig are counterparts and must use the same keys.
 * Config::Code writes the code in groups, Spoken spaces it out for reading aloud, and ParseCode
 * turns typed text back into an ID and a key.
 */
#include "online/config.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace online {

namespace {

using json = nlohmann::ordered_json;

// Exact match only: small letters fail here, which is why ParseCode capitalises first.
bool inAlphabet(std::string_view s, size_t length) {
  if (s.size() != length) return false;
  for (char c : s)
    if (codeAlphabet.find(c) == std::string_view::npos) return false;
  return true;
}

std::string timeText(const Time& t) {
  // The zero time is written as such whatever the zone.
  if (t.unixSeconds == career::zeroUnixSeconds && t.nanos == 0) return "0001-01-01T00:00:00Z";
  auto s = career::FormatTime(t);
  // A time that can't be formatted is stored as the zero time.
  return s ? *s : "0001-01-01T00:00:00Z";
}

}  // namespace

bool ValidID(std::string_view id) { return inAlphabet(id, idLength); }
bool ValidKey(std::string_view key) { return inAlphabet(key, keyLength); }

std::string Config::Bytes() const {
  json j;
  j["server"] = Server;
  j["id"] = ID;
  j["key"] = Key;
  j["since"] = timeText(Since);
  j["last_backup"] = timeText(Last);
  // Left out when empty; DecodeConfig then leaves Name empty, so nothing is lost.
  if (!Name.empty()) j["name"] = Name;
  return j.dump(1);
}

std::string Config::Code() const {
  std::string all = ID + Key, out;
  // 8 and 24 characters make eight groups of four with seven dashes between them, 39 characters in
  // all.
  for (size_t i = 0; i < all.size(); i += 4) {
    if (i) out += '-';
    out += all.substr(i, 4);
  }
  return out;
}

loaded LoadConfig(const std::string& path) {
  loaded r;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    r.err = Error{"can't read " + path};
    return r;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return DecodeConfig(ss.str());
}

loaded DecodeConfig(std::string_view bytes) {
  loaded r;
  json j;
  try {
    j = json::parse(bytes);
  } catch (const std::exception& e) {
    r.err = Error{e.what()};
    return r;
  }
  if (!j.is_object()) {
    r.err = Error{"the online settings are not a JSON object"};
    return r;
  }
  // A missing key is no error. A wrong type leaves its field alone and records an error, but only
  // the first one is kept and the remaining fields are still read.
  auto text = [&](const char* key, std::string& out) {
    if (!j.contains(key)) return;
    if (!j[key].is_string()) {
      if (!r.err) r.err = Error{std::string("the online setting ") + key + " is not text"};
      return;
    }
    out = j[key].get<std::string>();
  };
  auto time = [&](const char* key, Time& out) {
    std::string s;
    text(key, s);
    if (s.empty()) return;
    auto t = career::ParseTime(s);
    if (!t) {
      if (!r.err) r.err = Error{t.error().msg};
      return;
    }
    out = *t;
  };
  text("server", r.cfg.Server);
  text("id", r.cfg.ID);
  text("key", r.cfg.Key);
  time("since", r.cfg.Since);
  time("last_backup", r.cfg.Last);
  text("name", r.cfg.Name);
  return r;
}

std::string Spoken(std::string_view written) {
  std::string out;
  // The ", " after a group already ends in a blank, so a group's first character gets none:
  // "AB-CD" becomes "A B, C D".
  bool groupStart = true;
  for (char c : written) {
    if (c == '-') {
      out += ", ";
      groupStart = true;
      continue;
    }
    if (!groupStart) out += ' ';
    out += c;
    groupStart = false;
  }
  return out;
}

std::optional<parsedCode> ParseCode(std::string_view typed) {
  std::string code;
  for (char c : typed) {
    // Capitals come first so that a small "l" also reaches the next step and reads as 1.
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c == ' ' || c == '-') continue;
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    if (codeAlphabet.find(c) == std::string_view::npos) return std::nullopt;
    code += c;
  }
  // Counted after blanks and dashes are gone, so the grouping typed doesn't matter.
  if (code.size() != idLength + keyLength) return std::nullopt;
  return parsedCode{code.substr(0, idLength), code.substr(idLength)};
}

std::string RestoreCodeText(std::string_view written) {
  return "Vantory restore code\r\n\r\n" + std::string(written) +
         "\r\n\r\nKeep this somewhere safe. With it, Career, Restore a career with a restore code brings your career "
         "back on any computer.\r\nAnyone with the code can read your career's backups, so don't share it.\r\n";
}

}  // namespace online
