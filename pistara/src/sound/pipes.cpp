#include "sound/pipes.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

namespace pistara::sound {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInch = 0.0254;
// The velocity decay an exhaust has unless its script says: the pipes' plain loss.
constexpr double kPlainVelocityDecay = 0.5;

double soundSpeed(double kelvin) { return std::sqrt(1.33 * 287.0 * std::max(250.0, kelvin)); }

double onePole(double hz, double rate) { return std::exp(-2.0 * kPi * std::clamp(hz, 10.0, 0.45 * rate) / rate); }

// The muffler a recording was made with, for a muffler left to "auto".
std::string mufflerOfRecording(const std::string& recording) {
  std::string name = recording;
  auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.size() > 4 && name.ends_with(".wav")) name.resize(name.size() - 4);
  static const std::map<std::string, std::string> byName = {
      {"default_0", "stock"},          {"real_engine_0", "none"},        {"real_engine_1", "turbo"},
      {"real_engine_2", "chambered"},  {"sharp_0", "none"},              {"mild_exhaust_0", "glasspack"},
      {"mild_exhaust_0_reverb", "glasspack"}, {"minimal_muffling_01", "glasspack"},
      {"minimal_muffling_02", "turbo"}, {"minimal_muffling_03", "none"}};
  auto it = byName.find(name);
  return it == byName.end() ? "chambered" : it->second;
}

// A muffler left to "auto": the one the recording was made with, as the script says or as the
// recording's name tells.
std::string autoMuffler(const PipeSound& ps) {
  const std::string& m = ps.levelMuffler;
  if (m == "stock" || m == "turbo" || m == "chambered" || m == "glasspack" || m == "none") return m;
  return mufflerOfRecording(ps.legacyRecording);
}

// How loud each muffler lets the pipes be, against open pipes.
double mufflerLoudness(const std::string& m) {
  if (m == "stock") return 0.45;
  if (m == "turbo") return 0.6;
  if (m == "chambered") return 0.75;
  if (m == "glasspack") return 0.85;
  return 1.0;
}

enum class Loss { Plain, Packed, Turbine, Chamber };

}  // namespace

struct PipeBuilder {
  PipeNetwork& n;
  double rate;
  std::vector<std::vector<PipeNetwork::End>> attach;  // per node
  // The exhaust's velocity decay over the plain one: how much more (or less) of the gas's
  // motion each metre of its pipes takes, for the tubes built now.
  double decay = 1;

  int node(PipeNetwork::Kind k) {
    PipeNetwork::Node nd;
    nd.kind = k;
    n.nodes_.push_back(nd);
    attach.emplace_back();
    return int(n.nodes_.size()) - 1;
  }

  // A tube from node a to node b. Returns its index, or -1 when it is too short to matter,
  // in which case b is merged into a by the caller's choice of nodes.
  int tube(int a, int b, double lengthM, double diaM, double kelvin, Loss loss, std::string what) {
    PipeNetwork::Tube t;
    const double c = soundSpeed(kelvin);
    t.delay = float(std::max(1.0, lengthM / c * rate));
    t.whole = uint32_t(t.delay);
    t.frac = t.delay - float(t.whole);
    const double area = kPi * 0.25 * diaM * diaM;
    t.admittance = float(area / (0.6 * c) * 1e4);
    // Losses: narrow and long tubes take more of the highs; packing, a turbine and a chamber's
    // baffles more again.
    double fc = 9000.0 * std::sqrt(std::clamp(diaM / 0.045, 0.3, 4.0)) / (1.0 + 0.25 * lengthM);
    double dc = std::exp(-0.02 * decay * lengthM / std::sqrt(std::clamp(diaM / 0.045, 0.3, 4.0)));
    switch (loss) {
      case Loss::Plain: break;
      case Loss::Packed: fc = std::min(fc, 1100.0); dc *= 0.8; break;
      case Loss::Turbine: fc = std::min(fc, 900.0); dc *= 0.6; break;
      case Loss::Chamber: fc = std::min(fc, 3500.0); dc *= 0.93; break;
    }
    t.lpA = float(onePole(fc, rate));
    t.lpB = float(dc);
    // Room for a rarefaction to arrive late (it runs slower than sound).
    t.longest = t.delay * 1.5f + 2.f;
    uint32_t len = 4;
    while (len < uint32_t(t.longest) + 4) len *= 2;
    t.offset = uint32_t(n.fwd_.size());
    t.mask = len - 1;
    n.fwd_.resize(n.fwd_.size() + len, 0.f);
    n.bwd_.resize(n.bwd_.size() + len, 0.f);
    n.what_.push_back(fmt::format("{} {:.0f} in x {:.2f} in", what, lengthM / kInch, diaM / kInch));
    n.tubes_.push_back(t);
    int i = int(n.tubes_.size()) - 1;
    attach[size_t(a)].push_back({i, 0});
    attach[size_t(b)].push_back({i, 1});
    return i;
  }

