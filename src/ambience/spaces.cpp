/*
 * Turns a mono 16-bit signal into stereo heard in a chosen space, by summing a filtered direct
 * sound, panned echo taps and the tail of eight feedback delay lines. The public setters only
 * leave requests; Process takes them at the start of a block, where setSpace rebuilds delays and
 * filters and update derives gains from distance and pan. The constructor sizes the buffers, and
 * later calls just clear or refill them. A dry space skips the whole chain.
 */
#include "ambience/spaces.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace ambience {

namespace {

// Line delays in milliseconds at size 1. They all differ, so the lines repeat at different
// moments; at 44,100 Hz the first is 1309 samples.
constexpr double baseLineMs[8] = {29.7, 37.1, 41.1, 43.7, 53.3, 59.1, 67.9, 73.1};

float flush(float v) { return (v < 1e-20f && v > -1e-20f) ? 0 : v; }

}  // namespace

// The position of a space is the index SetSpace takes, and position 0 is also the start-up space
// and the fallback. Processor keeps a pointer into this table, so it must stay unchanged once
// built.
const std::vector<spaceParams>& spaceTable() {
  static const std::vector<spaceParams> table = {
      {{"Open drag strip",
        "Outdoors at the track: the engine in the open air, with a slap echo off the grandstands and the retaining wall."},
       false,
       {{3, 0.45, 0, 9000}, {68, 0.28, 0.55, 4500}, {96, 0.3, -0.45, 3500}, {150, 0.12, -0.2, 2500},
        {205, 0.07, 0.3, 2000}},
       0.45, 0.5, 1.6, 20, 1, 0.07, 0.22, 0, -1, 15000, 1, 6, 0.78},
      {{"Pit area", "In the pits among trailers and other cars: close reflections all around and a stronger slap."},
       false,
       {{3, 0.4, 0, 9000}, {18, 0.34, -0.7, 6000}, {27, 0.3, 0.75, 6000}, {44, 0.22, 0.2, 5000},
        {78, 0.26, -0.3, 4000}, {124, 0.15, 0.4, 3000}},
       0.6, 0.5, 1.2, 12, 1, 0.12, 0.3, 0.5, -1, 14000, 1, 6, 0.72},
      {{"Vuveru / shop", "Inside a concrete shop: a short, bright ring off the walls and the door."},
       false,
       {{4, 0.5, 0, 12000}, {9, 0.45, -0.6, 10000}, {12, 0.42, 0.65, 10000}, {17, 0.35, 0.1, 9000},
        {23, 0.3, -0.4, 8000}, {29, 0.26, 0.45, 8000}, {36, 0.2, 0, 7000}},
       1, 0.7, 0.7, 6, 0.9, 0.32, 0.25, 1, 0.5, 16000, 0.95, 4, 0.48},
      {{"Dyno cell", "A hard, small dyno room: very loud and boomy, the sound piles up on itself."},
       false,
       {{3, 0.6, 0, 9000}, {6, 0.55, -0.7, 7000}, {8, 0.52, 0.7, 7000}, {11, 0.45, 0, 6000}, {14, 0.4, -0.4, 6000},
        {17, 0.36, 0.45, 5000}, {21, 0.3, 0, 5000}},
       1.5, 0.55, 0.55, 4, 0.85, 0.42, 0.2, 4, -2.5, 12000, 0.9, 3, 0.36},
      {{"Street / neighbourhood", "On a street with houses on both sides: quick echoes bounce back and forth between them."},
       false,
       {{3, 0.4, 0, 9000}, {22, 0.4, -0.8, 6000}, {31, 0.36, 0.8, 6000}, {109, 0.24, -0.6, 4500},
        {118, 0.21, 0.6, 4500}, {196, 0.13, -0.5, 3500}, {205, 0.11, 0.5, 3500}, {283, 0.06, 0, 3000}},
       0.55, 0.5, 1.3, 18, 1, 0.1, 0.25, 0, -1, 14000, 1, 6, 0.77},
      {{"Dry", "The plain engine sound, centered, exactly as Pistara makes it."}, true, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
       0, 0, 0},
  };
  return table;
}

