#pragma once

namespace ambience {

// A second-order filter in direct form I with 32-bit state, coefficients normalised
// so that a0 = 1. Shared by the tone controls and the listening spaces.
struct biquad {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  // A shelving filter: kind 0 low shelf, kind 1 high shelf. The state stays.
  void shelf(int kind, double freq, double gainDB, double rate);

  float run(float x) {
    float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // Decaying filters must never run on denormals.
    if (y < 1e-20f && y > -1e-20f) y = 0;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace ambience