  // A run of tube from a node; returns the node at its far end.
  int run(int from, double lengthM, double diaM, double kelvin, Loss loss, const std::string& what) {
    if (lengthM < 0.01) return from;
    int to = node(PipeNetwork::Kind::Junction);
    tube(from, to, lengthM, diaM, kelvin, loss, what);
    return to;
  }

  int open(int from, double side, double distanceM) {
    int o = node(PipeNetwork::Kind::Open);
    // The open end is the far end of a very short stub, so it gets a tube of its own.
    PipeNetwork::Outlet out;
    side = std::clamp(side, -1.0, 1.0);
    const double level = 1.0 / std::max(0.5, distanceM);
    out.gainL = float(level * (1.0 - 0.6 * side) / 1.6);
    out.gainR = float(level * (1.0 + 0.6 * side) / 1.6);
    // Air and ground take the top off with distance.
    out.airA = float(onePole(16000.0 / (1.0 + 0.08 * distanceM), rate));
    n.nodes_[size_t(o)].outlet = int(n.outlets_.size());
    n.outlets_.push_back(out);
    attach[size_t(o)] = {};
    // Join: the open node takes over whatever ends at `from`.
    return merge(from, o);
  }

  // Makes node `into` stand for node `from` (moves from's attachments).
  int merge(int from, int into) {
    for (auto e : attach[size_t(from)]) attach[size_t(into)].push_back(e);
    attach[size_t(from)].clear();
    return into;
  }

  void finish() {
    // Drop nodes with nothing attached, flatten the attachments.
    std::vector<PipeNetwork::Node> kept;
    for (size_t i = 0; i < n.nodes_.size(); ++i) {
      if (attach[i].empty()) continue;
      PipeNetwork::Node nd = n.nodes_[i];
      nd.first = int(n.ends_.size());
      nd.count = int(attach[i].size());
      nd.sumY = 0;
      for (auto e : attach[i]) {
        n.ends_.push_back(e);
        nd.sumY += n.tubes_[size_t(e.tube)].admittance;
      }
      nd.invY = nd.sumY > 0 ? 1.f / nd.sumY : 0.f;
      kept.push_back(nd);
    }
    // Junctions, then ports, then open ends: each kind in a loop of its own.
    std::stable_sort(kept.begin(), kept.end(), [](const PipeNetwork::Node& a, const PipeNetwork::Node& b) {
      auto rank = [](PipeNetwork::Kind k) { return k == PipeNetwork::Kind::Junction ? 0 : (k == PipeNetwork::Kind::Port ? 1 : 2); };
      return rank(a.kind) < rank(b.kind);
    });
    n.junctions_ = int(std::count_if(kept.begin(), kept.end(), [](auto& x) { return x.kind == PipeNetwork::Kind::Junction; }));
    n.ports_ = int(std::count_if(kept.begin(), kept.end(), [](auto& x) { return x.kind == PipeNetwork::Kind::Port; }));
    n.nodes_ = std::move(kept);
    const size_t t = n.tubes_.size();
    n.in_.assign(2 * t, 0.f), n.out_.assign(2 * t, 0.f), n.st_.assign(2 * t, 0.f);
    n.delayNow_.resize(2 * t);
    n.steady_.assign(2 * t, 0.f);
    for (size_t i = 0; i < t; ++i) n.delayNow_[2 * i] = n.delayNow_[2 * i + 1] = n.tubes_[i].delay;
    for (auto e : n.ends_) {
      n.endIdx_.push_back(uint32_t(2 * e.tube + e.side));
      n.endY_.push_back(n.tubes_[size_t(e.tube)].admittance);
    }
  }
};

