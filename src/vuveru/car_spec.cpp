#include "vuveru/car_spec.h"

#include <fmt/format.h>

#include "vuveru/script.h"

namespace vuveru {

RuntimeSpec DefaultRuntime() { return RuntimeSpec{1, 1, 8, 2000, 30000, 1.9}; }

CarSpec NewCar(std::string name, std::string engineID) {
  CarSpec c;
  c.Version = carFileVersion;
  c.Name = std::move(name);
  c.Engine = std::move(engineID);
  c.Runtime = DefaultRuntime();
  return c;
}

CarSpec CarSpec::Clone() const {
  // Every field is a value except the pipe choice, which is shared by design.
  return *this;
}

bool CarSpec::operator==(const CarSpec& o) const {
  const bool samePipes = (!Pipes || !o.Pipes) ? Pipes == o.Pipes : *Pipes == *o.Pipes;
  return samePipes && Version == o.Version && Name == o.Name && Engine == o.Engine && Model == o.Model &&
         Overrides == o.Overrides && Fuel == o.Fuel && StrokeMode == o.StrokeMode &&
         PartsExhaust == o.PartsExhaust && ExhaustSound == o.ExhaustSound && Induction == o.Induction &&
         InductionSize == o.InductionSize && InductionLevel == o.InductionLevel &&
         NitrousKit == o.NitrousKit && NitrousShot == o.NitrousShot && Drivetrain == o.Drivetrain &&
         Runtime == o.Runtime;
}

namespace {

void putText(ordered_json& j, const char* key, const std::string& s) {
  if (!s.empty()) j[key] = s;
}

void putNumber(ordered_json& j, const char* key, double x) {
  if (x != 0) j[key] = x;
}

template <class Map>
ordered_json mapJSON(const Map& m) {
  // std::map iterates in byte order, which is the order the file keeps.
  ordered_json out = ordered_json::object();
  for (const auto& [k, v] : m) out[k] = v;
  return out;
}

ordered_json drivetrainJSON(const DrivetrainSpec& d) {
  ordered_json j = ordered_json::object();
  j["gearbox"] = d.Gearbox;
  putText(j, "gear_set", d.GearSet);
  putText(j, "converter", d.Converter);
  j["tires"] = d.Tires;
  if (!d.Values.empty()) j["values"] = mapJSON(d.Values);
  if (!d.Strings.empty()) j["strings"] = mapJSON(d.Strings);
  if (d.AutoShift) j["auto_shift"] = *d.AutoShift;
  if (!d.ShiftRPM.empty()) {
    ordered_json list = ordered_json::array();
    for (double rpm : d.ShiftRPM) list.push_back(rpm);
    j["shift_rpm"] = std::move(list);
  }
  if (d.AutoClutch) j["auto_clutch"] = *d.AutoClutch;
  putNumber(j, "clutch_release", d.ClutchRelease);
  putNumber(j, "measured_torque", d.MeasuredTorque);
  if (!d.Car.empty()) j["car"] = mapJSON(d.Car);
  putText(j, "car_gearbox", d.CarGearbox);
  putText(j, "car_tires", d.CarTires);
  return j;
}

ordered_json pipesJSON(const PipeChoice& p) {
  ordered_json j = ordered_json::object();
  putText(j, "header", p.Header);
  putText(j, "muffler", p.Muffler);
  putText(j, "crossover", p.Crossover);
  putText(j, "outlet", p.Outlet);
  putNumber(j, "pipe_length", p.PipeLength);
  putNumber(j, "tail_length", p.TailLength);
  putNumber(j, "amount", p.Amount);
  return j;
}

ordered_json runtimeJSON(const RuntimeSpec& r) {
  ordered_json j = ordered_json::object();
  j["volume"] = r.Volume;
  j["convolution"] = r.Convolution;
  j["fluid_steps"] = r.FluidSteps;
  j["air_noise_cutoff"] = r.AirNoiseCutoff;
  j["leveler_target"] = r.LevelerTarget;
  j["leveler_max_gain"] = r.LevelerMaxGain;
  return j;
}

// Reads one object's members into fields, naming the member in every failure.
struct decoder {
  std::string prefix;  // "" or "runtime." and the like

  std::unexpected<Error> wrong(std::string_view key, std::string_view want) const {
    return fail(fmt::format("{} is not {}", quote(prefix + std::string(key)), want));
  }

