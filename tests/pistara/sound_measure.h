// Measurements of sounds and impulse responses for the recorded-exhaust tests.
#pragma once
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "sound/convolution.h"
#include "sound/ir_file.h"

namespace pistara_test {

// Energy against frequency, in bins of sampleRate / size (size: the next power of two).
inline std::vector<double> powerSpectrum(const std::vector<float>& x, size_t& size) {
  size = 1;
  while (size < x.size()) size *= 2;
  std::vector<float> in(size, 0.0f);
  std::copy(x.begin(), x.end(), in.begin());
  std::vector<fftwf_complex> out(size / 2 + 1);
  fftwf_plan plan;
  {
    std::lock_guard lock(pistara::sound::fftwPlanMutex());
    plan = fftwf_plan_dft_r2c_1d(int(size), in.data(), out.data(), FFTW_ESTIMATE);
  }
  fftwf_execute(plan);
  {
    std::lock_guard lock(pistara::sound::fftwPlanMutex());
    fftwf_destroy_plan(plan);
  }
  std::vector<double> p(out.size());
  for (size_t i = 0; i < out.size(); ++i) p[i] = double(out[i][0]) * out[i][0] + double(out[i][1]) * out[i][1];
  return p;
}

// Energy-weighted mean frequency between 20 Hz and 20 kHz.
inline double spectralCentroidHz(const std::vector<float>& x, double rate = 44100) {
  size_t n = 0;
  const auto p = powerSpectrum(x, n);
  double num = 0, den = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const double f = double(i) * rate / double(n);
    if (f < 20 || f > 20000) continue;
    num += f * p[i];
    den += p[i];
  }
  return den > 0 ? num / den : 0;
}

// Share of the energy (20 Hz to 20 kHz) above a frequency.
inline double energyAbove(const std::vector<float>& x, double hz, double rate = 44100) {
  size_t n = 0;
  const auto p = powerSpectrum(x, n);
  double above = 0, all = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const double f = double(i) * rate / double(n);
    if (f < 20 || f > 20000) continue;
    all += p[i];
    if (f > hz) above += p[i];
  }
  return all > 0 ? above / all : 0;
}

// Level in dB of each third-octave band from 31.5 Hz to 16 kHz, relative to the total.
inline std::vector<double> thirdOctaveLevels(const std::vector<float>& x, double rate = 44100) {
  size_t n = 0;
  const auto p = powerSpectrum(x, n);
  std::vector<double> bands;
  double total = 0;
  for (double v : p) total += v;
  for (int k = -15; k <= 9; ++k) {
    const double centre = 1000 * std::pow(2.0, k / 3.0);
    const double lo = centre / std::pow(2.0, 1 / 6.0), hi = centre * std::pow(2.0, 1 / 6.0);
    double e = 1e-30;
    for (size_t i = 0; i < p.size(); ++i) {
      const double f = double(i) * rate / double(n);
      if (f >= lo && f < hi) e += p[i];
    }
    bands.push_back(10 * std::log10(e / total));
  }
  return bands;
}

// Root-mean-square difference of two spectra's third-octave levels, in dB.
inline double spectralDistanceDb(const std::vector<float>& a, const std::vector<float>& b) {
  const auto la = thirdOctaveLevels(a), lb = thirdOctaveLevels(b);
  double sum = 0;
  for (size_t i = 0; i < la.size(); ++i) sum += (la[i] - lb[i]) * (la[i] - lb[i]);
  return std::sqrt(sum / double(la.size()));
}

// Seconds until the energy still to come (the backward integral) falls by `db`.
inline double decaySeconds(const std::vector<float>& x, double db, double rate = 44100) {
  std::vector<double> left(x.size() + 1, 0.0);
  for (size_t i = x.size(); i-- > 0;) left[i] = left[i + 1] + double(x[i]) * x[i];
  const double limit = left[0] * std::pow(10.0, -db / 10);
  size_t i = 0;
  while (i < x.size() && left[i] > limit) ++i;
  return double(i) / rate;
}

inline void writeWav(const std::string& path, const std::vector<float>& samples) {
  const auto bytes = pistara::sound::encodeFloatWav(samples);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace pistara_test