namespace {

// One side's pipe from the collector on: where it starts and how it goes on.
struct Line {
  int node;
  double side;
  double pipeLenM, pipeDiaM;
  double kelvin;
  int sound;  // index into the description's pipe sounds
};

}  // namespace

PipeNetwork PipeNetwork::build(const EngineDescription& d, const std::vector<double>& cylinderSide, double rate) {
  PipeNetwork n;
  n.rate_ = rate;
  if (d.pipeSounds.empty()) return n;
  PipeBuilder b{n, rate, {}};
  auto decayOf = [&](const Exhaust& ex) {
    return std::isfinite(ex.velocityDecay) ? std::clamp(ex.velocityDecay, 0.0, 1.0) / kPlainVelocityDecay : 1.0;
  };
  std::vector<Line> lines;
  std::vector<double> lineGain, outletGain;

  for (size_t si = 0; si < d.pipeSounds.size(); ++si) {
    const PipeSound& ps = d.pipeSounds[si];
    if (ps.exhaust < 0 || size_t(ps.exhaust) >= d.exhausts.size()) continue;
    const Exhaust& ex = d.exhausts[size_t(ps.exhaust)];
    std::map<int, std::vector<int>> sides;  // bank -> cylinders, in description order
    for (size_t c = 0; c < d.cylinders.size(); ++c)
      if (d.cylinders[c].exhaustSystem == ps.exhaust) sides[d.cylinders[c].bank].push_back(int(c));
    if (sides.empty()) continue;

    b.decay = decayOf(ex);
    const double port = ps.gasTemperatureK > 0 ? ps.gasTemperatureK : 950.0;
    const double distance = ps.listenerDistanceM > 0 ? ps.listenerDistanceM : 3.0;
    const double baseLen = ps.primaryLengthM > 0 ? ps.primaryLengthM : ex.primaryTubeLengthM;
    std::string header = ps.header;
    if (ps.outlet == "zoomie") header = "zoomie";
    if (header.empty() || header == "auto")
      header = baseLen < 10 * kInch ? "manifold" : (baseLen < 20 * kInch ? "shorty" : "long_tube");
    const bool turbine = ps.turbine > 0 || header.starts_with("turbo");
    const double collDia = ps.collectorDiameterM > 0 ? ps.collectorDiameterM
                                                     : std::sqrt(4.0 * std::max(ex.collectorAreaM2, 1e-4) / kPi);
    const double primDia = ps.primaryDiameterM > 0 ? ps.primaryDiameterM : std::clamp(0.58 * collDia, 1.25 * kInch, 2.5 * kInch);
    const double pipeDia = ps.pipeDiameterM > 0 ? ps.pipeDiameterM : std::max(2.0 * kInch, 0.85 * collDia);
    std::string outlet = ps.outlet;
    std::string muffler = ps.muffler;
    if (muffler.empty() || muffler == "auto") muffler = autoMuffler(ps);
    if (outlet.empty() || outlet == "auto") outlet = turbine ? "turbo_dump" : (muffler == "none" && ex.lengthM < 0.6 ? "open_collector" : "tailpipe");
    double pipeLen = ps.pipeLengthM > 0 ? ps.pipeLengthM : (outlet == "open_collector" ? 0.05 : (outlet == "side_dump" ? 0.5 : 0.6 * ex.lengthM));
    double collLen = ps.collectorLengthM > 0 ? ps.collectorLengthM
                     : header == "long_tube" || header == "turbo_header" ? 10 * kInch
                     : header == "tri_y" ? 8 * kInch : header == "shorty" ? 5 * kInch : 3 * kInch;
    const double gain = std::max(0.0, ps.volume) * std::max(0.0, ex.audioVolume) * mufflerLoudness(muffler);

    std::vector<Line> ends;
    int bankIndex = 0;
    for (auto& [bank, cyls] : sides) {
      double side = 0;
      if (!cyls.empty()) side = cylinderSide[size_t(cyls.front())];
      auto primary = [&](int c, int to) {
        int v = b.node(Kind::Port);
        n.nodes_[size_t(v)].cylinder = c;
        const double len = std::max(0.05, baseLen + d.cylinders[size_t(c)].primaryLengthM);
        if (to < 0) to = b.node(Kind::Junction);
        b.tube(v, to, len, primDia, port, Loss::Plain, fmt::format("primary {}", c + 1));
        return to;
      };
      int end = -1;
      if (header == "zoomie") {
        for (int c : cyls) {
          b.open(primary(c, -1), side * 0.7, distance);
          n.outlets_.back().gainL *= float(gain);
          n.outlets_.back().gainR *= float(gain);
          outletGain.push_back(gain);
        }
        ++bankIndex;
        continue;
      }
      if (header == "manifold" || header == "turbo_manifold") {
        // A log: each port's short runner joins the log in turn; the gas leaves at the back.
        int prev = -1;
        for (size_t k = 0; k < cyls.size(); ++k) {
          int at = primary(cyls[k], -1);
          if (prev >= 0) b.tube(prev, at, 4.5 * kInch, collDia, port - 30, Loss::Plain, "log");
          prev = at;
        }
        end = b.run(prev, collLen, collDia, port - 50, Loss::Plain, "log outlet");
      } else if (header == "tri_y") {
        // Pairs that fire apart into secondaries, then one collector.
        int coll = b.node(Kind::Junction);
        size_t half = (cyls.size() + 1) / 2;
        for (size_t k = 0; k < half; ++k) {
          int j = b.node(Kind::Junction);
          primary(cyls[k], j);
          if (k + half < cyls.size()) primary(cyls[k + half], j);
          b.tube(j, coll, 14 * kInch, primDia * 1.2, port - 30, Loss::Plain, "secondary");
        }
        end = b.run(coll, collLen, collDia, port - 50, Loss::Plain, "collector");
      } else {
        // Primaries into collectors of `primaries` tubes each, the collectors merged.
        size_t per = ps.primaries > 0 ? size_t(ps.primaries) : cyls.size();
        std::vector<int> colls;
        for (size_t k = 0; k < cyls.size(); k += per) {
          int j = b.node(Kind::Junction);
          for (size_t m = k; m < std::min(cyls.size(), k + per); ++m) primary(cyls[m], j);
          colls.push_back(b.run(j, collLen, collDia, port - 50, Loss::Plain, "collector"));
        }
        end = colls.front();
        if (colls.size() > 1) {
          end = b.node(Kind::Junction);
          for (int c : colls) b.tube(c, end, 6 * kInch, collDia, port - 60, Loss::Plain, "merge");
        }
      }
      if (turbine) end = b.run(end, 4 * kInch, collDia * 0.45, port - 80, Loss::Turbine, "turbine");
      double len = pipeLen + (bankIndex % 2 == 1 ? ps.bankOffsetM : 0.0);
      ends.push_back({end, side, len, pipeDia, port - 150, int(si)});
      ++bankIndex;
    }
    if (ends.empty()) continue;

    // Both banks into one system without a crossover of their own: a Y-pipe into one line.
    const bool crossed = (ps.crossover == "x" || ps.crossover == "h");
    if (ends.size() > 1 && !crossed) {
      int y = b.node(Kind::Junction);
      double mean = 0;
      for (auto& e : ends) {
        b.tube(e.node, y, std::max(0.1, 0.25 * e.pipeLenM), e.pipeDiaM, e.kelvin, Loss::Plain, "y-pipe");
        mean += e.pipeLenM;
      }
      mean /= double(ends.size());
      ends = {{y, 0.35, 0.75 * mean, pipeDia * 1.15, port - 170, int(si)}};
    }
    for (auto& e : ends) {
      lines.push_back(e);
      lineGain.push_back(gain);
    }
    (void)outlet;
  }

  // Crossovers, between the lines of sounds that ask for one, in pairs.
  std::vector<int> crossing;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& c = d.pipeSounds[size_t(lines[i].sound)].crossover;
    if (c == "x" || c == "h") crossing.push_back(int(i));
  }
  for (size_t k = 0; k + 1 < crossing.size(); k += 2) {
    Line& a = lines[size_t(crossing[k])];
    Line& c = lines[size_t(crossing[k + 1])];
    const PipeSound& ps = d.pipeSounds[size_t(a.sound)];
    b.decay = 0.5 * (decayOf(d.exhausts[size_t(ps.exhaust)]) +
                     decayOf(d.exhausts[size_t(d.pipeSounds[size_t(c.sound)].exhaust)]));
    double at = ps.crossoverPosition > 0 ? ps.crossoverPosition : std::min(0.4 * a.pipeLenM, 0.6);
    at = std::min(at, 0.9 * std::min(a.pipeLenM, c.pipeLenM));
    int na = b.run(a.node, std::max(0.02, at), a.pipeDiaM, a.kelvin, Loss::Plain, "pipe to crossover");
    int nc = b.run(c.node, std::max(0.02, at + (c.pipeLenM - a.pipeLenM) * 0.3), c.pipeDiaM, c.kelvin, Loss::Plain,
                   "pipe to crossover");
    if (ps.crossover == "x") {
      // The two pipes meet in one short chamber and part again.
      int x = b.node(Kind::Junction);
      b.tube(na, x, 3 * kInch, a.pipeDiaM * 1.2, a.kelvin, Loss::Plain, "x-pipe");
      b.tube(nc, x, 3 * kInch, c.pipeDiaM * 1.2, c.kelvin, Loss::Plain, "x-pipe");
      int oa = b.node(Kind::Junction), oc = b.node(Kind::Junction);
      b.tube(x, oa, 3 * kInch, a.pipeDiaM * 1.2, a.kelvin, Loss::Plain, "x-pipe");
      b.tube(x, oc, 3 * kInch, c.pipeDiaM * 1.2, c.kelvin, Loss::Plain, "x-pipe");
      na = oa, nc = oc;
    } else {
      b.tube(na, nc, 14 * kInch, a.pipeDiaM * 0.9, a.kelvin, Loss::Plain, "h-pipe");
    }
    c.pipeLenM = std::max(0.02, c.pipeLenM - at);
    a.pipeLenM = std::max(0.02, a.pipeLenM - at);
    a.node = na, c.node = nc;
  }

  // Each line on: the rest of its pipe, the muffler, the tail, the open end.
  for (size_t i = 0; i < lines.size(); ++i) {
    Line& l = lines[i];
    const PipeSound& ps = d.pipeSounds[size_t(l.sound)];
    const Exhaust& ex = d.exhausts[size_t(ps.exhaust)];
    b.decay = decayOf(ex);
    std::string muffler = ps.muffler;
    if (muffler.empty() || muffler == "auto") muffler = autoMuffler(ps);
    std::string outlet = ps.outlet;
    int at = b.run(l.node, l.pipeLenM, l.pipeDiaM, l.kelvin, Loss::Plain, "pipe");
    const double mk = l.kelvin - 100;
    const double ml = ps.mufflerLengthM;
    const double md = ps.mufflerDiameterM;
    if (muffler == "glasspack") {
      at = b.run(at, ml > 0 ? ml : 18 * kInch, l.pipeDiaM * 1.05, mk, Loss::Packed, "glasspack");
    } else if (muffler == "chambered") {
      const double len = ml > 0 ? ml : 14 * kInch, dia = md > 0 ? md : 5.5 * kInch;
      at = b.run(at, 0.45 * len, dia, mk, Loss::Chamber, "chamber");
      at = b.run(at, 1.5 * kInch, l.pipeDiaM * 0.8, mk, Loss::Plain, "baffle");
      at = b.run(at, 0.45 * len, dia, mk, Loss::Chamber, "chamber");
    } else if (muffler == "turbo") {
      const double len = ml > 0 ? ml : 18 * kInch, dia = md > 0 ? md : 6.5 * kInch;
      at = b.run(at, 0.4 * len, dia, mk, Loss::Chamber, "chamber");
      at = b.run(at, 5 * kInch, l.pipeDiaM * 0.6, mk, Loss::Packed, "s-bend");
      at = b.run(at, 0.4 * len, dia, mk, Loss::Chamber, "chamber");
    } else if (muffler == "stock") {
      const double len = ml > 0 ? ml : 20 * kInch, dia = md > 0 ? md : 7 * kInch;
      at = b.run(at, 0.3 * len, dia, mk, Loss::Chamber, "chamber");
      at = b.run(at, 0.4 * len, l.pipeDiaM * 0.7, mk, Loss::Packed, "perforated tube");
      at = b.run(at, 0.3 * len, dia, mk, Loss::Packed, "chamber");
    }
    double tail = ps.tailLengthM > 0 ? ps.tailLengthM : (muffler == "none" ? 0.0 : 20 * kInch);
    if (outlet == "side_dump" || outlet == "open_collector") tail = std::min(tail, 4 * kInch);
    at = b.run(at, tail, l.pipeDiaM, mk - 100, Loss::Plain, "tail");
    // The open end needs a tube ending at it.
    if (b.attach[size_t(at)].size() != 1 || n.nodes_[size_t(at)].kind == Kind::Port) {
      int stub = b.node(Kind::Junction);
      b.tube(at, stub, 0.05, l.pipeDiaM, mk, Loss::Plain, "stub");
      at = stub;
    }
    double side = outlet == "side_dump" ? (l.side == 0 ? 1.0 : l.side) : l.side * 0.6;
    b.open(at, side, ps.listenerDistanceM > 0 ? ps.listenerDistanceM : 3.0);
    auto& o = n.outlets_.back();
    o.gainL *= float(lineGain[i]);
    o.gainR *= float(lineGain[i]);
    o.openFc = float(soundSpeed(mk) / (2 * kPi * 0.5 * l.pipeDiaM) * 0.6);
    outletGain.push_back(lineGain[i]);
    (void)ex;
  }
  // Zoomies' open ends.
  for (auto& o : n.outlets_)
    if (o.openFc == 0) o.openFc = float(soundSpeed(850) / (2 * kPi * 0.02) * 0.6);
  b.finish();
  for (auto& nd : n.nodes_) {
    if (nd.kind != Kind::Open) continue;
    nd.openLp = float(onePole(n.outlets_[size_t(nd.outlet)].openFc, rate));
  }
  n.setRinging(1);
  n.setFlowNoise(0, 2000);

  // Level: scale so a slow swell of flow through the pipes (30 ms, the gas of a whole exhaust
  // stroke, which any muffler must let out) carries the energy of the bare swell's rate of
  // change, times what the muffler lets through. The sharp blow-downs then come out as the
  // pipes pass them: a muffler's chambers and packing take them down, open pipes do not.
  // Matching a sharp pulse instead would lift a muffler back to the open pipes' level.
  const int rise = std::max(2, int(0.01 * rate)), fallOff = std::max(2, int(0.02 * rate));
  std::vector<float> pulse(size_t(rise + fallOff));
  for (int s = 0; s < rise + fallOff; ++s)
    pulse[size_t(s)] = float(s < rise ? 0.5 - 0.5 * std::cos(kPi * s / rise) : 0.5 + 0.5 * std::cos(kPi * (s - rise) / fallOff));
  double bare = 0;
  for (size_t s = 0; s <= pulse.size(); ++s) {
    const double d = (s < pulse.size() ? pulse[s] : 0.0) - (s > 0 ? pulse[s - 1] : 0.0);
    bare += d * d;
  }
  double got = 0, want = 0;
  std::vector<float> imp(d.cylinders.size(), 0.f);
  const int len = int(0.3 * rate);
  n.gain_ = 1;
  for (size_t c = 0; c < d.cylinders.size(); ++c) {
    bool piped = false;
    for (auto& nd : n.nodes_) piped |= nd.kind == Kind::Port && nd.cylinder == int(c);
    if (!piped) continue;
    n.reset();
    for (int s = 0; s < len; ++s) {
      imp[c] = size_t(s) < pulse.size() ? pulse[size_t(s)] : 0.f;
      float l = 0, r = 0;
      n.step(imp.data(), l, r);
      got += 0.5 * (double(l) * l + double(r) * r);
    }
    imp[c] = 0;
    want += 0.5 * bare;  // the bare pulse's difference, panned to the middle
  }
  double avgGain = 0;
  for (double g : outletGain) avgGain += g * g;
  avgGain = outletGain.empty() ? 1.0 : std::sqrt(avgGain / double(outletGain.size()));
  n.gain_ = n.built_ = got > 0 ? float(std::sqrt(want / got) * avgGain) : 1.f;
  n.reset();
  return n;
}