std::vector<Space> Spaces() {
  std::vector<Space> out;
  for (const auto& s : spaceTable()) out.push_back(s.space);
  return out;
}

void onePole::set(double fc, double rate) {
  // 9000 Hz at a rate of 44,100 gives 0.72. From 0.45 of the rate upwards the coefficient is
  // exactly 1, which dampCutoff uses when it returns the rate to ask for no damping.
  a = fc >= 0.45 * rate ? 1.0f : float(1 - std::exp(-2 * std::numbers::pi * fc / rate));
}

float softLimit(float x) {
  // In 32-bit floats tanh reaches 1 for large inputs; the limiter must stay below full scale.
  constexpr float ceiling = 0.99999994f;  // the largest float below 1
  if (x > 0.8f) return std::min(ceiling, 0.8f + 0.2f * std::tanh((x - 0.8f) / 0.2f));
  if (x < -0.8f) return std::max(-ceiling, -0.8f - 0.2f * std::tanh((-x - 0.8f) / 0.2f));
  return x;
}

// Constant power: the squared gains sum to 2. Centre gives 1 and 1, full left 1.414 and 0.
std::pair<double, double> panGains(double p) {
  p = p < -1 ? -1 : (p > 1 ? 1 : p);
  double theta = (p + 1) * std::numbers::pi / 4;
  return {std::sqrt(2.0) * std::cos(theta), std::sqrt(2.0) * std::sin(theta)};
}

// Finds the one-pole cutoff whose gain at 5 kHz equals ratio. Bisection works because that gain
// rises steadily from 0 to 1 with a; the last line inverts the formula in onePole::set. The early
// return keeps a away from 1, where the logarithm is infinite.
double dampCutoff(double ratio, double rate) {
  if (ratio >= 0.999) return rate;
  const double w = 2 * std::numbers::pi * 5000 / rate;
  auto gain = [&](double a) { return a / std::sqrt(1 - 2 * (1 - a) * std::cos(w) + (1 - a) * (1 - a)); };
  double lo = 0, hi = 1;
  for (int i = 0; i < 40; i++) {
    double mid = (lo + hi) / 2;
    if (ratio > gain(mid))
      lo = mid;
    else
      hi = mid;
  }
  double a = (lo + hi) / 2;
  return -std::log(1 - a) * rate / (2 * std::numbers::pi);
}

Processor::Processor(int sampleRate) : rate(sampleRate) {
  const double r = rate;
  // Must exceed the longest tap in the table, 283 ms; a longer one would wrap round and read newer
  // samples.
  er.assign(size_t(std::trunc(320 * r / 1000)) + 2, 0);
  for (auto& l : lines) l.assign(size_t(std::trunc(r / 44100 * 8192)) + 8, 0);
  pre.assign(size_t(std::trunc(0.05 * r)) + 1, 0);
  const double widthMs[3] = {4.7, 3.3, 2.1};
  for (int k = 0; k < 3; k++) {
    side[k].buf.assign(size_t(std::trunc(r * widthMs[k] / 1000)), 0);
    side[k].g = 0.6f;
  }
  const double diffMs[2] = {1.3, 2.9};
  for (int k = 0; k < 2; k++) {
    inDiff[k].buf.assign(size_t(std::trunc(r * diffMs[k] / 1000)), 0);
    inDiff[k].g = 0.5f;
  }
  // Comes last because it limits the line lengths by the buffer sizes.
  setSpace(0);
}

std::unique_ptr<Processor> New(int sampleRate) { return std::make_unique<Processor>(sampleRate); }

void Processor::SetSpace(int index) {
  if (index < 0 || index >= int(spaceTable().size())) index = 0;
  reqSpace.store(index);
}

int Processor::Space() const {
  int r = reqSpace.load();
  return r >= 0 ? r : space.load();
}

void Processor::SetDistance(double d) {
  // The double travels as its 64 bits, and the flag is raised after the value so that
  // applyRequests finds the value once it sees the flag.
  reqDist.store(std::bit_cast<uint64_t>(d));
  reqMove.store(true);
}

