#include "sound/chain.h"

#include <algorithm>
#include <cmath>

namespace pistara::sound {
namespace {

constexpr uint32_t kBlock = 512;
constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxCut = 0.25;  // the limiter's deepest cut, 12 dB
constexpr double kMostHighShare = 20;  // the highs at most this many times as loud as they come

// Linear up to the knee, then a smooth bend toward full scale.
inline double saturate(double x) {
  constexpr double knee = 0.7;
  double a = std::abs(x);
  if (a <= knee) return x;
  double y = knee + (1.0 - knee) * std::tanh((a - knee) / (1.0 - knee));
  return x < 0 ? -y : y;
}

}  // namespace

Chain::Chain() : out_(size_t(kBlock) * 2, 0) {}

void Chain::setSources(const std::vector<double>& side) {
  cylinders_ = int(side.size());
  resampler.setChannels(cylinders_ + 2);
  frame_.assign(size_t(cylinders_ + 2), 0.f);
  prev_.assign(size_t(cylinders_), 0.f);
  panL_.resize(side.size());
  panR_.resize(side.size());
  for (size_t i = 0; i < side.size(); ++i) {
    panL_[i] = float((1.0 - 0.5 * side[i]) / 1.5);
    panR_[i] = float((1.0 + 0.5 * side[i]) / 1.5);
  }
  cracks_.assign(side.size(), Crack{});
  piped_.assign(side.size(), 0);
}

std::expected<void, std::string> Chain::setRecording(const std::vector<float>& ir) {
  auto k = ConvolutionKernel::make(ir, kDefaultConvolutionBlock);
  if (!k) return std::unexpected(k.error());
  kernel_ = std::move(*k);
  for (Convolver* c : {&convL_, &convR_}) {
    auto made = Convolver::make(kDefaultConvolutionBlock, kernel_.partitions);
    if (!made) return std::unexpected(made.error());
    *c = std::move(*made);
    if (auto set = c->setKernel(&kernel_); !set) return set;
  }
  return {};
}

void Chain::setPipes(PipeNetwork network) {
  pipes = std::move(network);
  piped_.assign(size_t(cylinders_), 0);
  for (int i = 0; i < cylinders_; ++i) piped_[size_t(i)] = pipes.carries(i) ? 1 : 0;
}

void Chain::playRecording(bool recorded) { wantRecorded_ = recorded && hasRecording(); }

void Chain::push(const float* sources) {
  if (cylinders_ == 0) return;
  resampler.push(sources);
}

void Chain::crack(int cylinder, double strength) {
  if (cylinder < 0 || cylinder >= cylinders_ || !(strength > 0)) return;
  cracks_[size_t(cylinder)].amp = float(std::min(strength, 1e3));
  cracks_[size_t(cylinder)].age = 0;
}

float Chain::noise() {
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 7;
  rng_ ^= rng_ << 17;
  return float(int64_t(rng_ >> 11) - (int64_t(1) << 52)) * float(1.0 / double(int64_t(1) << 52));
}

// One output frame of the engine: the exhaust through its pipes or its recording (or bare),
// the intake and the block, from the sources resampled to the output rate.
void Chain::exhaust(float* src, float& l, float& r) {
  const int n = cylinders_;
  for (int i = 0; i < n + 2; ++i)
    if (!std::isfinite(src[i])) src[i] = 0.f;
  for (int i = 0; i < n; ++i) {
    Crack& ck = cracks_[size_t(i)];
    if (ck.age < 600) {
      // A sharp rise and a short ragged tail of burning gas.
      const float t = float(ck.age);
      float burst = t < 8 ? 0.5f * (1.f - std::cos(float(kPi) * t / 4.f)) : 0.f;
      burst += 0.35f * noise() * std::exp(-t / 90.f);
      src[i] += ck.amp * burst;
      ++ck.age;
    }
  }
  float dl = 0, dr = 0, ul = 0, ur = 0;  // all the bare pulses, and those of cylinders without pipes
  for (int i = 0; i < n; ++i) {
    const float d = src[i] - prev_[size_t(i)];
    prev_[size_t(i)] = src[i];
    dl += d * panL_[size_t(i)];
    dr += d * panR_[size_t(i)];
    if (!piped_[size_t(i)]) ul += d * panL_[size_t(i)], ur += d * panR_[size_t(i)];
  }
  // How the recording and the pipes share the exhaust: a 40 ms crossfade on a switch.
  const double want = wantRecorded_ ? 1.0 : 0.0;
  if (recordedShare_ != want) {
    const double stepShare = 1.0 / (0.04 * kOutputRate);
    recordedShare_ = want > recordedShare_ ? std::min(want, recordedShare_ + stepShare)
                                           : std::max(want, recordedShare_ - stepShare);
  }
  const float mix = float(std::clamp(convolutionMix, 0.0, 1.0));
  float el = 0, er = 0;
  const float rec = float(recordedShare_);
  if (rec < 1.f) {
    float pl = 0, pr = 0;
    if (!pipes.empty()) {
      pipes.step(src, pl, pr);
      pl = (1.f - mix) * dl + mix * (pl + ul);
      pr = (1.f - mix) * dr + mix * (pr + ur);
    } else {
      pl = dl, pr = dr;
    }
    el += (1.f - rec) * pl;
    er += (1.f - rec) * pr;
  } else if (!pipesQuiet_) {
    pipes.reset();  // what comes back fades in from silence
    pipesQuiet_ = true;
  }
  if (rec < 1.f) pipesQuiet_ = false;
  if (rec > 0.f) {
    convL_.setMix(mix);
    convR_.setMix(mix);
    // The rush of the gas, which the recording does not carry.
    float sum = 0;
    for (int i = 0; i < n; ++i) sum += src[i];
    flowEnv_ += (std::abs(sum) - flowEnv_) * 0.002f;
    noiseState_ += (noise() - noiseState_) * float(1.0 - std::exp(-2.0 * kPi * std::clamp(noiseCutoffHz, 20.0, 20000.0) / kOutputRate));
    const float hiss = float(flowNoise) * 1.5e-5f * flowEnv_ * noiseState_;
    const float rg = float(recordingGain), rv = float(std::clamp(recordingVolume, 0.0, 10.0));
    el += rec * rg * (rv * convL_.processSample(dl) + hiss);
    er += rec * rg * (rv * convR_.processSample(dr) + hiss);
  } else if (!convQuiet_ && hasRecording()) {
    convL_.reset();
    convR_.reset();
    convQuiet_ = true;
  }
  if (rec > 0.f) convQuiet_ = false;
  // Body: the radiated sound rises with frequency; a listener by the car hears the pulses'
  // weight too, so part of it is the flow itself below about 120 Hz. Beside the radiated
  // sound, not over it: an idle's firing falls in that band and a loaded engine's above it, so
  // a heavy band would lift idle over load. Then the brightness shelf.
  {
    const float b = float(std::clamp(body, 0.0, 1.5));
    constexpr float lpBody = 0.0169f;  // 120 Hz
    constexpr float lpSub = 0.0036f;   // 25 Hz: below the pulses, only rumble
    bodyL_ += (el - bodyL_) * lpBody;
    bodyR_ += (er - bodyR_) * lpBody;
    subL_ += (bodyL_ - subL_) * lpSub;
    subR_ += (bodyR_ - subR_) * lpSub;
    el = el * (1.f - 0.18f * std::min(b, 1.f)) + 1.2f * b * (bodyL_ - subL_);
    er = er * (1.f - 0.18f * std::min(b, 1.f)) + 1.2f * b * (bodyR_ - subR_);
    if (brightnessDb != 0 || highShare != 1) {
      const float g = float(std::pow(10.0, std::clamp(brightnessDb, -12.0, 12.0) / 20.0) *
                            std::clamp(highShare, 0.0, kMostHighShare)) - 1.f;
      constexpr float lpBright = 0.248f;  // 2 kHz
      brightL_ += (el - brightL_) * lpBright;
      brightR_ += (er - brightR_) * lpBright;
      el += g * (el - brightL_);
      er += g * (er - brightR_);
    }
  }
  // The intake's pulses, through the air cleaner: the rate of change of the flow, dulled.
  const float in = src[n];
  float di = (in - intakePrev_) * float(intakeLevel);
  intakePrev_ = in;
  intakeLp_ += (di - intakeLp_) * 0.19f;  // about 1.5 kHz
  // The block: the combustion's knock through the iron, with its lows kept out.
  const float mech = src[n + 1] * float(mechanicalLevel);
  const float mh = mech - mechPrev_;
  mechPrev_ = mech;
  mechLp_ += (mh - mechLp_) * 0.5f;
  l = el + 0.5f * intakeLp_ + 0.5f * mechLp_;
  r = er + 0.5f * intakeLp_ + 0.5f * mechLp_;
}

void Chain::push(float l, float r) {
  // A gentle DC blocker at the simulation rate keeps slow flow changes out of the speaker.
  constexpr double pole = 0.999;
  double yl = l - prevL_ + pole * dcL_;
  double yr = r - prevR_ + pole * dcR_;
  prevL_ = l;
  prevR_ = r;
  dcL_ = std::isfinite(yl) ? yl : 0.0;
  dcR_ = std::isfinite(yr) ? yr : 0.0;
  resampler.push(float(dcL_), float(dcR_));
}

void Chain::emit(uint64_t target) {
  const double dt = 1.0 / kOutputRate;
  const double attack = 1.0 - std::exp(-dt / 0.001);
  const double release = 1.0 - std::exp(-dt / std::max(0.05, levelerTimeS));
  const double fall = 1.0 - std::exp(-dt / 0.01);
  const double rise = 1.0 - std::exp(-dt / 0.5);
  const double limitAttack = 1.0 - std::exp(-dt / 0.003);
  const double limitRelease = 1.0 - std::exp(-dt / 0.2);
  const double aim = std::clamp(levelerTarget, 0.0, 32767.0) / 32768.0;
  const double maxGain = std::max(0.0, levelerMaxGain);
  const double vol = std::clamp(volume, 0.0, 10.0);
  constexpr double outPole = 0.99977;  // about 1.6 Hz at the output rate
  while (produced_ < target) {
    float l, r;
    if (cylinders_ > 0) {
      if (!resampler.pull(frame_.data())) break;
      exhaust(frame_.data(), l, r);
      // Keep slow flow changes out of the speaker.
      double yl = l - prevL_ + outPole * dcL_;
      double yr = r - prevR_ + outPole * dcR_;
      prevL_ = l;
      prevR_ = r;
      dcL_ = std::isfinite(yl) ? yl : 0.0;
      dcR_ = std::isfinite(yr) ? yr : 0.0;
      l = float(dcL_);
      r = float(dcR_);
    } else if (!resampler.pull(l, r)) {
      break;
    }
    adders.render(l, r);
    // The leveler lifts a quiet engine toward the target, by at most its maximum gain, and
    // never turns a loud one down: an engine under load is heard louder than at idle.
    double a = std::max(std::abs(double(l)), std::abs(double(r)));
    env_ += (a - env_) * (a > env_ ? attack : release);
    double want = std::clamp(aim / std::max(env_, 1e-9), std::min(1.0, maxGain), maxGain);
    gain_ += (want - gain_) * (want < gain_ ? fall : rise);
    double g = gain_ * vol;
    // Past full scale a limiter takes the peaks down, by at most kMaxCut, before the
    // saturation's bend; it only acts on what would otherwise be squashed.
    double p = a * g;
    peak_ += (p - peak_) * (p > peak_ ? attack : limitRelease);
    if (peak_ > 1.0 || limit_ < 1.0) {
      const double wantLimit = peak_ > 1.0 ? std::max(kMaxCut, 1.0 / peak_) : 1.0;
      limit_ += (wantLimit - limit_) * (wantLimit < limit_ ? limitAttack : limitRelease);
      if (limit_ > 0.9999) limit_ = 1.0;
      g *= limit_;
    }
    double ol = saturate(l * g), orr = saturate(r * g);
    out_[2 * outFrames_] = int16_t(std::lround(std::clamp(ol, -1.0, 1.0) * 32767.0));
    out_[2 * outFrames_ + 1] = int16_t(std::lround(std::clamp(orr, -1.0, 1.0) * 32767.0));
    ++produced_;
    if (++outFrames_ == kBlock) flush();
  }
  flush();
}

void Chain::flush() {
  if (outFrames_ == 0) return;
  ring.write(out_.data(), outFrames_);
  outFrames_ = 0;
}

double Chain::latencySeconds() const {
  const double conv = recordedShare_ > 0 ? double(kDefaultConvolutionBlock) / kOutputRate : 0.0;
  return double(ring.available()) / kOutputRate + resampler.delaySeconds() + conv;
}

}  // namespace pistara::sound