void PipeNetwork::setRinging(double amount) {
  ringing_ = float(std::clamp(amount, 0.0, 2.0));
  const float r = std::clamp(0.55f + 0.4f * ringing_, 0.f, 0.985f);
  for (auto& nd : nodes_)
    if (nd.kind == Kind::Open) nd.reflect = r;
}

void PipeNetwork::setMicrophone(double gain) {
  if (!(gain > 0) || !std::isfinite(gain)) return;
  gain_ = float(double(built_) * gain);
  calibration_ = gain;
}

void PipeNetwork::setFlowUnit(double kgPerSPerUnit) {
  // A wave of pressure p over the air's p0 runs at c (1 + (gamma + 1) / (2 gamma) p / p0).
  // At a port, a flow q (kg/s) through a tube of area A raises p = c q / A, and step() puts
  // flow / Y into the tube with Y = A / (0.6 c) 1e4: one unit of wave is 1e4 / 0.6 / unit Pa.
  constexpr double gamma = 1.33, p0 = 101325.0;
  const double perUnit = std::isfinite(kgPerSPerUnit) && kgPerSPerUnit > 0 ? kgPerSPerUnit : 0.0;
  const double k = (gamma + 1) / (2 * gamma) * (1e4 / 0.6) * perUnit / p0;
  steepens_ = k > 0;
  steadyA_ = float(1.0 / (0.3 * rate_));  // a line's steady level follows over 0.3 s
  const size_t nt = tubes_.size();
  endDelay_.resize(2 * nt), endShift_.resize(2 * nt), endLongest_.resize(2 * nt);
  for (size_t i = 0; i < nt; ++i)
    for (size_t e : {2 * i, 2 * i + 1}) {
      endDelay_[e] = tubes_[i].delay;
      endShift_[e] = float(k * tubes_[i].delay);
      endLongest_[e] = tubes_[i].longest;
    }
  reset();
}