void Processor::SetPan(double pp) {
  reqPan.store(std::bit_cast<uint64_t>(pp));
  reqMove.store(true);
}

void Processor::applyRequests() {
  int r = reqSpace.exchange(-1);
  if (r >= 0) setSpace(r);
  // Cleared before the values are read, so a move arriving meanwhile raises it again for the next
  // block.
  if (reqMove.exchange(false)) {
    distance = std::bit_cast<double>(reqDist.load());
    pan = std::bit_cast<double>(reqPan.load());
    update();
  }
}

void Processor::setSpace(int index) {
  space.store(index);
  p = &spaceTable()[size_t(index)];
  std::fill(er.begin(), er.end(), 0.f);
  std::fill(pre.begin(), pre.end(), 0.f);
  for (auto& l : lines) std::fill(l.begin(), l.end(), 0.f);
  if (p->dry) return;
  nTaps = 0;
  for (const auto& t : p->taps) {
    if (nTaps == 12) break;
    tapState& ts = taps[size_t(nTaps++)];
    ts.delay = int64_t(std::trunc(t.ms * rate / 1000));
    auto [l, rr] = panGains(t.pan);
    ts.gl = float(l * t.gain);
    ts.gr = float(t.gain * rr);
    ts.lp.set(t.cutoff, rate);
    ts.lp.z = 0;
  }
  for (int k = 0; k < 8; k++) {
    lineLen[k] = std::min<int64_t>(int64_t(std::trunc(p->size * baseLineMs[k] * rate / 1000)),
                                   int64_t(lines[k].size()) - 4);
    linePos[k] = 0;
    double T = double(lineLen[k]) / rate;
    double g = p->rt60 * 1.15;
    // One pass takes T seconds, so the loop falls 60 dB in g seconds: T = 0.05 and g = 1 give
    // 0.708 a pass, and 0.001 after 20 passes.
    fb[k] = float(std::pow(10.0, -3 * T / g));
    // Highs decay in hfRatio times g. fb already covers the common part, so the filter supplies
    // only the quotient of the two gains.
    damp[k].set(dampCutoff(std::pow(10.0, -3 * T / (p->hfRatio * g)) / std::pow(10.0, -3 * T / g), rate), rate);
    damp[k].z = 0;
  }
  preLen = int64_t(std::trunc(p->predelay * rate / 1000));
  // A delay equal to the buffer size would wrap onto the sample just written.
  preLen = std::max<int64_t>(1, std::min<int64_t>(preLen, int64_t(pre.size()) - 1));
  lfoStep = 4.39822971502571 / rate;
  mod = float(rate * p->modDepth / 44100);
  low.shelf(0, 200, p->lowDB, rate);
  high.shelf(1, 4000, p->highDB, rate);
  update();
}

void Processor::update() {
  if (p->dry) return;
  double d = distance;
  // Gain is 1 at distance 3 and capped at 2 from 1.5 inwards, which also covers a distance of 0.
  double g = d < 3 ? std::min(2.0, 3 / d) : 3 / d;
  auto [l, r] = panGains(pan);
  gDirL = float(l * p->direct * p->level * g);
  gDirR = float(r * p->direct * p->level * g);
  // The square root makes echoes fade more slowly than the direct sound: at distance 30 the direct
  // gain is 0.1 but this factor is 0.316.
  gER = float(p->erGain * p->level * std::sqrt(g));
  gTail = float(p->tailGain * p->level * std::sqrt(g));
  width = float(p->width * p->level * g);
  distLP.set(std::min(p->highCut, 20000 * std::exp(-d / 180)), rate);
}

