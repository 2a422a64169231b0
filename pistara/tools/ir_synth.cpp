#include "ir_synth.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sound/ir_file.h"

namespace pistara::tools {

// ---------------------------------------------------------------- deterministic math

namespace {
constexpr double kLn2 = 0.69314718055994530942;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

double detExp(double x) {
  if (x < -700) return 0;
  if (x > 700) return std::numeric_limits<double>::infinity();
  const double k = std::floor(x / kLn2 + 0.5);
  const double r = x - k * kLn2;
  double term = 1, sum = 1;
  for (int i = 1; i <= 18; ++i) {
    term *= r / i;
    sum += term;
  }
  return std::ldexp(sum, int(k));
}

double detLog(double x) {
  if (!(x > 0)) return -std::numeric_limits<double>::infinity();
  int e = 0;
  double m = std::frexp(x, &e);
  if (m < 0.70710678118654752440) {
    m *= 2;
    e -= 1;
  }
  const double z = (m - 1) / (m + 1), z2 = z * z;
  double term = z, sum = 0;
  for (int i = 1; i <= 41; i += 2) {
    sum += term / i;
    term *= z2;
  }
  return 2 * sum + e * kLn2;
}

namespace {
void sinCos(double x, double& s, double& c) {
  const double r = x - std::floor(x / (2 * kPi) + 0.5) * (2 * kPi);
  const double q = std::floor(r / (kPi / 2) + 0.5);
  const double t = r - q * (kPi / 2), t2 = t * t;
  double st = t, ct = 1, ss = t, cs = 1;
  for (int i = 1; i <= 11; ++i) {
    st *= -t2 / ((2 * i) * (2 * i + 1));
    ct *= -t2 / ((2 * i - 1) * (2 * i));
    ss += st;
    cs += ct;
  }
  switch ((int(q) % 4 + 4) % 4) {
    case 0: s = ss; c = cs; break;
    case 1: s = cs; c = -ss; break;
    case 2: s = -ss; c = -cs; break;
    default: s = -cs; c = ss; break;
  }
}
}  // namespace

double detSin(double x) {
  double s, c;
  sinCos(x, s, c);
  return s;
}
double detCos(double x) {
  double s, c;
  sinCos(x, s, c);
  return c;
}

namespace {

// ---------------------------------------------------------------- physics helpers

constexpr double kInch = 0.0254;
constexpr int kOutRate = 44100;
constexpr int kOversample = 4;  // the pipes run at 176.4 kHz, so lengths resolve to ~3 mm
constexpr double kSimRate = double(kOutRate) * kOversample;
constexpr double kAirSound = 343;  // m/s, outside the pipes

// Speed of sound in exhaust gas at temperature T (burnt mixture: gamma 1.33, R 290).
double gasSound(double tempK) { return std::sqrt(1.33 * 290.0 * tempK); }

double onePolePole(double cutoffHz, double rate) {
  return detExp(-2 * kPi * std::min(cutoffHz, 0.45 * rate) / rate);
}

struct Rng {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
  // Sum of four uniforms: near-Gaussian without a logarithm.
  double gauss() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7320508075688772; }
};

uint64_t seedFor(std::string_view member) {
  uint64_t h = 1469598103934665603ull;
  for (char ch : member) h = (h ^ uint8_t(ch)) * 1099511628211ull;
  return h;
}

// ---------------------------------------------------------------- the pipe network
//
// Digital waveguides: every tube is two delay lines (its length over the local speed of
// sound) carrying pressure waves, with a loss filter for wall friction and packing. Where
// tubes meet, waves scatter by the tubes' areas (a narrow-to-wide step reflects with a
// negative sign, a wide-to-narrow one with a positive); a closed valve reflects; an open
// end reflects the low frequencies inverted and radiates the rest. The microphone hears
// the rate of change of the flow leaving each open end.

struct TubeSpec {
  double lengthM;
  double diameterM;
  double tempK;
  double packingHz = 0;    // absorptive packing: the tube's highs die above this per pass
  double packingLoss = 0;  // and this much of the wave (nepers) per pass at every pitch
  double rough = 0;        // relative wobble of the bore (welds, bends, a flare's steps)
};

struct End {
  int tube;
  bool far;  // false: the tube's start, true: its end
};

struct Tube {
  int delay = 1;
  double area = 0;
  double gain = 1, pole = 0;
  std::vector<double> toFar, toNear;  // waves travelling toward each end
  int pos = 0;
  double lpFar = 0, lpNear = 0;
  double arriveFar = 0, arriveNear = 0;  // this step's waves reaching each end
  double sendFar = 0, sendNear = 0;      // this step's waves leaving each end
};

struct Junction {
  std::vector<End> ends;
};
struct Closed {
  End end;
  double reflection;
};
struct Source {
  End end;
  double reflection;
};
struct Outlet {
  End end;
  double reflection;  // at low pitch; the mean flow's vortices take the rest
  double pole;        // radiation: what goes out rises with pitch
  double lp = 0;
  double lastFlow = 0;
  double beamPole;  // off the pipe's axis the highs fall away (the pipe beams them)
  double beam1 = 0, beam2 = 0;
  double listenerGain;
  int listenerDelay;  // extra samples to the microphone (a farther outlet)
};
// A cross mode of a muffler shell: rung by the wave entering the shell, it rings on into
// the plane wave that carries on toward the outlet.
struct Mode {
  int tube;
  double a1, a2, b;  // two-pole band-pass of unit peak gain
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double coupling;
};

struct Network {
  std::vector<Tube> tubes;
  std::vector<Junction> junctions;
  std::vector<Closed> closed;
  std::vector<Source> sources;
  std::vector<Outlet> outlets;
  std::vector<Mode> modes;

