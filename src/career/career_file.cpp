/*
 * Turns a career into JSON and back, and moves it to and from disk. Save encodes through Bytes and
 * then replaces the file, while Load reads the whole file and hands it to Decode. Both directions
 * use a helper that remembers the first problem and carries on, and the caller checks it once at
 * the end, so a half-converted career is not returned. The key names are written out separately on
 * each side and must match: a field added to only one side is lost between saving and loading.
 */
#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "career/career.h"
#include "vuveru/file_replace.h"
#include "vuveru/json_writer.h"

namespace career {

namespace {

using vuveru::ordered_json;
using json = nlohmann::json;

// ---- writing

struct Writer {
  // The first problem met while encoding; Bytes refuses the whole career when it isn't empty.
  std::string problem;

  ordered_json time(const Time& t) {
    auto s = FormatTime(t);
    if (!s) {
      if (problem.empty()) problem = s.error().msg;
      // The null only fills the place: the recorded problem keeps Bytes from returning this
      // document.
      return nullptr;
    }
    return *s;
  }
  // JSON has no form for NaN or infinity, so such a value is recorded as a problem and x is passed
  // on unchanged.
  ordered_json number(double x, std::string_view what) {
    if (!std::isfinite(x) && problem.empty()) problem = fmt::format("{} is not a number", what);
    return x;
  }
  template <class T, class F>
  ordered_json list(const List<T>& l, F each) {
    // Two kinds of empty list are kept apart: one with its null flag set is written as null,
    // another as []. A list with elements is written as an array whatever the flag says.
    if (l.null && l.empty()) return nullptr;
    ordered_json a = ordered_json::array();
    for (const auto& e : l) a.push_back(each(e));
    return a;
  }
};

// ---- reading

struct Reader {
  std::string problem;

  // Keeps the first problem, since later ones may only follow from it. It returns false so that
  // element can report and refuse in one statement.
  bool failed(const std::string& at, std::string_view what) {
    if (problem.empty()) problem = fmt::format("{}: {}", at, what);
    return false;
  }
  // Each field reader leaves the field as it was when the key is missing or null.
  void integer(const json& o, const char* key, int64_t& out, const std::string& at) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return;
    const std::string where = at + key;
    // The parser holds whole numbers from zero up as unsigned and negative ones as signed, so both
    // need a branch. 5 takes the second and -5 the first; 1.0 is a floating value and is refused,
    // as is 9223372036854775808, one above the largest int64_t, which would otherwise wrap.
    if (it->is_number_integer() && !it->is_number_unsigned())
      out = it->get<int64_t>();
    else if (it->is_number_unsigned() && it->get<uint64_t>() <= uint64_t(INT64_MAX))
      out = int64_t(it->get<uint64_t>());
    else
      failed(where, "not a whole number");
  }
  void number(const json& o, const char* key, double& out, const std::string& at) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return;
    // Whole numbers pass too, so a damage written as 0 reads as 0.0.
    if (it->is_number())
      out = it->get<double>();
    else
      failed(at + key, "not a number");
  }
  void text(const json& o, const char* key, std::string& out, const std::string& at) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return;
    if (it->is_string())
      out = it->get<std::string>();
    else
      failed(at + key, "not a text");
  }
  void flag(const json& o, const char* key, bool& out, const std::string& at) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return;
    // The numbers 0 and 1 are refused; only true and false count.
    if (it->is_boolean())
      out = it->get<bool>();
    else
      failed(at + key, "not true or false");
  }
  void time(const json& o, const char* key, Time& out, const std::string& at) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return;
    if (!it->is_string()) {
      failed(at + key, "not a time stamp");
      return;
    }
    auto t = ParseTime(it->get_ref<const std::string&>());
    if (t)
      out = *t;
    else
      failed(at + key, t.error().msg);
  }
  // Returns a pointer into the parsed document, which must outlive it. Missing, null and wrongly
  // typed values all give nullptr, but only the last records a problem.
  const json* object(const json& o, const char* key, const std::string& at) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return nullptr;
    if (!it->is_object()) {
      failed(at + key, "not an object");
      return nullptr;
    }
    return &*it;
  }
  // Elements are read by each(element, "key[i].").
  template <class T, class F>
  void list(const json& o, const char* key, List<T>& out, const std::string& at, F each) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return;
    if (!it->is_array()) {
      failed(at + key, "not a list");
      return;
    }
    // Cleared only once the value is known to be an array, so a missing or null key leaves the
    // list as it was.
    out.clear();
    for (size_t i = 0; i < it->size(); ++i) {
      // Each element starts from its defaults and is appended even when its reader leaves it
      // untouched. A null among the cars therefore becomes a default car, and the later elements
      // keep their positions.
      T v{};
      each((*it)[i], v, fmt::format("{}{}[{}]", at, key, i));
      out.push_back(std::move(v));
    }
  }
  // A list element that must be an object; null reads as an empty one.
  bool element(const json& e, const std::string& at) {
    // False without a problem: the caller skips the fields and the element keeps its defaults.
    if (e.is_null()) return false;
    if (!e.is_object()) return failed(at, "not an object");
    return true;
  }
};