void PipeNetwork::setFlowNoise(double amount, double cutoffHz) {
  flowNoise_ = float(std::clamp(amount, 0.0, 10.0));
  noiseFc_ = float(std::clamp(cutoffHz, 20.0, 0.45 * rate_));
  const float a = float(onePole(noiseFc_, rate_));
  for (auto& o : outlets_) o.noiseLp = a;
}

void PipeNetwork::reset() {
  std::fill(fwd_.begin(), fwd_.end(), 0.f);
  std::fill(bwd_.begin(), bwd_.end(), 0.f);
  std::fill(st_.begin(), st_.end(), 0.f);
  for (auto& nd : nodes_) nd.lpState = nd.prevFlow = 0;
  for (size_t i = 0; i < tubes_.size(); ++i) delayNow_[2 * i] = delayNow_[2 * i + 1] = tubes_[i].delay;
  std::fill(steady_.begin(), steady_.end(), 0.f);
  for (auto& o : outlets_) o.air = o.noiseState = o.flowEnv = 0;
}

float PipeNetwork::noise() {
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 7;
  rng_ ^= rng_ << 17;
  return float(int64_t(rng_ >> 11) - (int64_t(1) << 52)) * float(1.0 / double(int64_t(1) << 52));
}

void PipeNetwork::step(const float* flow, float& l, float& r) {
  const size_t nt = tubes_.size();
  if (nt == 0) return;
  float* in = in_.data();
  float* out = out_.data();
  float* st = st_.data();
  if (steepens_) {
    // Each wave comes through the delay its own pressure gives it, as if it ran alone (the
    // last one's, a frame ago, above the line's steady level: the mean flow is not a wave);
    // the delay moves by at most half a sample a frame, so a front steepens toward a shock but
    // never overtakes the gas ahead of it. One flat pass over every tube end.
    float* now = delayNow_.data();
    float* steady = steady_.data();
    const float* base = endDelay_.data();
    const float* shift = endShift_.data();
    const float* longest = endLongest_.data();
    const float a = steadyA_;
    for (size_t e = 0; e < 2 * nt; ++e) {
      steady[e] += (in[e] - steady[e]) * a;
      float d = base[e] - shift[e] * (in[e] - steady[e]);
      d = std::min(std::max(d, now[e] - 0.5f), now[e] + 0.5f);
      now[e] = std::min(std::max(d, 1.f), longest[e]);
    }
  }
  // Waves arriving at both ends of every tube, through its losses.
  for (size_t t = 0; t < nt; ++t) {
    const Tube& tb = tubes_[t];
    const float* f = &fwd_[tb.offset];
    const float* bk = &bwd_[tb.offset];
    float xf, xb;
    if (!steepens_) {
      const uint32_t i0 = (head_ - tb.whole) & tb.mask, i1 = (i0 - 1) & tb.mask;
      xf = f[i0] + (f[i1] - f[i0]) * tb.frac;
      xb = bk[i0] + (bk[i1] - bk[i0]) * tb.frac;
    } else {
      auto through = [&](const float* line, float d) {
        const uint32_t whole = uint32_t(d);
        const float frac = d - float(whole);
        const uint32_t i0 = (head_ - whole) & tb.mask, i1 = (i0 - 1) & tb.mask;
        return line[i0] + (line[i1] - line[i0]) * frac;
      };
      xf = through(f, delayNow_[2 * t + 1]);
      xb = through(bk, delayNow_[2 * t]);
    }
    st[2 * t + 1] = tb.lpA * st[2 * t + 1] + (1.f - tb.lpA) * xf;
    st[2 * t] = tb.lpA * st[2 * t] + (1.f - tb.lpA) * xb;
    in[2 * t + 1] = st[2 * t + 1] * tb.lpB;
    in[2 * t] = st[2 * t] * tb.lpB;
  }
  float sl = 0, sr = 0;
  const uint32_t* idx = endIdx_.data();
  const float* ys = endY_.data();
  Node* nodes = nodes_.data();
  const int nn = int(nodes_.size());
  for (int j = 0; j < junctions_; ++j) {
    const Node& nd = nodes[j];
    const uint32_t* e = idx + nd.first;
    const float* y = ys + nd.first;
    if (nd.count == 2) {  // a tube joining the next: most joints, worth their own few lines
      const float a = in[e[0]], b = in[e[1]];
      const float pj = 2.f * (y[0] * a + y[1] * b) * nd.invY;
      out[e[0]] = pj - a;
      out[e[1]] = pj - b;
      continue;
    }
    float s = 0;
    for (int k = 0; k < nd.count; ++k) s += y[k] * in[e[k]];
    const float pj = 2.f * s * nd.invY;
    for (int k = 0; k < nd.count; ++k) out[e[k]] = pj - in[e[k]];
  }
  for (int j = junctions_; j < junctions_ + ports_; ++j) {
    const Node& nd = nodes[j];
    const uint32_t e = idx[nd.first];
    out[e] = nd.reflect * in[e] + flow[nd.cylinder] * nd.invY;
  }
  for (int j = junctions_ + ports_; j < nn; ++j) {
    Node& nd = nodes[j];
    const uint32_t e = idx[nd.first];
    const float pin = in[e];
    // Lows turn back inverted; highs leave.
    nd.lpState = nd.openLp * nd.lpState + (1.f - nd.openLp) * pin;
    const float pout = -nd.reflect * nd.lpState;
    out[e] = pout;
    const float q = ys[nd.first] * (pin - pout);
    Outlet& o = outlets_[size_t(nd.outlet)];
    float rad = (q - nd.prevFlow) * 0.02f;
    nd.prevFlow = q;
    // The jet's own rush, following the flow through the end.
    if (flowNoise_ > 0) {
      o.flowEnv += (std::abs(q) - o.flowEnv) * 0.002f;
      o.noiseState = o.noiseLp * o.noiseState + (1.f - o.noiseLp) * noise();
      rad += flowNoise_ * 4e-5f * o.flowEnv * o.noiseState;
    }
    o.air = o.airA * o.air + (1.f - o.airA) * rad;
    sl += o.gainL * o.air;
    sr += o.gainR * o.air;
  }
  for (size_t t = 0; t < nt; ++t) {
    const Tube& tb = tubes_[t];
    fwd_[tb.offset + (head_ & tb.mask)] = out[2 * t];
    bwd_[tb.offset + (head_ & tb.mask)] = out[2 * t + 1];
  }
  ++head_;
  l += sl * gain_;
  r += sr * gain_;
}

bool PipeNetwork::carries(int cylinder) const {
  return std::any_of(nodes_.begin(), nodes_.end(), [&](const Node& nd) { return nd.kind == Kind::Port && nd.cylinder == cylinder; });
}

std::vector<std::string> PipeNetwork::describe() const {
  std::vector<std::string> out;
  for (auto& t : what_) out.push_back(t);
  return out;
}

}  // namespace pistara::sound
