#include "ambience/tone.h"

#include <cmath>

namespace ambience {

double clampTone(double db) {
  if (!(db >= -12)) return db != db ? 0 : -12;
  if (db > 12) return 12;
  return db;
}

Tone::Tone(double sampleRate) : rate(sampleRate) {
  apply(0, 0);
  req.store((uint64_t(1000) << 32) | 1000);
}

std::unique_ptr<Tone> NewTone(double rate) { return std::make_unique<Tone>(rate); }

void Tone::Set(double bass, double treble) {
  // Tenths of a dB truncated toward zero, offset by 1000 so each half stays positive.
  auto encode = [](double db) { return uint64_t(int64_t(std::trunc(clampTone(db) * 10)) + 1000) & 0xFFFFFFFFu; };
  req.exchange((encode(bass) << 32) | encode(treble));
  pending.exchange(true);
}

void Tone::apply(double bass, double treble) {
  bassDB = bass;
  trebleDB = treble;
  low.shelf(0, 150, bass, rate);
  high.shelf(1, 3000, treble, rate);
  on = bass != 0 || treble != 0;
}

void Tone::Process(std::span<int16_t> samples) {
  if (pending.exchange(false)) {
    uint64_t r = req.load();
    apply((double(int64_t(r >> 32)) - 1000) / 10, (double(int64_t(r & 0xFFFFFFFFu)) - 1000) / 10);
  }
  if (!on) return;
  for (auto& s : samples) {
    float z = high.run(low.run(float(s)));
    if (z > 32767.f) z = 32767.f;
    if (z < -32768.f) z = -32768.f;
    s = int16_t(z);
  }
}

}  // namespace ambience
