// The power adders' own sounds, made at the output rate because they sit far above what the
// simulation rate can carry: a Roots or screw blower's lobe-passing whine, a centrifugal
// blower's impeller whine, the drive gears' mesh whine, the turbo's blade whistle, and the
// hiss of the blow-off valve, the wastegate and the nitrous spray. The stepping thread sets
// the voices once a simulation step; the chain renders them frame by frame (same thread).
#pragma once
#include <cstdint>

namespace pistara::sound {

struct AdderVoices {
  double whineHz = 0, whineLevel = 0;      // lobe passing, or impeller blade passing
  int whineHarmonics = 4;                  // a Roots whine is rich, an impeller's purer
  double gearHz = 0, gearLevel = 0;        // drive gear mesh
  double whistleHz = 0, whistleLevel = 0;  // turbo compressor blades
  double blowOffLevel = 0;                 // the blow-off valve venting
  double wastegateLevel = 0;               // exhaust rushing past the turbine
  double nitrousLevel = 0;                 // the spray
};

struct AddersSound {
  AddersSound();

  void set(const AdderVoices& v) {
    target = v;
    active = true;
  }
  // Adds one output frame of the adders' sound to l and r.
  void render(float& l, float& r);

  bool active = false;  // nothing is rendered until an engine with adders sets its voices
  AdderVoices target;

 private:
  double sine(double phase) const;
  double noise();

  AdderVoices now_;
  double whinePhase_ = 0, gearPhase_ = 0, whistlePhase_ = 0;
  uint64_t noiseState_ = 0x853c49e6748fea9bull;
  // Filter states: blow-off band, wastegate band, nitrous high pass, whistle air.
  double bo1_ = 0, bo2_ = 0, wg1_ = 0, wg2_ = 0, nHp_ = 0, nPrev_ = 0, air_ = 0;
  float table_[1025];
};

}  // namespace pistara::sound