  int addTube(double lengthM, double diameterM, double tempK, double packingHz, double packingLoss) {
    Tube t;
    const double c = gasSound(tempK);
    t.delay = std::max(1, int(std::floor(lengthM / c * kSimRate + 0.5)));
    const double r = diameterM / 2;
    t.area = kPi * r * r;
    // Wall friction and heat exchange (the boundary layer) grow with the square root of
    // pitch; a one-pole with its corner where that loss reaches 3 dB stands in for it.
    const double nu = 8.5e-5;  // kinematic viscosity of hot exhaust, m^2/s
    const double k = std::sqrt(kPi * nu) * 1.42 / c;
    const double ratio = 0.345 * r / (k * lengthM);
    double corner = ratio * ratio;
    if (packingHz > 0) corner = std::min(corner, packingHz);
    // Above the first cross mode's cut-on a wide shell no longer carries plane waves: the
    // highs spread into its cross modes and little of them finds the narrow outlet.
    if (diameterM > 0.1) corner = std::min(corner, 1.8412 * c / (kPi * diameterM));
    t.pole = onePolePole(corner, kSimRate);
    // A broad loss per pass: friction of the mean flow, plus the packing's share.
    t.gain = detExp(-0.015 * lengthM - packingLoss);
    t.toFar.assign(size_t(t.delay), 0.0);
    t.toNear.assign(size_t(t.delay), 0.0);
    tubes.push_back(std::move(t));
    return int(tubes.size()) - 1;
  }

  // A run of one bore: cut into pieces with the bore wobbling when it is rough.
  std::pair<End, End> pipe(const TubeSpec& s, Rng& rng) {
    const int pieces = s.rough > 0 ? std::max(2, int(s.lengthM / 0.06)) : 1;
    int first = -1, prev = -1;
    for (int i = 0; i < pieces; ++i) {
      const double d = s.diameterM * (1 + s.rough * (2 * rng.uniform() - 1));
      const int t = addTube(s.lengthM / pieces, d, s.tempK, s.packingHz, s.packingLoss);
      if (prev >= 0) join({{prev, true}, {t, false}});
      if (first < 0) first = t;
      prev = t;
    }
    return {End{first, false}, End{prev, true}};
  }

