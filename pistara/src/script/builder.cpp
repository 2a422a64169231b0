#include "script/builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>

#include "script/drivetrain_block.h"
#include "vuveru/units.h"

namespace pistara::script {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kFourPi = 4 * std::numbers::pi;
constexpr double kFiftyThou = 0.050 * 0.0254;
constexpr double kCfm = 0.028316846592 / 60.0;
constexpr int kMaxCylinders = 64;

double rpmFactor() {
  static const double f = vuveru::unitTable().at("rpm");
  return f;
}
double toRpm(double radPerSec) { return radPerSec / rpmFactor(); }
double deg(double rad) { return rad * 180 / std::numbers::pi; }

double wrap(double a, double period) {
  double r = std::fmod(a, period);
  if (r < 0) r += period;
  if (r >= period - 1e-12) r = 0;
  return r;
}

// Arguments of an object or a method call, with the table's defaults behind them.
struct Args {
  const std::vector<ArgSpec>& specs;
  const std::vector<std::optional<Value>>& vals;
  Where at;

  Args(const Object& o) : specs(o.type->args), vals(o.args), at(o.at) {}
  Args(const Record& r) : specs(r.spec->args), vals(r.args), at(r.at) {}

  int index(std::string_view n) const {
    for (size_t i = 0; i < specs.size(); i++)
      if (specs[i].name == n) return int(i);
    throw ScriptError{fmt::format("internal: no argument '{}'", n)};
  }
  const Value* given(std::string_view n) const {
    int i = index(n);
    return vals[size_t(i)] ? &*vals[size_t(i)] : nullptr;
  }
  bool has(std::string_view n) const {
    int i = index(n);
    return vals[size_t(i)] || specs[size_t(i)].hasDefault;
  }
  double num(std::string_view n) const {
    int i = index(n);
    if (vals[size_t(i)]) return vals[size_t(i)]->num;
    return specs[size_t(i)].number;
  }
  double num(std::string_view n, double fallback) const { return has(n) ? num(n) : fallback; }
  int whole(std::string_view n) const { return int(num(n)); }
  bool flag(std::string_view n) const { return num(n) != 0; }
  std::string text(std::string_view n) const {
    int i = index(n);
    if (vals[size_t(i)]) return vals[size_t(i)]->text;
    return specs[size_t(i)].text;
  }
  Object* obj(std::string_view n) const {
    const Value* v = given(n);
    return v && v->kind == Value::Obj ? v->obj : nullptr;
  }
};

std::string called(const Object& o) {
  return o.name.empty() ? o.type->name : fmt::format("{} {}", o.type->name, o.name);
}

// The car's driveline and clutch are rigid here: a script may say so, but one that asks them
// to wind up is refused by name rather than run stiff without a word.
void refuseWindUp(const Object& o, const Args& a, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (a.num(n) != 0) raise(o.at, fmt::format("{}: '{}' is not supported", o.type->name, n));
}

std::vector<const Record*> records(const Object& o, std::string_view method) {
  std::vector<const Record*> r;
  for (const Record& rec : o.records)
    if (rec.spec->name == method) r.push_back(&rec);
  return r;
}

struct Sample {
  double x, y;
};

// The samples of a function object, sorted by x; checks their dims.
std::vector<Sample> samples(const Object& fn, const std::string& what, Dim xDim, Dim yDim, const char* xName,
                            const char* yName) {
  std::vector<Sample> s;
  for (const Record* r : records(fn, "add_sample")) {
    const Value* x = r->arg("x");
    const Value* y = r->arg("y");
    if (!x->dim.plain() && !(x->dim == xDim))
      raise(r->at, fmt::format("{}: x must be {}, not {}", what, xName, describeDim(x->dim)));
    if (!y->dim.plain() && !(y->dim == yDim))
      raise(r->at, fmt::format("{}: y must be {}, not {}", what, yName, describeDim(y->dim)));
    s.push_back(Sample{x->num, y->num});
  }
  std::stable_sort(s.begin(), s.end(), [](const Sample& a, const Sample& b) { return a.x < b.x; });
  return s;
}

template <class T>
int indexOf(std::map<const Object*, int>& map, std::vector<T>& list, const Object* o) {
  auto it = map.find(o);
  if (it != map.end()) return it->second;
  int i = int(list.size());
  map[o] = i;
  list.emplace_back();
  return i;
}

Fuel buildFuel(const Object& f) {
  Args a(f);
  Fuel fuel;
  fuel.molecularMassKg = a.num("molecular_mass");
  fuel.energyDensityJkg = a.num("energy_density");
  fuel.densityKgM3 = a.num("density");
  fuel.molecularAfr = a.num("molecular_afr");
  fuel.maxBurningEfficiency = a.num("max_burning_efficiency");
  fuel.burningEfficiencyRandomness = a.num("burning_efficiency_randomness");
  fuel.lowEfficiencyAttenuation = a.num("low_efficiency_attenuation");
  fuel.maxTurbulenceEffect = a.num("max_turbulence_effect");
  fuel.maxDilutionEffect = a.num("max_dilution_effect");
  fuel.octane = a.num("octane");
  fuel.latentHeatJkg = a.num("latent_heat");
  fuel.chargeCoolingFraction = a.num("charge_cooling_fraction");
  fuel.crack = a.num("crack");
  fuel.flameSpeedFactor = a.num("flame_speed_factor");
  fuel.decompositionEnergyJkg = a.num("decomposition_energy");
  fuel.decompositionFraction = a.num("decomposition_fraction");
  fuel.decompositionProductRatio = a.num("decomposition_product_ratio");
  fuel.richLimit = a.num("rich_limit");
  fuel.leanLimit = a.num("lean_limit");
  fuel.productRatio = a.num("product_ratio");
  if (fuel.molecularMassKg <= 0) raise(f.at, "fuel: molecular_mass must be above 0");
  if (fuel.energyDensityJkg <= 0) raise(f.at, "fuel: energy_density must be above 0");
  if (fuel.molecularAfr <= 0) raise(f.at, "fuel: molecular_afr must be above 0");
  if (fuel.densityKgM3 <= 0) raise(f.at, "fuel: density must be above 0");
  if (Object* t = a.obj("turbulence_to_flame_speed_ratio")) {
    for (const Sample& s : samples(*t, "turbulence_to_flame_speed_ratio", kPlain, kPlain, "a plain number", "a plain number")) {
      fuel.turbulenceX.push_back(s.x);
      fuel.flameSpeedRatio.push_back(s.y);
    }
  }
  return fuel;
}

void buildFlow(FlowCurve& curve, std::vector<Sample> s, const Object& head, const char* port) {
  std::stable_sort(s.begin(), s.end(), [](const Sample& a, const Sample& b) { return a.x < b.x; });
  if (s.size() < 2) raise(head.at, fmt::format("{}: needs at least two {} flow samples", called(head), port));
  for (const Sample& p : s) {
    if (p.x < 0 || p.y < 0) raise(head.at, fmt::format("{}: {} flow samples must not be negative", called(head), port));
    curve.liftM.push_back(p.x);
    curve.flowM3s.push_back(p.y);
  }
}

struct Camshaft {
  const Object* obj = nullptr;
  double intakeCenter = 0, exhaustCenter = 0;  // relative to firing TDC
  double vtecIntakeCenter = 0, vtecExhaustCenter = 0;
};

Camshaft camTiming(const Object& cam) {
  Args a(cam);
  Camshaft c;
  c.obj = &cam;
  double lsa = a.num("lobe_separation");
  double icl = a.given("intake_lobe_center") ? a.num("intake_lobe_center") : lsa;
  double ecl = a.given("exhaust_lobe_center") ? a.num("exhaust_lobe_center") : lsa;
  double adv = a.num("advance");
  // Overlap TDC is a turn after firing TDC; advance moves both lobes earlier.
  c.intakeCenter = kTwoPi + icl - adv;
  c.exhaustCenter = kTwoPi - ecl - adv;
  double vlsa = a.given("vtec_lobe_separation") ? a.num("vtec_lobe_separation") : 0;
  double vicl = a.given("vtec_intake_lobe_center") ? a.num("vtec_intake_lobe_center") : (vlsa > 0 ? vlsa : icl);
  double vecl = a.given("vtec_exhaust_lobe_center") ? a.num("vtec_exhaust_lobe_center") : (vlsa > 0 ? vlsa : ecl);
  c.vtecIntakeCenter = kTwoPi + vicl - adv;
  c.vtecExhaustCenter = kTwoPi - vecl - adv;
  return c;
}

std::string resolveRecordingFile(Interpreter& in, const Object& ir) {
  return in.resolveFile(Args(ir).text("filename"), ir.at, "recording");
}

// A library recording's file, ir/<member>.wav in the script folders; "" when it is not there
// (the engine then plays its pipes or its bare pulses).
std::string findLibraryRecording(Interpreter& in, const std::string& member, Where at) {
  try {
    return in.resolveFile("ir/" + member + ".wav", at, "recording");
  } catch (...) {
    return "";
  }
}

}  // namespace

