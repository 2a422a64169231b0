/*
 * Computes shelving coefficients for a sample rate in double precision and stores them as 32-bit
 * floats, leaving the past samples alone so a running filter carries on.
 */
#include "ambience/biquad.h"

#include <cmath>
#include <numbers>

namespace ambience {

void biquad::shelf(int kind, double freq, double gainDB, double rate) {
  // A squared is the gain of the shelf's plateau: +6 dB gives A = 1.41 and a plateau of about 2.0,
  // while 0 dB makes the b and a sets equal and the signal passes unchanged.
  const double A = std::pow(10.0, gainDB / 40);
  const double w = 2 * std::numbers::pi * freq / rate;
  const double c = std::cos(w);
  const double alpha = std::sin(w) / 2 * std::sqrt(2.0);
  const double k = 2 * std::sqrt(A) * alpha;
  double nb0, nb1, nb2, na0, na1, na2;
  if (kind == 0) {
    nb0 = A * ((A + 1) - (A - 1) * c + k);
    nb1 = 2 * A * ((A - 1) - (A + 1) * c);
    nb2 = A * ((A + 1) - (A - 1) * c - k);
    na0 = (A + 1) + (A - 1) * c + k;
    na1 = -2 * ((A - 1) + (A + 1) * c);
    na2 = (A + 1) + (A - 1) * c - k;
  } else {
    nb0 = A * ((A + 1) + (A - 1) * c + k);
    nb1 = -2 * A * ((A - 1) + (A + 1) * c);
    nb2 = A * ((A + 1) + (A - 1) * c - k);
    na0 = (A + 1) - (A - 1) * c + k;
    na1 = 2 * ((A - 1) - (A + 1) * c);
    na2 = (A + 1) - (A - 1) * c - k;
  }
  b0 = float(nb0 / na0);
  b1 = float(nb1 / na0);
  b2 = float(nb2 / na0);
  a1 = float(na1 / na0);
  a2 = float(na2 / na0);
}

}  // namespace ambience