  // Pipes end to end.
  std::pair<End, End> line(const std::vector<TubeSpec>& specs, Rng& rng) {
    End first{}, last{};
    for (size_t i = 0; i < specs.size(); ++i) {
      auto [a, b] = pipe(specs[i], rng);
      if (i == 0)
        first = a;
      else
        join({last, a});
      last = b;
    }
    return {first, last};
  }

  void join(std::vector<End> ends) { junctions.push_back({std::move(ends)}); }
  void close(End e, double reflection) { closed.push_back({e, reflection}); }
  void source(End e, double reflection) { sources.push_back({e, reflection}); }
  void outlet(End e, double diameterM, double tempK, double lowReflection, double gain = 1, double extraM = 0) {
    Outlet o{};
    o.end = e;
    o.reflection = lowReflection;
    // An unflanged pipe radiates freely once its circumference passes the wavelength.
    o.pole = onePolePole(0.8 * gasSound(tempK) / (kPi * diameterM), kSimRate);
    // The microphone stands well off the outlet's axis: above ka of about 1.5 an open
    // pipe's sound narrows into a beam that passes it by.
    o.beamPole = onePolePole(1.5 * kAirSound / (kPi * diameterM), kSimRate);
    o.listenerGain = gain;
    o.listenerDelay = int(std::floor(extraM / kAirSound * kSimRate + 0.5));
    outlets.push_back(o);
  }
  // The first cross mode of a round shell (the (1,0) mode: 1.841 c / (pi D)).
  void shellMode(int tube, double diameterM, double tempK, double t60, double coupling) {
    const double f = 1.8412 * gasSound(tempK) / (kPi * diameterM);
    const double r = detExp(-6.9078 / (t60 * kSimRate));
    Mode m{};
    m.tube = tube;
    m.a1 = 2 * r * detCos(2 * kPi * f / kSimRate);
    m.a2 = -r * r;
    m.b = (1 - r * r) / 2;
    m.coupling = coupling;
    modes.push_back(m);
  }

  double& arrive(End e) { return e.far ? tubes[size_t(e.tube)].arriveFar : tubes[size_t(e.tube)].arriveNear; }
  double& send(End e) { return e.far ? tubes[size_t(e.tube)].sendNear : tubes[size_t(e.tube)].sendFar; }