// The braces evaluate their parts from left to right, so the message is built from cause before
// cause is moved away. The final false says that this is not the missing-file case, which Load
// marks with true.
Error decodeError(std::string cause) {
  return Error{Error::decode, "career file: " + cause, std::move(cause), false};
}

}  // namespace

Result<std::string> Career::Bytes() const {
  Writer w;
  // The ordered type keeps keys in the order they are assigned here, so moving a line changes the
  // file's layout.
  ordered_json j;
  j["version"] = Version;
  j["started"] = w.time(Started);
  j["money"] = Money;
  j["home"] = Home;
  j["venue"] = Venue;
  j["car"] = Car;
  j["cars"] = w.list(Cars, [&](const career::Car& c) {
    ordered_json o;
    o["name"] = c.Name;
    o["model"] = c.Model;
    o["damage"] = w.number(c.Damage, "a car's damage");
    o["passes"] = c.Passes;
    return o;
  });
  j["spares"] = w.list(Spares, [](const Spare& s) {
    ordered_json o;
    o["step"] = s.Step;
    o["option"] = s.Option;
    o["paid"] = s.Paid;
    o["car"] = s.Car;
    return o;
  });
  j["ledger"] = w.list(Ledger, [&](const Entry& e) {
    ordered_json o;
    o["when"] = w.time(e.When);
    o["text"] = e.Text;
    o["amount"] = e.Amount;
    return o;
  });
  j["sponsors"] = w.list(Sponsors, [](const std::string& s) { return ordered_json(s); });
  ordered_json st;
  st["passes"] = Stats.Passes;
  st["rounds_won"] = Stats.RoundsWon;
  st["rounds_lost"] = Stats.RoundsLost;
  st["events"] = Stats.Events;
  st["event_wins"] = Stats.EventWins;
  st["grudge_wins"] = Stats.GrudgeWins;
  st["grudge_losses"] = Stats.GrudgeLoss;
  st["best_quarter"] = w.number(Stats.BestQuarter, "the best quarter mile");
  st["best_eighth"] = w.number(Stats.BestEighth, "the best eighth mile");
  st["earned"] = Stats.Earned;
  j["stats"] = st;
  // Without an event the key is left out, and Decode then leaves Event empty.
  if (Event) {
    ordered_json ev;
    ev["kind"] = Event->Kind;
    ev["track"] = Event->Track;
    ev["round"] = Event->Round;
    ev["field"] = w.list(Event->Field, [](int64_t i) { return ordered_json(i); });
    // A zero bet is left out; reading it back gives the field's default, which is also 0.
    if (Event->Bet != 0) ev["bet"] = Event->Bet;
    ev["out"] = Event->Out;
    ev["won"] = Event->Won;
    j["event"] = ev;
  }
  // Checked before the text is made, so a bad time or number anywhere in the career yields an
  // error and no bytes.
  if (!w.problem.empty()) return fail("career file: " + w.problem);
  return vuveru::WriteJSON(j, 1);
}