LobeProfile sampleLobe(const Object& lobe, double centerRad, double liftScale) {
  LobeProfile p;
  p.centerRad = centerRad;
  const std::string& t = lobe.type->identity;
  if (t == "function") {
    std::vector<Sample> s = samples(lobe, "lobe", kAngle, kLength, "an angle", "a length");
    if (s.size() < 2) raise(lobe.at, fmt::format("{}: a lift profile needs at least two samples", called(lobe)));
    double half = std::max(std::fabs(s.front().x), std::fabs(s.back().x));
    if (half <= 0 || half > kTwoPi) raise(lobe.at, fmt::format("{}: lift profile must span 0 to 720 degrees", called(lobe)));
    const int n = 256;
    p.spanRad = 2 * half;
    p.liftM.resize(n);
    for (int i = 0; i < n; i++) {
      double x = -half + p.spanRad * i / (n - 1);
      double y = 0;
      if (x >= s.front().x && x <= s.back().x) {
        auto it = std::lower_bound(s.begin(), s.end(), x, [](const Sample& a, double v) { return a.x < v; });
        if (it == s.begin()) {
          y = it->y;
        } else {
          const Sample& b = *it;
          const Sample& a = *(it - 1);
          y = b.x > a.x ? a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) : b.y;
        }
      }
      p.liftM[size_t(i)] = std::max(0.0, y) * liftScale;
    }
    return p;
  }
  Args a(lobe);
  double d = a.num("duration_at_50_thou");
  double lift = a.num("lift");
  double g = a.num("gamma");
  int n = std::clamp(a.whole("steps"), 16, 1024);
  if (lift <= kFiftyThou) raise(lobe.at, fmt::format("{}: lift must be above 0.050 inch", lobe.type->name));
  if (d <= 0 || d >= kFourPi) raise(lobe.at, fmt::format("{}: duration_at_50_thou must be between 0 and 720 degrees", lobe.type->name));
  if (g <= 0) raise(lobe.at, fmt::format("{}: gamma must be above 0", lobe.type->name));
  bool harmonic = t == "harmonic_cam_lobe";
  double ratio = kFiftyThou / lift;
  double half = 0;
  if (harmonic) {
    double u = std::pow(ratio, 1 / g);
    half = (d / 2) * std::numbers::pi / std::acos(2 * u - 1);
  } else {
    double x50 = std::sqrt(1 - std::pow(ratio, 1 / (3 * g)));
    half = (d / 2) / x50;
  }
  if (!std::isfinite(half) || 2 * half > kFourPi)
    raise(lobe.at, fmt::format("{}: the lobe would stay open for more than two turns", lobe.type->name));
  p.spanRad = 2 * half;
  p.liftM.resize(size_t(n));
  for (int i = 0; i < n; i++) {
    double x = -1 + 2.0 * i / (n - 1);
    double y = harmonic ? std::pow(0.5 * (1 + std::cos(std::numbers::pi * x)), g) : std::pow(std::max(0.0, 1 - x * x), 3 * g);
    p.liftM[size_t(i)] = lift * y * liftScale;
  }
  return p;
}