  Result<void> text(const nlohmann::json& v, std::string_view key, std::string& out) const {
    if (v.is_null()) return {};
    if (!v.is_string()) return wrong(key, "a text");
    out = v.get<std::string>();
    return {};
  }
  Result<void> number(const nlohmann::json& v, std::string_view key, double& out) const {
    if (v.is_null()) return {};
    if (!v.is_number()) return wrong(key, "a number");
    out = v.get<double>();
    return {};
  }
  Result<void> whole(const nlohmann::json& v, std::string_view key, int64_t& out) const {
    if (v.is_null()) return {};
    if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX))) {
      out = v.get<int64_t>();
      return {};
    }
    return wrong(key, "a whole number");
  }
  Result<void> flag(const nlohmann::json& v, std::string_view key, std::optional<bool>& out) const {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    if (!v.is_boolean()) return wrong(key, "true or false");
    out = v.get<bool>();
    return {};
  }
  template <class Map>
  Result<void> numbers(const nlohmann::json& v, std::string_view key, Map& out) const {
    if (v.is_null()) return {};
    if (!v.is_object()) return wrong(key, "an object of numbers");
    for (const auto& [k, e] : v.items()) {
      if (e.is_null()) {
        out[k] = 0;
        continue;
      }
      if (!e.is_number()) return wrong(std::string(key) + "." + k, "a number");
      out[k] = e.template get<double>();
    }
    return {};
  }
  template <class Map>
  Result<void> texts(const nlohmann::json& v, std::string_view key, Map& out) const {
    if (v.is_null()) return {};
    if (!v.is_object()) return wrong(key, "an object of texts");
    for (const auto& [k, e] : v.items()) {
      if (e.is_null()) {
        out[k] = "";
        continue;
      }
      if (!e.is_string()) return wrong(std::string(key) + "." + k, "a text");
      out[k] = e.template get<std::string>();
    }
    return {};
  }
  Result<void> list(const nlohmann::json& v, std::string_view key, std::vector<double>& out) const {
    if (v.is_null()) {
      out.clear();
      return {};
    }
    if (!v.is_array()) return wrong(key, "a list of numbers");
    out.clear();
    for (const auto& e : v) {
      if (e.is_null()) {
        out.push_back(0);
        continue;
      }
      if (!e.is_number()) return wrong(key, "a list of numbers");
      out.push_back(e.get<double>());
    }
    return {};
  }
};

#define TRY(expr)                  \
  do {                             \
    if (auto r_ = (expr); !r_) return r_; \
  } while (0)

Result<void> decodeDrivetrain(const nlohmann::json& j, DrivetrainSpec& d) {
  const decoder in{"drivetrain."};
  for (const auto& [key, v] : j.items()) {
    if (key == "gearbox") TRY(in.text(v, key, d.Gearbox));
    else if (key == "gear_set") TRY(in.text(v, key, d.GearSet));
    else if (key == "converter") TRY(in.text(v, key, d.Converter));
    else if (key == "tires") TRY(in.text(v, key, d.Tires));
    else if (key == "values") TRY(in.numbers(v, key, d.Values));
    else if (key == "strings") TRY(in.texts(v, key, d.Strings));
    else if (key == "auto_shift") TRY(in.flag(v, key, d.AutoShift));
    else if (key == "shift_rpm") TRY(in.list(v, key, d.ShiftRPM));
    else if (key == "auto_clutch") TRY(in.flag(v, key, d.AutoClutch));
    else if (key == "clutch_release") TRY(in.number(v, key, d.ClutchRelease));
    else if (key == "measured_torque") TRY(in.number(v, key, d.MeasuredTorque));
    else if (key == "car") TRY(in.numbers(v, key, d.Car));
    else if (key == "car_gearbox") TRY(in.text(v, key, d.CarGearbox));
    else if (key == "car_tires") TRY(in.text(v, key, d.CarTires));
  }
  return {};
}

Result<void> decodePipes(const nlohmann::json& j, PipeChoice& p) {
  const decoder in{"pipes."};
  for (const auto& [key, v] : j.items()) {
    if (key == "header") TRY(in.text(v, key, p.Header));
    else if (key == "muffler") TRY(in.text(v, key, p.Muffler));
    else if (key == "crossover") TRY(in.text(v, key, p.Crossover));
    else if (key == "outlet") TRY(in.text(v, key, p.Outlet));
    else if (key == "pipe_length") TRY(in.number(v, key, p.PipeLength));
    else if (key == "tail_length") TRY(in.number(v, key, p.TailLength));
    else if (key == "amount") TRY(in.number(v, key, p.Amount));
  }
  return {};
}

Result<void> decodeRuntime(const nlohmann::json& j, RuntimeSpec& r) {
  const decoder in{"runtime."};
  for (const auto& [key, v] : j.items()) {
    if (key == "volume") TRY(in.number(v, key, r.Volume));
    else if (key == "convolution") TRY(in.number(v, key, r.Convolution));
    else if (key == "fluid_steps") TRY(in.number(v, key, r.FluidSteps));
    else if (key == "air_noise_cutoff") TRY(in.number(v, key, r.AirNoiseCutoff));
    else if (key == "leveler_target") TRY(in.number(v, key, r.LevelerTarget));
    else if (key == "leveler_max_gain") TRY(in.number(v, key, r.LevelerMaxGain));
  }
  return {};
}

}  // namespace