// No key is required: an empty object decodes to a career with all its defaults, version 0 and no
// money. Keys not read here are ignored and so vanish at the next save.
Result<Career> Decode(std::string_view bytes) {
  auto parsed = vuveru::ReadJSON(bytes);
  if (!parsed) return std::unexpected(decodeError(parsed.error().msg));
  const json& j = *parsed;
  // A file that is not one object holds no career, whatever it parses as.
  if (!j.is_object()) return std::unexpected(decodeError("not a career record"));
  Reader r;
  Career c;
  const std::string top;
  r.integer(j, "version", c.Version, top);
  r.time(j, "started", c.Started, top);
  r.integer(j, "money", c.Money, top);
  r.text(j, "home", c.Home, top);
  r.text(j, "venue", c.Venue, top);
  r.text(j, "car", c.Car, top);
  r.list(j, "cars", c.Cars, top, [&](const json& e, career::Car& v, const std::string& at) {
    if (!r.element(e, at)) return;
    // The prefix places a problem exactly: a bad pass count in the third car is reported at
    // "cars[2].passes".
    const std::string in = at + ".";
    r.text(e, "name", v.Name, in);
    r.text(e, "model", v.Model, in);
    r.number(e, "damage", v.Damage, in);
    r.integer(e, "passes", v.Passes, in);
  });
  r.list(j, "spares", c.Spares, top, [&](const json& e, Spare& v, const std::string& at) {
    if (!r.element(e, at)) return;
    const std::string in = at + ".";
    r.text(e, "step", v.Step, in);
    r.text(e, "option", v.Option, in);
    r.integer(e, "paid", v.Paid, in);
    r.text(e, "car", v.Car, in);
  });
  r.list(j, "ledger", c.Ledger, top, [&](const json& e, Entry& v, const std::string& at) {
    if (!r.element(e, at)) return;
    const std::string in = at + ".";
    r.time(e, "when", v.When, in);
    r.text(e, "text", v.Text, in);
    r.integer(e, "amount", v.Amount, in);
  });
  // A null sponsor becomes an empty id in its place.
  r.list(j, "sponsors", c.Sponsors, top, [&](const json& e, std::string& v, const std::string& at) {
    if (e.is_string())
      v = e.get<std::string>();
    else if (!e.is_null())
      r.failed(at, "not a text");
  });
  if (const json* st = r.object(j, "stats", top)) {
    const std::string in = "stats.";
    r.integer(*st, "passes", c.Stats.Passes, in);
    r.integer(*st, "rounds_won", c.Stats.RoundsWon, in);
    r.integer(*st, "rounds_lost", c.Stats.RoundsLost, in);
    r.integer(*st, "events", c.Stats.Events, in);
    r.integer(*st, "event_wins", c.Stats.EventWins, in);
    r.integer(*st, "grudge_wins", c.Stats.GrudgeWins, in);
    r.integer(*st, "grudge_losses", c.Stats.GrudgeLoss, in);
    r.number(*st, "best_quarter", c.Stats.BestQuarter, in);
    r.number(*st, "best_eighth", c.Stats.BestEighth, in);
    r.integer(*st, "earned", c.Stats.Earned, in);
  }
  if (const json* ev = r.object(j, "event", top)) {
    career::Event e;
    const std::string in = "event.";
    r.text(*ev, "kind", e.Kind, in);
    r.text(*ev, "track", e.Track, in);
    r.integer(*ev, "round", e.Round, in);
    r.list(*ev, "field", e.Field, in, [&](const json& x, int64_t& v, const std::string& at) {
      // The whole-number rule is repeated here because integer looks a key up in an object, and a
      // list element has none. A null opponent reads as index 0.
      if (x.is_number_integer() && (!x.is_number_unsigned() || x.get<uint64_t>() <= uint64_t(INT64_MAX)))
        v = x.get<int64_t>();
      else if (!x.is_null())
        r.failed(at, "not a whole number");
    });
    r.integer(*ev, "bet", e.Bet, in);
    r.flag(*ev, "out", e.Out, in);
    r.flag(*ev, "won", e.Won, in);
    // Set whenever the object is present, so even an empty one gives an event in progress with
    // default fields.
    c.Event = std::move(e);
  }
  // Every field has been tried by now; a single problem discards the whole career, including the
  // parts that read well.
  if (!r.problem.empty()) return std::unexpected(decodeError(r.problem));
  return c;
}

Result<Career> Load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Taken at once, because the calls that build the message may change errno.
    const int err = errno;
    return std::unexpected(Error{Error::read,
                                 fmt::format("open {}: {}", path.string(), std::generic_category().message(err)), "",
                                 err == ENOENT});
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file is normal here; only bad tells of a failed read, and without this
  // test a cut-off text would go to Decode.
  if (in.bad()) return std::unexpected(Error{Error::read, fmt::format("read {}: input/output error", path.string()), "", false});
  return Decode(bytes);
}

Result<void> Save(const std::filesystem::path& path, const Career& c) {
  auto bytes = c.Bytes();
  // Encoding comes first, so a career that can't be written leaves the folder and the old file
  // untouched.
  if (!bytes) return std::unexpected(bytes.error());
  // The folder has to exist before the replacement file can be put into it.
  if (auto m = vuveru::MakeFolders(path.parent_path()); !m) return fail(m.error().msg);
  if (auto w = vuveru::ReplaceFile(path, *bytes); !w) return fail(w.error().msg);
  return {};
}

}  // namespace career