// left and right must each hold at least mid.size() samples.
void Processor::Process(std::span<const int16_t> mid, std::span<float> left, std::span<float> right) {
  applyRequests();
  const size_t n = mid.size();
  if (p->dry) {
    for (size_t i = 0; i < n; i++) left[i] = right[i] = float(mid[i]) / 32768.f;
    return;
  }
  const size_t erLen = er.size(), preSize = pre.size();
  for (size_t i = 0; i < n; i++) {
    float x = float(mid[i]) / 32768.f;
    float h = high.run(low.run(distLP.run(x)));

    float wd = side[2].run(side[1].run(side[0].run(h))) * width;
    // Added left and subtracted right, so the widening cancels when the channels are summed.
    float dL = gDirL * h + wd;
    float dR = gDirR * h - wd;

    er[erPos] = h;
    float eL = 0, eR = 0;
    for (int j = 0; j < nTaps; j++) {
      tapState& t = taps[size_t(j)];
      int64_t at = int64_t(erPos) - t.delay;
      while (at < 0) at += int64_t(erLen);
      float y = t.lp.run(er[size_t(at)]);
      eL += t.gl * y;
      eR += t.gr * y;
    }
    if (++erPos == erLen) erPos = 0;

    pre[prePos] = h;
    int64_t at = int64_t(prePos) - preLen;
    while (at < 0) at += int64_t(preSize);
    float u = inDiff[1].run(inDiff[0].run(pre[size_t(at)]));
    if (++prePos == preSize) prePos = 0;

    lfo += lfoStep;
    if (lfo > 2 * std::numbers::pi) lfo -= 2 * std::numbers::pi;
    float m = float(std::sin(lfo)) * mod;

    float o[8];
    float S = 0;
    for (int k = 0; k < 8; k++) {
      const std::vector<float>& line = lines[k];
      const size_t len = line.size();
      float v;
      if (k < 2) {
        // The first two lines swing their delay in opposite directions, and the fractional
        // position is read by linear interpolation.
        float delay = float(lineLen[k]) - 4 + (k == 0 ? m : -m);
        float pos = float(linePos[k]) - delay;
        while (pos < 0) pos += float(len);
        size_t i0 = size_t(pos);
        float frac = pos - float(i0);
        // Adding len to a tiny negative pos can round to len itself, one past the end.
        i0 %= len;
        size_t i1 = (i0 + 1) % len;
        v = line[i0] + (line[i1] - line[i0]) * frac;
      } else {
        int64_t back = int64_t(linePos[k]) - lineLen[k];
        while (back < 0) back += int64_t(len);
        v = line[size_t(back)];
      }
      o[k] = damp[k].run(v) * fb[k];
      S += o[k];
    }
    for (int k = 0; k < 8; k++) {
      // Subtracting a quarter of the sum mixes eight lines without changing their energy: a lone 1
      // becomes 0.75 and seven times -0.25, whose squares sum to 1. Decay therefore rests on fb
      // and damp. S needs all outputs, hence the separate loop.
      float w = o[k] - 0.25f * S + ((k % 2 == 0) ? u : -u);
      lines[k][linePos[k]] = flush(w);
      if (++linePos[k] == lines[k].size()) linePos[k] = 0;
    }
    left[i] = softLimit(gTail * (o[0] - o[2] + o[4] - o[6]) + dL + gER * eL);
    right[i] = softLimit(gER * eR + dR + gTail * (o[1] - o[3] + o[5] - o[7]));
  }
}

// out and scratch need room for twice mid.size(), and sideBank for at least as many samples as
// mid.
void Processor::ProcessInterleavedBanks(std::span<const int16_t> mid, std::span<const int16_t> sideBank,
                                        std::span<float> out, std::span<float> scratch) {
  const size_t n = mid.size();
  std::span<float> left = scratch.subspan(0, n), right = scratch.subspan(n, n);
  Process(mid, left, right);
  // Read after Process, which may have just switched the space or the gains.
  float sideGain = p->dry ? 1.f : 0.5f * (gDirL + gDirR);
  for (size_t i = 0; i < n; i++) {
    float s = float(sideBank[i]) / 32768.f * sideGain;
    // Limited again, since the added side signal can push a limited sample past full scale.
    out[2 * i] = softLimit(left[i] + s);
    out[2 * i + 1] = softLimit(right[i] - s);
  }
}

}  // namespace ambience
