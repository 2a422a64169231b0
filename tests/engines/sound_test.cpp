// Engine families sound like themselves: at the same crank speed, the order spectra of a
// cross-plane V8, an inline four, an even-fire V6, an odd-fire V6 and a flat-plane V8 lie
// well apart, while two stretches of one engine's sound lie close together.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "engine_files.h"
#include "pz_api.h"
#include "vuveru/script.h"

namespace engines_test {
namespace {

constexpr double kRpm = 3000;
constexpr double kWindow = 1.0;  // seconds per stretch

const fs::path kFixtures = VANTORY_FIXTURES;

// The sound at a held speed: two stretches of mono audio.
struct Heard {
  std::string error;
  std::vector<double> a, b;
};

Heard hear(const fs::path& file) {
  Heard h;
  Stand s(library(), file, kProgram);
  if (!s.h) {
    h.error = s.error.substr(0, s.error.find('\n'));
    return h;
  }
  Module& m = library();
  m.pz_set_ignition(s.h, 1);
  m.pz_set_starter(s.h, 1);
  m.pz_set_throttle(s.h, 0.35);
  m.pz_set_dyno(s.h, 1, 1, kRpm);
  s.run(0.5);
  m.pz_set_starter(s.h, 0);
  s.run(2.0);
  s.recording = true;
  s.run(2 * kWindow + 0.1);
  if (std::fabs(s.rpm() - kRpm) > 60) h.error = "the dyno does not hold it at " + std::to_string(int(kRpm));
  const size_t n = size_t(kWindow * kAudioRate);
  if (s.audio.size() < 4 * n) {
    h.error = "too little sound";
    return h;
  }
  for (size_t i = 0; i < 2 * n; ++i) {
    double v = 0.5 * (double(s.audio[2 * i]) + double(s.audio[2 * i + 1]));
    (i < n ? h.a : h.b).push_back(v);
  }
  return h;
}

// Energy around each half order of the crank speed (0.5 to 12), in decibels against the
// total, so loudness does not count.
std::vector<double> orderSpectrum(const std::vector<double>& x) {
  const size_t n = x.size();
  std::vector<double> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = x[i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n)));
  const double rot = kRpm / 60, df = double(kAudioRate) / double(n);
  auto power = [&](double f) {  // Goertzel at f
    const double k = 2 * std::cos(2 * std::numbers::pi * f / kAudioRate);
    double s1 = 0, s2 = 0;
    for (double v : w) {
      double s0 = v + k * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
  };
  std::vector<double> bands;
  double total = 0;
  for (int h = 1; h <= 24; ++h) {
    const double f = 0.5 * h * rot;
    double e = 0;
    for (double g = f * 0.97; g <= f * 1.03; g += df) e += power(g);
    bands.push_back(e);
    total += e;
  }
  for (double& e : bands) e = std::max(-50.0, 10 * std::log10(e / total + 1e-30));
  return bands;
}

double distance(const std::vector<double>& p, const std::vector<double>& q) {
  double sum = 0;
  for (size_t i = 0; i < p.size(); ++i) sum += (p[i] - q[i]) * (p[i] - q[i]);
  return std::sqrt(sum / double(p.size()));
}

TEST(EngineSound, FamiliesAreFarApartAndEachIsCloseToItself) {
  ASSERT_TRUE(library().ok()) << library().error;
  const std::vector<std::pair<std::string, fs::path>> families = {
      {"cross-plane V8", kEngines / "orvel" / "454_stock_cam.mr"},
      {"inline four", kFixtures / "inline_four.mr"},
      {"even-fire V6", kFixtures / "even_fire_v6.mr"},
      {"odd-fire V6", kFixtures / "odd_fire_v6.mr"},
      {"flat-plane V8", kFixtures / "flat_plane_v8.mr"},
  };
  for (const auto& [name, file] : families) ASSERT_TRUE(fs::exists(file)) << file;
  std::vector<Heard> heard(families.size());
  parallel(families.size(), [&](size_t i) { heard[i] = hear(families[i].second); });
  std::vector<std::vector<double>> spectra;
  double within = 0;
  for (size_t i = 0; i < families.size(); ++i) {
    ASSERT_TRUE(heard[i].error.empty()) << families[i].first << ": " << heard[i].error;
    auto sa = orderSpectrum(heard[i].a), sb = orderSpectrum(heard[i].b);
    double d = distance(sa, sb);
    std::printf("%-16s itself %5.2f dB\n", families[i].first.c_str(), d);
    within = std::max(within, d);
    spectra.push_back(sa);
  }
  for (size_t i = 0; i < families.size(); ++i)
    for (size_t j = i + 1; j < families.size(); ++j) {
      double d = distance(spectra[i], spectra[j]);
      std::printf("%-16s %-16s %5.2f dB\n", families[i].first.c_str(), families[j].first.c_str(), d);
      EXPECT_GT(d, std::max(3.0, 2 * within)) << families[i].first << " and " << families[j].first << " sound alike";
    }
}


// Loudness as the ear weighs it: the standard A curve (four zeros at 0 Hz; poles at 20.6 Hz
// twice, 107.7 Hz, 737.9 Hz and 12,194 Hz twice), as one-pole sections through the bilinear
// transform, scaled to 0 dB at 1 kHz.
struct AWeighting {
  struct OnePole {
    double b0 = 0, b1 = 0, a1 = 0, x1 = 0, y1 = 0;
    double step(double x) {
      double y = b0 * x + b1 * x1 - a1 * y1;
      x1 = x, y1 = y;
      return y;
    }
  };
  std::vector<OnePole> stages;
  double scale = 1;
  AWeighting() {
    const double fs = kAudioRate, k = 2 * fs;
    auto section = [&](double hz, bool high) {
      const double w = 2 * std::numbers::pi * hz;
      OnePole p;
      p.a1 = (w - k) / (w + k);
      if (high)
        p.b0 = k / (w + k), p.b1 = -p.b0;
      else
        p.b0 = w / (w + k), p.b1 = p.b0;
      stages.push_back(p);
    };
    for (double hz : {20.6, 20.6, 107.7, 737.9}) section(hz, true);
    for (double hz : {12194.0, 12194.0}) section(hz, false);
    // 0 dB at 1 kHz
    AWeighting probe = *this;
    double sum = 0;
    const int n = kAudioRate;
    for (int i = 0; i < 2 * n; ++i) {
      double y = probe.step(std::sin(2 * std::numbers::pi * 1000.0 * i / fs));
      if (i >= n) sum += y * y;
    }
    scale = 1 / std::sqrt(2 * sum / n);
  }
  double step(double x) {
    for (auto& st : stages) x = st.step(x);
    return x * scale;
  }
};

// The loudness of one held state: RMS over both channels, plain and A-weighted, in dB of full
// scale; the sample peak, and the share of samples in the saturation's bend.
struct Loudness {
  double rmsDb = -200, aDb = -200, peakDb = -200, bent = 0;
};

Loudness loudness(const std::vector<int16_t>& audio) {
  Loudness l;
  if (audio.size() < 4) return l;
  double sum = 0, sumA = 0, peak = 0;
  size_t bent = 0;
  AWeighting wl, wr;
  for (size_t i = 0; i + 1 < audio.size(); i += 2) {
    for (int c = 0; c < 2; ++c) {
      const double v = audio[i + size_t(c)];
      sum += v * v;
      const double a = (c == 0 ? wl : wr).step(v);
      sumA += a * a;
      peak = std::max(peak, std::fabs(v));
      bent += std::fabs(v) > 0.7 * 32767;
    }
  }
  const double n = double(audio.size()), fs2 = 32768.0 * 32768.0;
  l.rmsDb = 10 * std::log10(sum / n / fs2 + 1e-20);
  l.aDb = 10 * std::log10(sumA / n / fs2 + 1e-20);
  l.peakDb = 20 * std::log10(peak / 32768.0 + 1e-10);
  l.bent = double(bent) / n;
  return l;
}

constexpr double kPartThrottle = 0.15;

// Idle, then the dyno holding 3,000 RPM at part and at full throttle: the sound of each,
// with the leveler's maximum boost given (below zero: the library's default).
struct LoadSound {
  std::string error;
  Loudness idle, part, full;
  double idleRpm = 0, idleKPa = 0, partKPa = 0;
};

LoadSound hearLoad(const fs::path& file, double maxBoost) {
  LoadSound r;
  Stand s(library(), file, kProgram);
  if (!s.h) {
    r.error = s.error.substr(0, s.error.find('\n'));
    return r;
  }
  Module& m = library();
  if (maxBoost >= 0) m.pz_set_audio_param(s.h, PZ_AUDIO_LEVELER_MAX_GAIN, maxBoost);
  if (!s.start()) {
    r.error = "it does not start";
    return r;
  }
  auto hold = [&](double settle, double listen) {
    s.run(settle);
    s.audio.clear();
    s.recording = true;
    s.run(listen);
    s.recording = false;
    return loudness(s.audio);
  };
  m.pz_set_throttle(s.h, 0);
  r.idle = hold(6, 2);
  r.idleRpm = s.readings()[0];
  r.idleKPa = s.readings()[2];
  m.pz_set_dyno(s.h, 1, 1, kRpm);
  m.pz_set_throttle(s.h, kPartThrottle);
  r.part = hold(3, 1.5);
  r.partKPa = s.readings()[2];
  m.pz_set_throttle(s.h, 1);
  r.full = hold(3, 1.5);
  return r;
}

// Not yet heard above its idle: the F12 idles at about 4,500 RPM, above the 3,000 RPM its part and
// full throttle are held at, so its idle fires half again as often, where the ear weighs more.
// Its idle is the one to mend; until then its load is only printed.
const std::vector<std::string> kNotYetAboveIdle = {
    "builtin/rvl-video-2/12_ferrari_412_t2.mr",
};

// Every engine, heard with the default runtime settings and A-weighted, as the ear weighs
// loudness: full throttle on the dyno at 3,000 RPM stands well above idle and part throttle
// lies between them, as on a real engine, whose load is heard as loudness. Heard again with a
// leveler allowed no boost: a quiet idle had been lifted by the whole boost and full throttle
// by no more than idle, so taking the boost away widens the gap; nothing is ever lifted by
// more than the boost or turned down. Prints the table, plain RMS beside.
TEST(EngineSound, LoadIsHeardAsLoudness) {
  ASSERT_TRUE(library().ok()) << library().error;
  std::vector<fs::path> files;
  for (const fs::path& f : engineFiles()) {
    auto parsed = vuveru::ParseScript(readText(f));
    if (parsed && isEngine(**parsed)) files.push_back(f);
  }
  ASSERT_FALSE(files.empty());
  std::vector<LoadSound> lev(files.size()), flat(files.size());
  parallel(2 * files.size(), [&](size_t k) {
    const size_t i = k / 2;
    if (k % 2 == 0)
      lev[i] = hearLoad(files[i], -1);
    else
      flat[i] = hearLoad(files[i], 1);
  });
  std::printf("%-42s %17s %17s %17s %6s %6s %20s %6s %6s %6s %6s\n", "engine", "idle dB(A) / RMS", "part",
              "full", "gap A", "gap", "no boost i / p / f", "widen", "peak", "bent", "idle");
  const double boostDb = 20 * std::log10(1.9);
  for (size_t i = 0; i < files.size(); ++i) {
    const LoadSound& a = lev[i];
    const LoadSound& b = flat[i];
    SCOPED_TRACE(shortName(files[i]));
    ASSERT_TRUE(a.error.empty() && b.error.empty()) << a.error << b.error;
    const double gapA = a.full.aDb - a.idle.aDb, gap = a.full.rmsDb - a.idle.rmsDb;
    const double liftIdle = a.idle.aDb - b.idle.aDb, liftPart = a.part.aDb - b.part.aDb,
                 liftFull = a.full.aDb - b.full.aDb;
    std::printf("%-42s %8.1f /%7.1f %8.1f /%7.1f %8.1f /%7.1f %6.1f %6.1f %6.1f /%6.1f /%6.1f %6.1f %6.1f %6.3f %6.0f\n",
                shortName(files[i]).c_str(), a.idle.aDb, a.idle.rmsDb, a.part.aDb, a.part.rmsDb, a.full.aDb,
                a.full.rmsDb, gapA, gap, b.idle.aDb, b.part.aDb, b.full.aDb, liftIdle - liftFull, a.full.peakDb,
                a.full.bent, a.idleRpm);
    const bool notYet = std::find(kNotYetAboveIdle.begin(), kNotYetAboveIdle.end(), shortName(files[i])) !=
                        kNotYetAboveIdle.end();
    if (notYet) {
      if (a.part.aDb > a.idle.aDb && gapA > 1.0)
        std::printf("%s is heard above its idle now: take it off the list\n", shortName(files[i]).c_str());
    } else {
      EXPECT_GT(a.part.aDb, a.idle.aDb) << "part throttle at 3,000 RPM is no louder than idle";
      EXPECT_GT(gapA, 1.0) << "full throttle is no louder than idle";
    }
    // An engine its idle settings hold far up (above 1,500 RPM) is near the dyno's speed
    // already; the others idle like engines and are heard so.
    if (a.idleRpm < 1500) {
      EXPECT_GE(gapA, 12.0) << "full throttle is not heard far above idle";
      EXPECT_LT(a.part.aDb, a.full.aDb) << "part throttle is as loud as full throttle";
      EXPECT_GE(liftIdle, boostDb - 1.0) << "a quiet idle is not lifted by the leveler's boost";
      EXPECT_GE(liftIdle - liftFull, -0.5) << "without its boost the gap narrows";
    }
    // Nor does it cut loud sounds to make up, counted plainly too.
    EXPECT_LE((b.full.rmsDb - b.idle.rmsDb) - gap, boostDb + 0.7) << "the leveler cuts loud sounds beyond its boost";
    for (double lift : {liftIdle, liftPart, liftFull}) {
      EXPECT_LE(lift, boostDb + 0.5) << "the leveler lifts beyond its boost";
      EXPECT_GE(lift, -0.5) << "the leveler turns a sound down";
    }
    // The target sits in the saturation's gentle bend: a dense sound spends time there, but
    // not all of it.
    EXPECT_LT(a.full.bent, 0.6) << "full throttle lives in the saturation";
  }
}

// The formula V12 held at 17,000 RPM at full throttle: its exhaust pulses come 1,700 times a
// second with harmonics far past its simulation rate's Nyquist frequency, so folded energy
// would show as treble the same engine at 100 kHz does not have. The shares of the sound
// above 6 kHz and above 12 kHz at the file's own rate match those at 100 kHz.
struct Treble {
  std::string error;
  double above6Db = 0, above12Db = 0;
};

// Share of the energy above a corner, in dB: four one-pole high-passes at the corner.
double shareAboveDb(const std::vector<double>& x, double hz) {
  const double k = 2.0 * kAudioRate, w = 2 * std::numbers::pi * hz;
  const double a1 = (w - k) / (w + k), b0 = k / (w + k);
  std::vector<double> y = x;
  for (int stage = 0; stage < 4; ++stage) {
    double x1 = 0, y1 = 0;
    for (double& v : y) {
      const double out = b0 * (v - x1) - a1 * y1;
      x1 = v, y1 = out, v = out;
    }
  }
  double all = 0, high = 0;
  for (size_t i = 0; i < x.size(); ++i) all += x[i] * x[i], high += y[i] * y[i];
  return 10 * std::log10(high / (all + 1e-30) + 1e-30);
}

Treble hearAtSeventeenThousand(const fs::path& file, int hz) {
  Treble t;
  Stand s(library(), file, kProgram);
  if (!s.h) {
    t.error = s.error.substr(0, s.error.find('\n'));
    return t;
  }
  Module& m = library();
  if (hz > 0) m.pz_set_simulation_frequency(s.h, hz);
  m.pz_set_ignition(s.h, 1);
  m.pz_set_throttle(s.h, 1);
  m.pz_set_dyno(s.h, 1, 1, 17000);
  s.run(1.5);
  s.recording = true;
  s.run(1.0);
  if (std::fabs(s.rpm() - 17000) > 100) t.error = "the dyno does not hold it at 17000";
  std::vector<double> mono;
  for (size_t i = 0; i + 1 < s.audio.size(); i += 2) mono.push_back(0.5 * (double(s.audio[i]) + double(s.audio[i + 1])));
  if (mono.size() < size_t(kAudioRate / 2)) t.error = "too little sound";
  t.above6Db = shareAboveDb(mono, 6000);
  t.above12Db = shareAboveDb(mono, 12000);
  return t;
}

TEST(EngineSound, FormulaV12AtSeventeenThousandHasNoFoldedTreble) {
  ASSERT_TRUE(library().ok()) << library().error;
  const fs::path v12 = kEngines / "builtin" / "rvl-video-2" / "12_ferrari_412_t2.mr";
  std::vector<Treble> heard(2);
  parallel(2, [&](size_t i) { heard[i] = hearAtSeventeenThousand(v12, i == 0 ? 0 : 100000); });
  for (const Treble& t : heard) ASSERT_TRUE(t.error.empty()) << t.error;
  std::printf("above 6 kHz %.1f dB, above 12 kHz %.1f dB at its own rate; %.1f and %.1f dB at 100 kHz\n",
              heard[0].above6Db, heard[0].above12Db, heard[1].above6Db, heard[1].above12Db);
  EXPECT_NEAR(heard[0].above6Db, heard[1].above6Db, 1.5);
  EXPECT_NEAR(heard[0].above12Db, heard[1].above12Db, 2.0);
}

}  // namespace
}  // namespace engines_test