ordered_json CarJSON(const CarSpec& car) {
  ordered_json j = ordered_json::object();
  j["version"] = car.Version;
  j["name"] = car.Name;
  j["engine"] = car.Engine;
  putText(j, "model", car.Model);
  j["overrides"] = mapJSON(car.Overrides);
  putText(j, "fuel", car.Fuel);
  putText(j, "stroke_mode", car.StrokeMode);
  putText(j, "parts_exhaust", car.PartsExhaust);
  // A choice that keeps everything is the same as none.
  if (car.Pipes && !car.Pipes->empty()) j["pipes"] = pipesJSON(*car.Pipes);
  putText(j, "exhaust_sound", car.ExhaustSound);
  putText(j, "induction", car.Induction);
  putText(j, "induction_size", car.InductionSize);
  putText(j, "induction_level", car.InductionLevel);
  putText(j, "nitrous_kit", car.NitrousKit);
  putNumber(j, "nitrous_shot", car.NitrousShot);
  if (car.Drivetrain) j["drivetrain"] = drivetrainJSON(*car.Drivetrain);
  j["runtime"] = runtimeJSON(car.Runtime);
  return j;
}

Result<void> DecodeCar(const nlohmann::json& j, CarSpec& car) {
  if (!j.is_object()) return fail("not a car: the file holds no JSON object");
  const decoder in{""};
  for (const auto& [key, v] : j.items()) {
    if (key == "version") TRY(in.whole(v, key, car.Version));
    else if (key == "name") TRY(in.text(v, key, car.Name));
    else if (key == "engine") TRY(in.text(v, key, car.Engine));
    else if (key == "model") TRY(in.text(v, key, car.Model));
    else if (key == "overrides") TRY(in.texts(v, key, car.Overrides));
    else if (key == "fuel") TRY(in.text(v, key, car.Fuel));
    else if (key == "stroke_mode") TRY(in.text(v, key, car.StrokeMode));
    else if (key == "parts_exhaust") TRY(in.text(v, key, car.PartsExhaust));
    else if (key == "exhaust_sound") TRY(in.text(v, key, car.ExhaustSound));
    else if (key == "induction") TRY(in.text(v, key, car.Induction));
    else if (key == "induction_size") TRY(in.text(v, key, car.InductionSize));
    else if (key == "induction_level") TRY(in.text(v, key, car.InductionLevel));
    else if (key == "nitrous_kit") TRY(in.text(v, key, car.NitrousKit));
    else if (key == "nitrous_shot") TRY(in.number(v, key, car.NitrousShot));
    else if (key == "pipes") {
      if (v.is_null()) {
        car.Pipes.reset();
      } else {
        if (!v.is_object()) return in.wrong(key, "an object");
        PipeChoice p = car.Pipes ? *car.Pipes : PipeChoice{};
        TRY(decodePipes(v, p));
        car.Pipes = std::make_shared<const PipeChoice>(std::move(p));
      }
    } else if (key == "drivetrain") {
      if (v.is_null()) {
        car.Drivetrain.reset();
      } else {
        if (!v.is_object()) return in.wrong(key, "an object");
        if (!car.Drivetrain) car.Drivetrain.emplace();
        TRY(decodeDrivetrain(v, *car.Drivetrain));
      }
    } else if (key == "runtime") {
      if (v.is_null()) continue;
      if (!v.is_object()) return in.wrong(key, "an object");
      TRY(decodeRuntime(v, car.Runtime));
    }
  }
  // Override texts are put into the generated script as they stand, so a file must
  // not smuggle in more than the one value each replaces.
  for (const auto& [id, text] : car.Overrides)
    if (!isSingleExpression(text)) return fail(fmt::format("the change to {} is not a single value", quote(id)));
  return {};
}

#undef TRY

bool isSingleExpression(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  // Wrapped as the only argument of a call: a text that closes the call early, adds
  // an argument or a statement, or comments out the ")" does not come back as one.
  std::string probe = "__value(";
  probe += text;
  probe += ")";
  auto parsed = parseScriptText(probe);
  if (!parsed) return false;
  const Script& sc = **parsed;
  if (sc.Calls.empty() || !sc.NodeList.empty() || !sc.Labels.empty() || !sc.Inputs.empty()) return false;
  const Call& c = sc.Calls.front();
  const int64_t lastTok = int64_t(sc.toks.size()) - 2;  // the token before the end token
  if (c.Callee != "__value" || c.CalleeTok != 0 || c.Parent != -1 || c.Close != lastTok) return false;
  if (c.Args.size() != 1 || !c.Args[0].Name.empty()) return false;
  return c.Args[0].Start == c.Open + 1 && c.Args[0].End == c.Close;
}

}  // namespace vuveru