  // The pressure at the microphone (before the ground) for `samples` steps after a unit
  // flow impulse at the sources.
  std::vector<double> run(size_t samples) {
    int maxDelay = 0;
    for (auto& o : outlets) maxDelay = std::max(maxDelay, o.listenerDelay);
    std::vector<double> out(samples + size_t(maxDelay) + 1, 0.0);
    for (size_t n = 0; n < samples; ++n) {
      for (auto& t : tubes) {
        // Lossy arrival at each end.
        t.lpFar = t.pole * t.lpFar + (1 - t.pole) * t.toFar[size_t(t.pos)];
        t.lpNear = t.pole * t.lpNear + (1 - t.pole) * t.toNear[size_t(t.pos)];
        t.arriveFar = t.gain * t.lpFar;
        t.arriveNear = t.gain * t.lpNear;
        t.sendFar = t.sendNear = 0;
      }
      for (auto& j : junctions) {
        double sumIn = 0, sumArea = 0;
        for (const End& e : j.ends) {
          const double a = tubes[size_t(e.tube)].area;
          sumIn += a * arrive(e);
          sumArea += a;
        }
        const double p = 2 * sumIn / sumArea;
        for (const End& e : j.ends) send(e) = p - arrive(e);
      }
      for (auto& c : closed) send(c.end) = c.reflection * arrive(c.end);
      for (auto& s : sources) send(s.end) = s.reflection * arrive(s.end) + (n == 0 ? 1.0 : 0.0);
      for (auto& o : outlets) {
        const double in = arrive(o.end);
        o.lp = o.pole * o.lp + (1 - o.pole) * in;
        const double back = -o.reflection * o.lp;
        send(o.end) = back;
        const double flow = tubes[size_t(o.end.tube)].area * (in - back);
        o.beam1 = o.beamPole * o.beam1 + (1 - o.beamPole) * (flow - o.lastFlow) * kSimRate;
        o.beam2 = o.beamPole * o.beam2 + (1 - o.beamPole) * o.beam1;
        out[n + size_t(o.listenerDelay)] += o.listenerGain * o.beam2;
        o.lastFlow = flow;
      }
      for (auto& m : modes) {
        double& into = tubes[size_t(m.tube)].sendFar;
        const double y = m.b * (into - m.x2) + m.a1 * m.y1 + m.a2 * m.y2;
        m.x2 = m.x1;
        m.x1 = into;
        m.y2 = m.y1;
        m.y1 = y;
        into += m.coupling * y;
      }
      for (auto& t : tubes) {
        t.toFar[size_t(t.pos)] = t.sendFar;
        t.toNear[size_t(t.pos)] = t.sendNear;
        if (++t.pos == t.delay) t.pos = 0;
      }
    }
    out.resize(samples);
    return out;
  }
};

// ---------------------------------------------------------------- from pipes to a file

// The microphone stands 3 m behind the outlet, 1 m up, the outlet 0.35 m above asphalt:
// the ground's reflection arrives 0.64 ms after the direct sound.
void addGround(std::vector<double>& x) {
  const double direct = std::sqrt(3.0 * 3.0 + 0.65 * 0.65), bounced = std::sqrt(3.0 * 3.0 + 1.35 * 1.35);
  const int delay = int(std::floor((bounced - direct) / kAirSound * kSimRate + 0.5));
  const double gain = 0.75 * direct / bounced;
  for (size_t n = x.size(); n-- > size_t(delay);) x[n] += gain * x[n - size_t(delay)];
}

// Windowed-sinc low-pass at 19 kHz, then every fourth sample.
std::vector<double> decimate(const std::vector<double>& x) {
  constexpr int kHalf = 96;
  std::vector<double> taps(2 * kHalf + 1);
  const double fc = 19000.0 / kSimRate;
  double sum = 0;
  for (int i = -kHalf; i <= kHalf; ++i) {
    const double sinc = i == 0 ? 2 * fc : detSin(2 * kPi * fc * i) / (kPi * i);
    const double w = 0.42 + 0.5 * detCos(kPi * i / kHalf) + 0.08 * detCos(2 * kPi * i / kHalf);
    taps[size_t(i + kHalf)] = sinc * w;
    sum += sinc * w;
  }
  for (double& t : taps) t /= sum;
  std::vector<double> y(x.size() / kOversample);
  for (size_t m = 0; m < y.size(); ++m) {
    const long centre = long(m) * kOversample;
    double acc = 0;
    for (int i = -kHalf; i <= kHalf; ++i) {
      const long k = centre - i;
      if (k >= 0 && k < long(x.size())) acc += taps[size_t(i + kHalf)] * x[size_t(k)];
    }
    y[m] = acc;
  }
  return y;
}

// A short room: the wall of a pit garage 4 m to the side, a building 9 m behind, and the
// diffuse tail of both, whose highs die faster than its lows. At 44,100 Hz.
std::vector<double> roomResponse(double seconds, Rng& rng) {
  const size_t n = size_t(seconds * kOutRate);
  std::vector<double> r(n, 0.0);
  r[0] = 1;
  struct Reflection {
    double extraM, gain;
  };
  for (const Reflection& e : {Reflection{5.0, 0.42}, Reflection{8.6, 0.3}, Reflection{15.2, 0.22},
                              Reflection{18.9, 0.16}, Reflection{23.5, 0.12}}) {
    const size_t d = size_t(std::floor(e.extraM / kAirSound * kOutRate + 0.5));
    if (d < n) r[d] += e.gain;
  }
  const double onset = 0.012, lowT60 = 0.45, highT60 = 0.2;
  const double lowDecay = -6.9078 / (lowT60 * kOutRate), highDecay = -6.9078 / (highT60 * kOutRate);
  const double lpPole = onePolePole(1500, kOutRate);
  double lp = 0;
  for (size_t i = size_t(onset * kOutRate); i < n; ++i) {
    const double noise = rng.gauss();
    lp = lpPole * lp + (1 - lpPole) * noise;
    const double t = double(i) - onset * kOutRate;
    const double build = std::min(1.0, t / (0.02 * kOutRate));
    r[i] += 0.011 * build * (1.6 * lp * detExp(lowDecay * t) + (noise - lp) * detExp(highDecay * t));
  }
  return r;
}

std::vector<double> convolve(const std::vector<double>& x, const std::vector<double>& h, size_t length) {
  std::vector<double> y(length, 0.0);
  for (size_t i = 0; i < x.size() && i < length; ++i) {
    if (x[i] == 0) continue;
    const size_t m = std::min(h.size(), length - i);
    for (size_t k = 0; k < m; ++k) y[i + k] += x[i] * h[k];
  }
  return y;
}

// From the simulated pressure to the file's samples: start just before the first sound
// (the decimation filter's ring included), fade the last stretch out, unit energy.
std::vector<float> finish(std::vector<double> x, double seconds) {
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  size_t start = 0;
  while (start < x.size() && std::fabs(x[start]) < 1e-3 * peak) ++start;
  start = start > 32 ? start - 32 : 0;
  const size_t n = std::min(x.size() - start, size_t(seconds * kOutRate));
  std::vector<double> y(x.begin() + long(start), x.begin() + long(start + n));
  const size_t fade = n / 8;
  for (size_t i = 0; i < fade; ++i) y[n - 1 - i] *= 0.5 - 0.5 * detCos(kPi * double(i) / double(fade));
  double mean = 0, energy = 0;
  for (double v : y) mean += v;
  mean /= double(n);
  for (double& v : y) {
    v -= mean;
    energy += v * v;
  }
  const double scale = 1 / std::sqrt(energy);
  std::vector<float> out(n);
  // Below -240 dB is silence: kept as zeros, never as denormals that slow the convolution.
  for (size_t i = 0; i < n; ++i) out[i] = std::fabs(y[i] * scale) < 1e-12 ? 0.0f : float(y[i] * scale);
  return out;
}

std::vector<double> render(Network& net, double seconds) {
  auto p = net.run(size_t(seconds * kSimRate) + 4096);
  addGround(p);
  return decimate(p);
}

// Header into a collector: the pulse's own primary, the bank's other primaries (closed
// valves; equal tubes carry equal waves, so three are one tube of three times the area)
// and the collector onward. Returns the collector's open end.
End header(Network& net, Rng& rng, double primaryM, double primaryDia, int others, double collectorM,
           double collectorDia, double tempK, double rough = 0.01) {
  auto [portStart, portEnd] = net.pipe({primaryM, primaryDia, tempK, 0, 0, rough}, rng);
  net.source(portStart, 0.85);
  auto [otherStart, otherEnd] =
      net.pipe({primaryM, primaryDia * std::sqrt(double(others)), tempK, 0, 0, 0}, rng);
  net.close(otherStart, 0.85);
  auto [collStart, collEnd] = net.pipe({collectorM, collectorDia, tempK - 50, 0, 0, rough}, rng);
  net.join({portEnd, otherEnd, collStart});
  return collEnd;
}

// ---------------------------------------------------------------- the ten systems

// Smooth 39: the standard smooth muffled exhaust. Cast log manifold, a Y-pipe joining the
// other bank, one pipe, a packed resonator, a packed three-chamber reverse-flow muffler,
// a full tailpipe.
std::vector<double> smooth39(Rng& rng) {
  Network net;
  const double d15 = 1.5 * kInch, d225 = 2.25 * kInch;
  auto [portA, portB] = net.pipe({0.16, d15, 950}, rng);
  net.source(portA, 0.85);
  // The log's other ports, at their own distances along it.
  int stub[3];
  const double stubM[3] = {0.11, 0.24, 0.37};
  for (int i = 0; i < 3; ++i) {
    auto [s0, s1] = net.pipe({stubM[i], d15, 920}, rng);
    net.close(s0, 0.85);
    stub[i] = s1.tube;
  }
  auto [down0, down1] = net.pipe({0.45, d225, 900}, rng);
  net.join({portB, {stub[0], true}, {stub[1], true}, {stub[2], true}, down0});
  // The other bank's downpipe meets this one at the Y.
  auto [other0, other1] = net.pipe({0.9, d225, 880}, rng);
  net.close(other0, 0.55);
  auto [pipe0, pipe1] = net.line({{1.4, 2.5 * kInch, 800, 0, 0, 0.01},
                                  {0.40, 2.5 * kInch, 760, 1200, 0.2},  // resonator
                                  {0.9, d225, 700, 0, 0, 0.01}},
                                 rng);
  net.join({down1, other1, pipe0});
  // Three chambers joined by perforated tubes, all packed.
  const double shell = 0.17;
  auto [ch1a, ch1b] = net.pipe({0.14, shell, 680, 350, 0.3}, rng);
  auto [t1a, t1b] = net.pipe({0.30, 1.75 * kInch, 670, 900, 0.1}, rng);
  auto [ch2a, ch2b] = net.pipe({0.20, shell, 660, 350, 0.3}, rng);
  auto [t2a, t2b] = net.pipe({0.30, 1.75 * kInch, 650, 900, 0.1}, rng);
  auto [ch3a, ch3b] = net.pipe({0.12, shell, 640, 350, 0.3}, rng);
  net.shellMode(ch2a.tube, shell, 660, 0.012, 0.1);
  auto [tail0, tail1] = net.pipe({1.1, d225, 600, 0, 0, 0.01}, rng);
  net.join({pipe1, ch1a});
  net.join({ch1b, t1a});
  net.join({t1b, ch2a});
  net.join({ch2b, t2a});
  net.join({t2b, ch3a});
  net.join({ch3b, tail0});
  net.outlet(tail1, d225, 600, 0.8);
  return render(net, 0.30);
}

// Real engine 1: long-tube race headers with a short open collector pipe.
std::vector<double> realEngine1(Rng& rng) {
  Network net;
  End coll = header(net, rng, 0.81, 1.875 * kInch, 3, 0.36, 3.5 * kInch, 1000, 0.015);
  net.outlet(coll, 3.5 * kInch, 950, 0.7);
  return render(net, 0.25);
}

// Real engine 2: a factory dual exhaust. Ram-horn manifolds, an H-pipe joining the two
// sides, a two-chamber turbo-style muffler on each side, two tailpipes.
std::vector<double> realEngine2(Rng& rng) {
  Network net;
  const double d = 2.25 * kInch;
  auto [portA, portB] = net.pipe({0.18, 1.625 * kInch, 950}, rng);
  net.source(portA, 0.85);
  std::vector<End> horn{portB};
  for (double m : {0.10, 0.19, 0.29}) {
    auto [s0, s1] = net.pipe({m, 1.625 * kInch, 930}, rng);
    net.close(s0, 0.85);
    horn.push_back(s1);
  }
  auto [a0, a1] = net.line({{0.5, d, 900, 0, 0, 0.01}, {0.5, d, 860, 0, 0, 0.01}}, rng);
  horn.push_back(a0);
  net.join(horn);
  // H-pipe: the crossover tube to the other side, whose upstream ends at its manifold.
  auto [x0, x1] = net.pipe({0.30, d, 840}, rng);
  auto [b0, b1] = net.pipe({1.0, d, 840}, rng);
  net.close(b0, 0.6);
  auto side = [&](End from, double chamberM, double tailM, double gain, double extraM) {
    auto [p0, p1] = net.pipe({0.7, d, 820, 0, 0, 0.01}, rng);
    net.join({from, p0});
    const double shell = 0.16;
    auto [c1a, c1b] = net.pipe({chamberM, shell, 780, 900, 0.15}, rng);
    auto [ta, tb] = net.pipe({0.25, 2.0 * kInch, 770, 2000, 0.05}, rng);
    auto [c2a, c2b] = net.pipe({chamberM, shell, 760, 900, 0.15}, rng);
    net.shellMode(c1a.tube, shell, 780, 0.03, 0.15);
    auto [t0, t1] = net.pipe({tailM, d, 650, 0, 0, 0.01}, rng);
    net.join({p1, c1a});
    net.join({c1b, ta});
    net.join({tb, c2a});
    net.join({c2b, t0});
    net.outlet(t1, d, 650, 0.8, gain, extraM);
  };
  auto [h0, h1] = net.pipe({0.02, d, 850}, rng);  // the H's joint on this side
  net.join({a1, x0, h0});
  auto [k0, k1] = net.pipe({0.02, d, 840}, rng);  // and on the other
  net.join({b1, x1, k0});
  side(h1, 0.18, 0.9, 1.0, 0);
  side(k1, 0.19, 0.95, 0.85, 0.25);
  return render(net, 0.30);
}

// Real engine 3: long-tube headers, a long pipe and an unpacked two-chamber muffler.
std::vector<double> realEngine3(Rng& rng) {
  Network net;
  End coll = header(net, rng, 0.76, 1.75 * kInch, 3, 0.30, 3.0 * kInch, 1000);
  const double shell = 0.20, d = 2.5 * kInch;
  auto [p0, p1] = net.pipe({2.0, d, 800, 0, 0, 0.01}, rng);
  auto [c1a, c1b] = net.pipe({0.12, shell, 760, 2500, 0.12}, rng);
  auto [ba, bb] = net.pipe({0.06, d, 750}, rng);
  auto [c2a, c2b] = net.pipe({0.16, shell, 740, 2500, 0.12}, rng);
  net.shellMode(c1a.tube, shell, 760, 0.05, 0.2);
  net.shellMode(c2a.tube, shell, 740, 0.05, 0.2);
  auto [t0, t1] = net.pipe({1.2, d, 650, 0, 0, 0.01}, rng);
  net.join({coll, p0});
  net.join({p1, c1a});
  net.join({c1b, ba});
  net.join({bb, c2a});
  net.join({c2b, t0});
  net.outlet(t1, d, 650, 0.8);
  return render(net, 0.35);
}

// Sharp 1: a zoomie, one short flared pipe straight off the port into the air; its
// stepped flare and welds scatter the highs into a rasp.
std::vector<double> sharp1(Rng& rng) {
  Network net;
  auto [z0, z1] = net.line({{0.12, 2.0 * kInch, 1050, 0, 0, 0.06},
                            {0.12, 2.15 * kInch, 1030, 0, 0, 0.06},
                            {0.12, 2.35 * kInch, 1010, 0, 0, 0.06}},
                           rng);
  net.source(z0, 0.85);
  net.outlet(z1, 2.35 * kInch, 1000, 0.65);
  return render(net, 0.15);
}

// Mild exhaust: shorty headers, a pipe and one straight-through street muffler (a
// perforated core in a lightly packed shell).
Network mildSystem(Rng& rng) {
  Network net;
  End coll = header(net, rng, 0.36, 1.625 * kInch, 3, 0.25, 2.5 * kInch, 980);
  const double d = 2.5 * kInch;
  auto [m0, m1] = net.line({{2.2, d, 800, 0, 0, 0.01},
                            {0.05, 4.0 * kInch, 770},
                            {0.35, d, 760, 1500, 0.1},
                            {0.05, 4.0 * kInch, 750},
                            {0.7, d, 680, 0, 0, 0.01}},
                           rng);
  net.join({coll, m0});
  net.outlet(m1, d, 680, 0.8);
  return net;
}

std::vector<double> mildExhaust(Rng& rng) {
  Network net = mildSystem(rng);
  return render(net, 0.25);
}

std::vector<double> mildExhaustReverb(Rng& rng) {
  Network net = mildSystem(rng);
  std::vector<double> dry = render(net, 0.20);
  const std::vector<double> room = roomResponse(0.45, rng);
  return convolve(dry, room, size_t(0.45 * kOutRate));
}

// Minimal muffling 1: long tubes, a pipe and a small glasspack.
std::vector<double> minimal1(Rng& rng) {
  Network net;
  End coll = header(net, rng, 0.76, 1.75 * kInch, 3, 0.30, 3.0 * kInch, 1000);
  const double d = 2.5 * kInch;
  auto [m0, m1] = net.line({{2.0, d, 800, 0, 0, 0.015},
                            {0.04, 3.0 * kInch, 780},
                            {0.30, d, 770, 2500, 0.06},
                            {0.04, 3.0 * kInch, 760},
                            {0.9, d, 680, 0, 0, 0.015}},
                           rng);
  net.join({coll, m0});
  net.outlet(m1, d, 680, 0.78);
  return render(net, 0.25);
}

// Minimal muffling 2: shorty headers, a pipe with a short packed can.
std::vector<double> minimal2(Rng& rng) {
  Network net;
  End coll = header(net, rng, 0.36, 1.625 * kInch, 3, 0.25, 2.5 * kInch, 980, 0.02);
  const double d = 2.5 * kInch;
  auto [m0, m1] = net.line({{1.8, d, 820, 0, 0, 0.02}, {0.15, d, 800, 4000, 0.04}, {0.5, d, 760, 0, 0, 0.02}}, rng);
  net.join({coll, m0});
  net.outlet(m1, d, 760, 0.75);
  return render(net, 0.22);
}

// Minimal muffling 3: long tubes into a short, open side pipe.
std::vector<double> minimal3(Rng& rng) {
  Network net;
  End coll = header(net, rng, 0.76, 1.75 * kInch, 3, 0.30, 3.0 * kInch, 1000, 0.03);
  auto [m0, m1] = net.pipe({1.2, 3.0 * kInch, 880, 0, 0, 0.03}, rng);
  net.join({coll, m0});
  net.outlet(m1, 3.0 * kInch, 880, 0.72);
  return render(net, 0.22);
}

struct Recipe {
  RecordingInfo info;
  std::vector<double> (*make)(Rng&);
  double seconds;
};

const std::vector<Recipe>& recipes() {
  static const std::vector<Recipe> list = {
      {{"default_0", "Smooth 39", "factory manifolds, resonator and a packed three-chamber muffler"}, smooth39, 0.25},
      {{"real_engine_0", "Real engine 1", "long-tube headers with short open collector pipes"}, realEngine1, 0.2},
      {{"real_engine_1", "Real engine 2", "factory dual exhaust with an H-pipe and turbo-style mufflers"},
       realEngine2, 0.25},
      {{"real_engine_2", "Real engine 3", "long-tube headers into unpacked chambered mufflers"}, realEngine3, 0.3},
      {{"sharp_0", "Sharp 1", "a zoomie: one short flared open pipe per cylinder"}, sharp1, 0.12},
      {{"mild_exhaust_0", "Mild exhaust", "shorty headers and a straight-through street muffler"}, mildExhaust,
       0.2},
      {{"mild_exhaust_0_reverb", "Mild exhaust with reverb", "the mild exhaust heard beside a pit garage"},
       mildExhaustReverb, 0.4},
      {{"minimal_muffling_01", "Minimal muffling 1", "long-tube headers and a small glasspack"}, minimal1, 0.2},
      {{"minimal_muffling_02", "Minimal muffling 2", "shorty headers and a short packed can"}, minimal2, 0.18},
      {{"minimal_muffling_03", "Minimal muffling 3", "long-tube headers into open side pipes"}, minimal3, 0.18},
  };
  return list;
}

}  // namespace

const std::vector<RecordingInfo>& recordings() {
  static const std::vector<RecordingInfo> list = [] {
    std::vector<RecordingInfo> v;
    for (const Recipe& r : recipes()) v.push_back(r.info);
    return v;
  }();
  return list;
}

std::vector<float> synthesiseRecording(std::string_view member) {
  for (const Recipe& r : recipes()) {
    if (member != r.info.member) continue;
    Rng rng{seedFor(member)};
    return finish(r.make(rng), r.seconds);
  }
  return {};
}

std::vector<uint8_t> recordingFile(std::string_view member) {
  const std::vector<float> samples = synthesiseRecording(member);
  if (samples.empty()) return {};
  return sound::encodeFloatWav(samples);
}

}  // namespace pistara::tools
