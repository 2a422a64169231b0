// The exhaust built from its pipes: every primary, collector, crossover, muffler chamber and
// tail pipe is a digital waveguide (a forward and a backward delay line whose length is the
// tube's length over the speed of sound in its gas, with a loss filter on each), joined where
// the tubes meet by pressure continuity and flow conservation. Each cylinder's exhaust flow
// enters at its port; what leaves the open ends is radiated, as the rate of change of the
// flow. Runs at the output rate, so the simulation rate never changes how the pipes sound.
//
// Built once from the description; step() neither allocates nor locks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/description.h"

namespace pistara::sound {

struct PipeNetwork {
  // One network for every exhaust system that sounds through pipes. cylinderSide gives each
  // cylinder's place, -1 left to 1 right. Empty when the engine has no pipe sounds.
  static PipeNetwork build(const EngineDescription& d, const std::vector<double>& cylinderSide, double rate);

  bool empty() const { return tubes_.empty(); }
  int tubeCount() const { return int(tubes_.size()); }
  int outletCount() const { return int(outlets_.size()); }
  // Whether cylinder i blows into these pipes (its system sounds through pipes).
  bool carries(int cylinder) const;

  // One frame: flow[i] is cylinder i's exhaust flow (already scaled); adds to l and r.
  void step(const float* flow, float& l, float& r);
  void reset();

  // How much the pipes ring: 1 as built, 0 almost none, 2 a lot. Sets the open ends' reflection.
  void setRinging(double amount);
  // The microphone's gain over the level the pipes were built at. Set from the engine's own
  // pulses, never from what comes out of the pipes, so the mufflers stay heard as quieter.
  void setMicrophone(double gain);
  // The flow noise at the open ends: amount and low-pass cutoff (Hz).
  void setFlowNoise(double amount, double cutoffHz);
  // What one unit of flow given to step() is in kg/s, so a wave's pressure is known against
  // the air's: a strong wave runs faster than a weak one and its front steepens on the way.
  // 0 (as built): every wave keeps its shape.
  void setFlowUnit(double kgPerSPerUnit);

  // What the tests look at.
  double normalisation() const { return gain_; }
  // The microphone's gain, for the sources heard beside the pipes.
  double calibration() const { return calibration_; }
  std::vector<std::string> describe() const;

 private:
  struct Tube {
    uint32_t offset = 0, mask = 0;  // into fwd_/bwd_
    float delay = 1;                // samples
    uint32_t whole = 1;             // the delay's whole samples,
    float frac = 0;                 // and the rest
    float admittance = 1;           // area / (rho c): how much flow a pressure wave carries
    float lpA = 0, lpB = 0;         // loss low-pass coefficient, and its dc gain
    float longest = 1;              // the delay the line has room for
  };
  struct End { int tube; int side; };  // side 0: the tube's start, 1: its end
  enum class Kind : uint8_t { Port, Junction, Open };
  struct Node {
    Kind kind = Kind::Junction;
    int first = 0, count = 0;  // into ends_
    int cylinder = -1;         // Port
    int outlet = -1;           // Open
    float sumY = 0, invY = 0;  // the admittances of its tubes, and one over their sum
    float reflect = 0.92f;     // Port: the closed valve; Open: set from the ringing
    float openLp = 0, lpState = 0, prevFlow = 0;
  };
  struct Outlet {
    float gainL = 0, gainR = 0;
    float airA = 0, air = 0;        // air absorption over the listening distance
    float noiseLp = 0, noiseState = 0, flowEnv = 0;
    float openFc = 0;               // where the open end stops reflecting, Hz
  };

  friend struct PipeBuilder;
  float noise();

  std::vector<Tube> tubes_;
  std::vector<std::string> what_;  // each tube, for the tests
  std::vector<End> ends_;
  std::vector<Node> nodes_;
  std::vector<Outlet> outlets_;
  std::vector<float> fwd_, bwd_;          // delay line pools
  // Per tube end (2 t at the start, 2 t + 1 at the end): the wave arriving this frame, the
  // wave leaving, the loss filter's state.
  std::vector<float> in_, out_, st_;
  std::vector<float> delayNow_;           // per tube end: the delay the last wave came through
  std::vector<float> steady_;             // and the line's steady level
  // Per tube end, flat: its delay at rest, how far a unit of wave moves it, the longest.
  std::vector<float> endDelay_, endShift_, endLongest_;
  std::vector<uint32_t> endIdx_;          // per attachment, flat: its tube end
  std::vector<float> endY_;               // and that tube's admittance
  int junctions_ = 0, ports_ = 0;  // nodes_ holds the junctions, then the ports, then the open ends
  uint32_t head_ = 0;
  double rate_ = 44100;
  float gain_ = 1;
  float built_ = 1;  // gain_ as built, before the microphone
  double calibration_ = 1;
  float ringing_ = 1;
  float flowNoise_ = 0, noiseFc_ = 2000;
  bool steepens_ = false;
  float steadyA_ = 0;
  uint64_t rng_ = 0x9e3779b97f4a7c15ull;
};

}  // namespace pistara::sound