EngineDescription buildDescription(Interpreter& in) {
  EngineDescription d;
  const Object& E = *in.engine;
  Args ea(E);

  // ---- engine settings
  EngineSettings& s = d.engine;
  s.name = ea.text("name");
  if (s.name.empty()) s.name = std::filesystem::path(in.mainFile->base).stem().string();
  s.starterTorqueNm = ea.num("starter_torque");
  s.starterSpeedRpm = toRpm(ea.num("starter_speed"));
  s.redlineRpm = toRpm(ea.num("redline"));
  s.dynoMinRpm = toRpm(ea.num("dyno_min_speed"));
  s.dynoMaxRpm = toRpm(ea.num("dyno_max_speed"));
  s.dynoHoldStepRpm = toRpm(ea.num("dyno_hold_step"));
  s.throttleGamma = ea.num("throttle_gamma");
  s.simulationFrequencyHz = ea.whole("simulation_frequency");
  if (s.simulationFrequencyHz < 1000 || s.simulationFrequencyHz > 100000)
    raise(E.at, "engine: simulation_frequency must be between 1000 and 100000");
  s.hfGain = ea.num("hf_gain");
  s.jitter = ea.num("jitter");
  s.noise = ea.num("noise");
  s.knockSensitivity = ea.num("knock_sensitivity");
  s.knockDamage = ea.flag("knock_damage");
  s.plugsPerCylinder = ea.whole("plugs_per_cylinder");
  if (s.plugsPerCylinder < 1 || s.plugsPerCylinder > 2) raise(E.at, "engine: plugs_per_cylinder must be 1 or 2");
  s.misfireProbability = ea.num("misfire_probability");
  s.cylinderFuelSpread = ea.num("cylinder_fuel_spread");
  s.fuelEnrichment = ea.num("fuel_enrichment");
  s.idleFuelEnrichment = ea.num("idle_fuel_enrichment");
  s.powerAdderVolume = ea.num("power_adder_volume");
  s.knockVolume = ea.num("knock_volume");
  s.idleLope = ea.num("idle_lope");
  s.idleLopeBase = ea.num("idle_lope_base");
  s.idleScrewRpm = toRpm(ea.num("idle_screw_rpm"));
  s.intakeSound = ea.num("intake_sound");
  s.soundLevelerTimeS = ea.num("sound_leveler_time");
  s.soundBrightnessDb = ea.num("sound_brightness");
  s.soundCrack = ea.num("sound_crack");
  s.soundBody = ea.num("sound_body");

  // ---- fuel and throttle
  bool afrFollowsFuel = false;
  if (Object* f = ea.obj("fuel")) {
    d.fuel = buildFuel(*f);
    afrFollowsFuel = Args(*f).flag("afr_follows_fuel");
  } else {
    Object plainFuel;
    plainFuel.type = findType("fuel");
    plainFuel.args.resize(plainFuel.type->args.size());
    plainFuel.at = E.at;
    d.fuel = buildFuel(plainFuel);
  }
  if (Object* t = ea.obj("throttle")) {
    Args ta(*t);
    d.throttle.gamma = ta.num("gamma");
    if (t->type->identity == "governor") {
      d.throttle.governor = true;
      d.throttle.minSpeedRpm = toRpm(ta.num("min_speed"));
      d.throttle.maxSpeedRpm = toRpm(ta.num("max_speed"));
      if (d.throttle.maxSpeedRpm <= d.throttle.minSpeedRpm) raise(t->at, "governor: max_speed must be above min_speed");
    }
  }

  // ---- crankshaft
  auto cranks = records(E, "add_crankshaft");
  if (cranks.empty()) raise(E.at, "engine has no crankshaft");
  if (cranks.size() > 1) raise(cranks[1]->at, "engine has more than one crankshaft");
  const Object& C = *cranks[0]->arg("crankshaft")->obj;
  Args ca(C);
  d.crank.throwM = ca.num("throw");
  if (d.crank.throwM <= 0) raise(C.at, "crankshaft: throw must be above 0");
  d.crank.flywheelMassKg = ca.num("flywheel_mass");
  d.crank.massKg = ca.num("mass");
  d.crank.frictionTorqueNm = ca.num("friction_torque");
  // The script's tdc only names its own reference; the journals are turned below instead.
  d.crank.tdcRad = 0;
  if (ca.given("moment_of_inertia")) {
    d.crank.momentOfInertia = ca.num("moment_of_inertia");
  } else {
    // A solid crank about as wide as its throw circle, plus a 12 inch flywheel.
    double r = 1.5 * d.crank.throwM;
    d.crank.momentOfInertia = 0.5 * d.crank.massKg * r * r + 0.5 * d.crank.flywheelMassKg * 0.15 * 0.15;
  }
  if (d.crank.momentOfInertia <= 0) raise(C.at, "crankshaft: moment_of_inertia must be above 0");
  std::map<const Object*, int> journalIndex;
  for (const Record* r : records(C, "add_rod_journal")) {
    const Object* j = r->arg("rod_journal")->obj;
    if (journalIndex.contains(j)) raise(r->at, "crankshaft: the same rod journal is added twice");
    journalIndex[j] = int(d.crank.rodJournalAnglesRad.size());
    d.crank.rodJournalAnglesRad.push_back(Args(*j).num("angle"));
  }

  // ---- banks, heads, cylinders
  std::map<const Object*, int> headIndex, intakeIndex, exhaustIndex;
  std::vector<const Object*> headObjs, intakeObjs, exhaustObjs;
  struct CylinderSource {
    const Record* rec;
    const Object* wire;
    double tdc;  // geometric TDC angle in [0, 2 pi)
  };
  std::vector<CylinderSource> sources;
  std::map<const Object*, bool> banksSeen;
  for (const Record* br : records(E, "add_cylinder_bank")) {
    const Object& B = *br->arg("bank")->obj;
    if (banksSeen[&B]) raise(br->at, fmt::format("{} is added twice", called(B)));
    banksSeen[&B] = true;
    Args ba(B);
    Bank bank;
    bank.angleRad = ba.num("angle");
    bank.boreM = ba.num("bore");
    bank.deckHeightM = ba.num("deck_height");
    bank.positionX = ba.num("position_x");
    if (bank.boreM <= 0) raise(B.at, fmt::format("{}: bore must be above 0", called(B)));
    if (bank.deckHeightM <= 0) raise(B.at, fmt::format("{}: deck_height must be above 0", called(B)));
    int bankIndex = int(d.banks.size());
    d.banks.push_back(bank);
    auto cyls = records(B, "add_cylinder");
    if (cyls.empty()) continue;
    auto heads = records(B, "set_cylinder_head");
    if (heads.empty()) raise(B.at, fmt::format("{} has no cylinder head", called(B)));
    const Object* H = heads.back()->arg("head")->obj;
    int head = indexOf(headIndex, d.heads, H);
    if (size_t(head) == headObjs.size()) headObjs.push_back(H);
    for (const Record* cr : cyls) {
      if (d.cylinders.size() >= size_t(kMaxCylinders)) raise(cr->at, "too many cylinders");
      Cylinder cyl;
      cyl.bank = bankIndex;
      cyl.head = head;
      const Object* P = cr->arg("piston")->obj;
      const Object* R = cr->arg("connecting_rod")->obj;
      const Object* J = cr->arg("rod_journal")->obj;
      const Object* I = cr->arg("intake")->obj;
      const Object* X = cr->arg("exhaust_system")->obj;
      int number = int(d.cylinders.size()) + 1;
      auto jt = journalIndex.find(J);
      if (jt == journalIndex.end())
        raise(cr->at, fmt::format("cylinder {}: its rod journal is not on the engine's crankshaft", number));
      cyl.rodJournal = jt->second;
      Args pa(*P), ra(*R), xa(*cr);
      cyl.pistonMassKg = pa.num("mass");
      cyl.compressionHeightM = pa.num("compression_height");
      cyl.wristPinOffsetM = pa.num("wrist_pin_position");
      cyl.pistonDomeVolumeM3 = pa.num("displacement");
      cyl.blowby = pa.num("blowby");
      cyl.rodLengthM = ra.num("length");
      cyl.rodMassKg = ra.num("mass");
      double com = ra.given("center_of_mass") ? ra.num("center_of_mass") : 0.3 * cyl.rodLengthM;
      if (cyl.rodLengthM <= d.crank.throwM)
        raise(R->at, fmt::format("cylinder {}: the connecting rod must be longer than the crank throw", number));
      cyl.rodCenterOfMass = com / cyl.rodLengthM;
      // Not given, the rod is its mass shared between its two ends, and has their moment.
      cyl.rodMomentOfInertia = ra.given("moment_of_inertia") ? ra.num("moment_of_inertia")
                                                             : cyl.rodMassKg * com * (cyl.rodLengthM - com);
      if (cyl.rodMomentOfInertia < 0)
        raise(R->at, fmt::format("cylinder {}: the rod's moment_of_inertia must not be below 0", number));
      if (cyl.compressionHeightM <= 0) raise(P->at, fmt::format("cylinder {}: compression_height must be above 0", number));
      cyl.primaryLengthM = xa.num("primary_length");
      cyl.soundAttenuation = xa.num("sound_attenuation");
      cyl.intake = indexOf(intakeIndex, d.intakes, I);
      if (size_t(cyl.intake) == intakeObjs.size()) intakeObjs.push_back(I);
      cyl.exhaustSystem = indexOf(exhaustIndex, d.exhausts, X);
      if (size_t(cyl.exhaustSystem) == exhaustObjs.size()) exhaustObjs.push_back(X);
      // Room left above the piston at top dead centre.
      double area = std::numbers::pi / 4 * bank.boreM * bank.boreM;
      double chamber = Args(*H).num("chamber_volume");
      double clearance =
          chamber + area * (bank.deckHeightM - d.crank.throwM - cyl.rodLengthM - cyl.compressionHeightM) - cyl.pistonDomeVolumeM3;
      if (clearance <= 0)
        raise(cr->at, fmt::format("cylinder {}: the piston hits the head (check deck height, rod length, compression "
                                  "height and chamber)",
                                  number));
      double journal = d.crank.rodJournalAnglesRad[size_t(cyl.rodJournal)];
      sources.push_back(CylinderSource{cr, cr->arg("ignition_wire")->obj, wrap(bank.angleRad - journal, kTwoPi)});
      d.cylinders.push_back(std::move(cyl));
    }
  }
  if (d.cylinders.empty()) raise(E.at, "engine has no cylinders");

  // ---- ignition and cylinder phase
  auto modules = records(E, "add_ignition_module");
  if (modules.empty()) raise(E.at, "engine has no ignition module");
  if (modules.size() > 1) raise(modules[1]->at, "engine has more than one ignition module");
  const Object& G = *modules[0]->arg("ignition_module")->obj;
  Args ga(G);
  d.ignition.revLimitRpm = toRpm(ga.num("rev_limit"));
  d.ignition.limiterDurationS = ga.num("limiter_duration");
  {
    const Object& curve = *ga.obj("timing_curve");
    for (const Sample& p : samples(curve, "timing curve", kAngularSpeed, kAngle, "an engine speed", "an angle"))
      d.ignition.timing.push_back(TimingPoint{toRpm(p.x), p.y});
    if (d.ignition.timing.empty()) raise(curve.at, "timing curve has no samples");
  }
  auto wires = records(G, "connect_wire");
  if (wires.empty()) raise(G.at, "ignition_module: no wires are connected");
  std::map<const Object*, const Record*> wireRecord;
  bool withAngles = wires[0]->arg("angle") != nullptr;
  for (const Record* w : wires) {
    const Object* wire = w->arg("wire")->obj;
    if (wireRecord.contains(wire)) raise(w->at, "ignition_module: a wire is connected twice");
    wireRecord[wire] = w;
    if ((w->arg("angle") != nullptr) != withAngles) raise(w->at, "ignition_module: give every wire an angle, or none");
  }
  std::map<const Object*, std::vector<size_t>> wireCylinders;
  for (size_t i = 0; i < sources.size(); i++) {
    if (!wireRecord.contains(sources[i].wire))
      raise(sources[i].rec->at, fmt::format("cylinder {}: its ignition wire is not connected", i + 1));
    wireCylinders[sources[i].wire].push_back(i);
  }
  std::vector<double> firing(sources.size(), 0);
  double first = 0, prev = 0;
  bool started = false;
  for (const Record* w : wires) {
    auto it = wireCylinders.find(w->arg("wire")->obj);
    if (it == wireCylinders.end()) continue;  // a spare wire
    const std::vector<size_t>& cyls = it->second;
    double tdc = sources[cyls[0]].tdc;
    for (size_t c : cyls)
      if (std::fabs(wrap(sources[c].tdc - tdc + 1e-6, kTwoPi) - 1e-6) > 1e-6)
        raise(w->at, "ignition_module: cylinders on one wire must reach top dead centre together");
    double f = 0;
    if (withAngles) {
      double want = wrap(w->arg("angle")->num, kFourPi);
      double best = 1e9;
      for (double cand : {tdc, tdc + kTwoPi}) {
        double dist = std::fabs(wrap(want - cand + kTwoPi, kFourPi) - kTwoPi);
        if (dist < best) {
          best = dist;
          f = cand;
        }
      }
      if (best > 2 * std::numbers::pi / 180)
        raise(w->at, fmt::format("cylinder {} fires at {:.1f} degrees, but it is at top dead centre at {:.1f} and {:.1f}",
                                 cyls[0] + 1, deg(want), deg(tdc), deg(tdc + kTwoPi)));
    } else if (!started) {
      f = tdc;
    } else {
      // The next top dead centre of this cylinder after the spark before.
      f = prev + wrap(tdc - prev, kTwoPi);
      if (f <= prev + 1e-9) f += kTwoPi;
      if (f - first >= kFourPi - 1e-9)
        raise(w->at, "ignition_module: the firing order does not fit in two turns of the crankshaft");
    }
    if (!started) {
      first = f;
      started = true;
    }
    prev = f;
    for (size_t c : cyls) firing[c] = f;
  }
  // Turn the crank so that the first cylinder in the firing order fires at 0.
  for (double& j : d.crank.rodJournalAnglesRad) j = wrap(j + first, kTwoPi);
  for (size_t i = 0; i < sources.size(); i++) d.cylinders[i].sparkAngleRad = wrap(firing[i] - first, kFourPi);

  // ---- heads, cams and lobes
  std::vector<Camshaft> cams;
  for (size_t h = 0; h < headObjs.size(); h++) {
    const Object& H = *headObjs[h];
    Args ha(H);
    CylinderHead& head = d.heads[h];
    head.chamberVolumeM3 = ha.num("chamber_volume");
    if (head.chamberVolumeM3 <= 0) raise(H.at, fmt::format("{}: chamber_volume must be above 0", called(H)));
    head.intakeRunnerVolumeM3 = ha.num("intake_runner_volume");
    head.intakeRunnerAreaM2 = ha.num("intake_runner_cross_section_area");
    head.exhaustRunnerVolumeM3 = ha.num("exhaust_runner_volume");
    head.exhaustRunnerAreaM2 = ha.num("exhaust_runner_cross_section_area");
    head.flowAttenuation = ha.num("flow_attenuation");
    head.liftScale = ha.num("lift_scale");
    if (head.intakeRunnerAreaM2 <= 0 || head.exhaustRunnerAreaM2 <= 0)
      raise(H.at, fmt::format("{}: port areas must be above 0", called(H)));
    if (head.liftScale <= 0) raise(H.at, fmt::format("{}: lift_scale must be above 0", called(H)));
    std::vector<Sample> intakeFlow, exhaustFlow;
    for (const Record* r : records(H, "add_flow_sample")) {
      intakeFlow.push_back(Sample{r->arg("lift")->num, r->arg("intake")->num});
      exhaustFlow.push_back(Sample{r->arg("lift")->num, r->arg("exhaust")->num});
    }
    if (Object* f = ha.obj("intake_port_flow"))
      for (const Sample& p : samples(*f, "intake_port_flow", kLength, kFlow, "a lift", "a flow")) intakeFlow.push_back(p);
    if (Object* f = ha.obj("exhaust_port_flow"))
      for (const Sample& p : samples(*f, "exhaust_port_flow", kLength, kFlow, "a lift", "a flow")) exhaustFlow.push_back(p);
    buildFlow(head.intakeFlow, intakeFlow, H, "intake");
    buildFlow(head.exhaustFlow, exhaustFlow, H, "exhaust");
    const Object& cam = *ha.obj("camshaft");
    Args cama(cam);
    if (cama.obj("vtec_intake_lobe") || cama.obj("vtec_exhaust_lobe")) {
      head.vtecMinRpm = toRpm(cama.num("min_rpm"));
      head.vtecMinThrottle = cama.num("min_throttle_position");
      head.vtecMinSpeedMs = cama.num("min_speed");
    }
    cams.push_back(camTiming(cam));
  }
  for (Cylinder& cyl : d.cylinders) {
    const Camshaft& cam = cams[size_t(cyl.head)];
    Args cama(*cam.obj);
    const double scale = 1;  // the simulator applies the head's lift_scale
    cyl.intakeLobe = sampleLobe(*cama.obj("intake_lobe"), cam.intakeCenter, scale);
    cyl.exhaustLobe = sampleLobe(*cama.obj("exhaust_lobe"), cam.exhaustCenter, scale);
    const Object* vi = cama.obj("vtec_intake_lobe");
    const Object* vx = cama.obj("vtec_exhaust_lobe");
    if (vi || vx) {
      cyl.hasVtec = true;
      cyl.vtecIntakeLobe = sampleLobe(vi ? *vi : *cama.obj("intake_lobe"), cam.vtecIntakeCenter, scale);
      cyl.vtecExhaustLobe = sampleLobe(vx ? *vx : *cama.obj("exhaust_lobe"), cam.vtecExhaustCenter, scale);
    }
  }

  // ---- intakes
  for (size_t i = 0; i < intakeObjs.size(); i++) {
    const Object& I = *intakeObjs[i];
    Args ia(I);
    Intake& in2 = d.intakes[i];
    in2.plenumVolumeM3 = ia.num("plenum_volume");
    in2.plenumAreaM2 = ia.num("plenum_cross_section_area");
    if (ia.given("intake_flow_rate")) {
      in2.throttleFlowM3s = ia.num("intake_flow_rate");
    } else if (ia.given("carburetor_cfm")) {
      in2.throttleFlowM3s = ia.num("carburetor_cfm") * kCfm;
    } else {
      raise(I.at, fmt::format("{}: give intake_flow_rate or carburetor_cfm", called(I)));
    }
    if (ia.given("idle_flow_rate")) {
      in2.idleFlowM3s = ia.num("idle_flow_rate");
    } else if (ia.given("idle_flow_rate_cfm")) {
      in2.idleFlowM3s = ia.num("idle_flow_rate_cfm") * kCfm;
    } else {
      // Enough air to idle: 1 CFM of rating per litre the intake feeds.
      double litres = 0;
      for (const Cylinder& c : d.cylinders) {
        if (c.intake != int(i)) continue;
        double bore = d.banks[size_t(c.bank)].boreM;
        litres += std::numbers::pi / 4 * bore * bore * 2 * d.crank.throwM * 1000;
      }
      in2.idleFlowM3s = 1.0 * litres * kCfm;
    }
    in2.idleThrottlePlatePosition = ia.num("idle_throttle_plate_position");
    // A carburettor idles on its plate held open by the idle screw, its idle circuit fed at the
    // plate's edge; a throttle body shuts and an idle air valve, worked by the engine computer
    // that times the injectors, passes the idle air.
    in2.injected = ia.given("intake_flow_rate") && in2.idleThrottlePlatePosition >= 1;
    in2.runnerFlowM3s = ia.num("runner_flow_rate");
    in2.runnerLengthM = ia.num("runner_length");
    in2.velocityDecay = ia.num("velocity_decay");
    in2.throttleGamma = ia.num("throttle_gamma");
    in2.molecularAfr = (afrFollowsFuel || !ia.given("molecular_afr")) ? d.fuel.molecularAfr : ia.num("molecular_afr");
    if (in2.plenumVolumeM3 <= 0 || in2.throttleFlowM3s <= 0 || in2.runnerFlowM3s <= 0)
      raise(I.at, fmt::format("{}: plenum volume and flows must be above 0", called(I)));
  }

  // ---- exhausts and their sound
  for (size_t i = 0; i < exhaustObjs.size(); i++) {
    const Object& X = *exhaustObjs[i];
    Args xa(X);
    Exhaust& ex = d.exhausts[i];
    ex.outletFlowM3s = xa.num("outlet_flow_rate");
    ex.primaryTubeLengthM = xa.num("primary_tube_length");
    ex.primaryFlowM3s = xa.num("primary_flow_rate");
    ex.collectorAreaM2 = xa.num("collector_cross_section_area");
    ex.lengthM = xa.num("length");
    ex.volumeM3 = xa.given("volume") ? xa.num("volume") : ex.collectorAreaM2 * ex.lengthM;
    ex.audioVolume = xa.num("audio_volume");
    ex.velocityDecay = xa.num("velocity_decay");
    if (ex.outletFlowM3s <= 0 || ex.primaryFlowM3s <= 0 || ex.collectorAreaM2 <= 0 || ex.volumeM3 <= 0)
      raise(X.at, fmt::format("{}: flows, area and volume must be above 0", called(X)));
    const Value* ir = xa.given("impulse_response");
    if (!ir) continue;
    if (ir->kind == Value::Recording) {
      ex.impulseResponse = ir->text;
      ex.impulseResponseFile = findLibraryRecording(in, ir->text, X.at);
    } else if (ir->obj->type->identity == "impulse_response") {
      ex.impulseResponse = resolveRecordingFile(in, *ir->obj);
      ex.impulseResponseFile = ex.impulseResponse;
      ex.impulseVolume = Args(*ir->obj).num("volume");
    } else {
      const Object& P = *ir->obj;
      Args pa(P);
      PipeSound ps;
      ps.present = true;
      ps.exhaust = int(i);
      ps.header = pa.text("header");
      ps.muffler = pa.text("muffler");
      ps.crossover = pa.text("crossover");
      ps.outlet = pa.text("outlet");
      ps.levelMuffler = pa.text("level_muffler");
      ps.primaries = pa.whole("primaries");
      ps.primaryLengthM = pa.num("primary_length");
      ps.primaryDiameterM = pa.num("primary_diameter");
      ps.collectorDiameterM = pa.num("collector_diameter");
      ps.collectorLengthM = pa.num("collector_length");
      ps.crossoverPosition = pa.num("crossover_position");
      ps.pipeDiameterM = pa.num("pipe_diameter");
      ps.pipeLengthM = pa.num("pipe_length");
      ps.mufflerLengthM = pa.num("muffler_length");
      ps.mufflerDiameterM = pa.num("muffler_diameter");
      ps.tailLengthM = pa.num("tail_length");
      ps.bankOffsetM = pa.num("bank_offset");
      ps.turbine = pa.flag("turbine") ? 1 : 0;
      ps.gasTemperatureK = pa.num("gas_temperature");
      ps.listenerDistanceM = pa.num("listener_distance");
      ps.pipeAmount = pa.num("pipe_amount");
      ps.volume = pa.num("volume");
      if (const Value* legacy = pa.given("legacy")) {
        if (legacy->kind == Value::Recording) {
          ps.legacyRecording = legacy->text;
          ex.impulseResponseFile = findLibraryRecording(in, legacy->text, X.at);
        } else {
          ps.legacyRecording = resolveRecordingFile(in, *legacy->obj);
          ex.impulseResponseFile = ps.legacyRecording;
        }
        ex.impulseResponse = ps.legacyRecording;
      }
      ex.pipeSound = int(d.pipeSounds.size());
      d.pipeSounds.push_back(std::move(ps));
    }
  }
  for (const Exhaust& ex : d.exhausts)
    if (!ex.impulseResponse.empty()) {
      d.impulseResponse = ex.impulseResponse;
      d.impulseResponseFile = ex.impulseResponseFile;
      d.impulseVolume = ex.impulseVolume;
      break;
    }

  // ---- power adders
  for (const Record* r : records(E, "add_supercharger")) {
    const Object& o = *r->arg("supercharger")->obj;
    Args a(o);
    Supercharger b;
    b.type = a.text("type");
    b.driveRatio = a.num("drive_ratio");
    b.displacementM3 = a.num("displacement", 0);
    b.efficiency = a.num("efficiency");
    b.volumetricEfficiency = a.num("volumetric_efficiency");
    b.maxBoostPa = a.num("max_boost");
    b.impellerDiameterM = a.num("impeller_diameter", 0);
    b.lobes = a.whole("lobes");
    b.gearTeeth = a.whole("gear_teeth");
    b.bypassValve = a.flag("bypass_valve");
    b.drawThrough = a.flag("draw_through");
    b.intercoolerEffectiveness = a.num("intercooler_effectiveness");
    b.boostVolumeM3 = a.num("boost_volume");
    b.driveEfficiency = a.num("drive_efficiency");
    b.whineVolume = a.num("whine_volume");
    b.gearWhineVolume = a.num("gear_whine_volume");
    if (b.type == "centrifugal" && b.impellerDiameterM <= 0) raise(o.at, "supercharger: a centrifugal blower needs impeller_diameter");
    if (b.type != "centrifugal" && b.displacementM3 <= 0) raise(o.at, fmt::format("supercharger: a {} blower needs displacement", b.type));
    if (b.driveRatio <= 0 || b.efficiency <= 0 || b.efficiency > 1) raise(o.at, "supercharger: drive_ratio and efficiency must be above 0");
    // A blower that draws its mixture through the throttle is fed by a carburettor or a hat.
    if (b.drawThrough)
      for (Intake& in : d.intakes) in.injected = false;
    d.superchargers.push_back(std::move(b));
  }
  for (const Record* r : records(E, "add_turbocharger")) {
    const Object& o = *r->arg("turbocharger")->obj;
    Args a(o);
    Turbocharger t;
    t.count = a.whole("count");
    if (t.count < 1 || t.count > 4) raise(o.at, "turbocharger: count must be 1 to 4");
    t.compressorInducerM = a.num("compressor_inducer");
    t.compressorEfficiency = a.num("compressor_efficiency");
    t.turbineWheelM = a.num("turbine_wheel", 1.08 * t.compressorInducerM);
    t.turbineAr = a.num("turbine_ar");
    t.turbineEfficiency = a.num("turbine_efficiency");
    t.inertia = a.num("inertia", 0);
    t.wastegateSpringPa = a.num("wastegate_spring");
    t.wastegateDiameterM = a.num("wastegate_diameter");
    t.wastegateSpanPa = a.num("wastegate_span");
    t.blowOffValve = a.flag("blow_off_valve");
    t.bovVentToAtmosphere = a.flag("bov_vent_to_atmosphere");
    t.intercoolerEffectiveness = a.num("intercooler_effectiveness");
    t.boostVolumeM3 = a.num("boost_volume");
    t.maxBoostPa = a.num("max_boost");
    t.whistleVolume = a.num("whistle_volume");
    t.bovVolume = a.num("bov_volume");
    t.wastegateVolume = a.num("wastegate_volume");
    t.flutterVolume = a.num("flutter_volume");
    t.exhaustMuffling = a.num("exhaust_muffling");
    if (t.compressorInducerM <= 0 || t.turbineWheelM <= 0 || t.turbineAr <= 0)
      raise(o.at, "turbocharger: wheel sizes and A/R must be above 0");
    d.turbochargers.push_back(std::move(t));
  }
  for (const Record* r : records(E, "add_nitrous")) {
    const Object& o = *r->arg("nitrous")->obj;
    Args a(o);
    Nitrous n;
    n.kit = a.text("kit");
    n.shotW = a.num("shot");
    n.dryFuelCompensation = a.num("dry_fuel_compensation");
    n.minRpm = toRpm(a.num("min_rpm"));
    n.maxRpm = toRpm(a.num("max_rpm"));
    n.armThrottle = a.num("arm_throttle");
    n.flowPerHp = a.num("flow_per_hp", 0);
    n.bottleSizeKg = a.num("bottle_size");
    n.bottlePressurePa = a.num("bottle_pressure");
    n.timingRetardRad = a.num("timing_retard");
    n.coolingEffectiveness = a.num("cooling_effectiveness");
    n.hissVolume = a.num("hiss_volume");
    if (n.shotW <= 0) raise(o.at, "nitrous: shot must be above 0");
    d.nitrous.push_back(std::move(n));
  }

  // ---- the engine's own car
  if (in.vehicle) {
    Args a(*in.vehicle);
    Vehicle& v = d.vehicle;
    v.present = true;
    v.massKg = a.num("mass");
    v.dragCoefficient = a.num("drag_coefficient");
    v.crossSectionalAreaM2 = a.num("cross_sectional_area");
    v.diffRatio = a.num("diff_ratio");
    v.tireRadiusM = a.num("tire_radius");
    v.rollingResistanceN = a.num("rolling_resistance");
    refuseWindUp(*in.vehicle, a, {"stiffness", "damping", "max_flex", "limit_flex", "simulate_flex"});
    if (v.massKg <= 0 || v.tireRadiusM <= 0 || v.diffRatio <= 0)
      raise(in.vehicle->at, "vehicle: mass, tire_radius and diff_ratio must be above 0");
  }
  if (in.transmission) {
    Args a(*in.transmission);
    Transmission& t = d.transmission;
    t.present = true;
    t.maxClutchTorqueNm = a.num("max_clutch_torque");
    refuseWindUp(*in.transmission, a,
                 {"clutch_stiffness", "clutch_damping", "max_clutch_flex", "limit_clutch_flex", "simulate_flex"});
    for (const Record* r : records(*in.transmission, "add_gear")) {
      double ratio = r->arg("ratio")->num;
      if (ratio <= 0) raise(r->at, "transmission: gear ratios must be above 0");
      t.gearRatios.push_back(ratio);
    }
  }

  // ---- the drivetrain block
  if (in.drivetrain) d.drivetrain = buildDrivetrain(*in.drivetrain);
  return d;
}

}  // namespace pistara::script
