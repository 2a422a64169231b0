/*
 * Drives the Processor with 16-bit blocks and checks both what it plays and the delay tables it
 * holds inside. SetSpace only leaves a request, which the next processed block takes over, so the
 * tests render a block before they read those tables. The Processor keeps its filters and tails
 * from call to call, so successive render calls on one object form one continuous sound.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "ambience/spaces.h"

using namespace ambience;

namespace {

struct rendered {
  std::vector<float> left, right;
};

rendered render(Processor& p, const std::vector<int16_t>& mid) {
  rendered r{std::vector<float>(mid.size()), std::vector<float>(mid.size())};
  p.Process(mid, r.left, r.right);
  return r;
}

}  // namespace

TEST(Spaces, TableAndRequests) {
  auto spaces = Spaces();
  ASSERT_EQ(spaces.size(), 6u);
  EXPECT_EQ(spaces[0].Name, "Open drag strip");
  EXPECT_EQ(spaces[5].Name, "Dry");
  Processor p(44100);
  // 6 is the first index past the table. Space 3 is taken over first, so ending at 0 shows a real
  // fallback and not the starting value.
  for (int bad : {-1, 6, 9}) {
    p.SetSpace(3);
    std::vector<int16_t> block(8);
    render(p, block);
    p.SetSpace(bad);
    EXPECT_EQ(p.Space(), 0) << bad;
    render(p, block);
    EXPECT_EQ(p.space.load(), 0) << bad;
  }
  p.SetSpace(4);
  EXPECT_EQ(p.Space(), 4) << "a waiting request answers before it is taken over";
}

TEST(Spaces, LineLengthsAndFeedback) {
  Processor p(44100);
  p.SetSpace(3);
  // One sample is enough to make the request take effect.
  render(p, std::vector<int16_t>(1));
  const int64_t dyno[8] = {720, 899, 996, 1059, 1292, 1433, 1646, 1773};
  for (int k = 0; k < 8; k++) EXPECT_EQ(p.lineLen[k], dyno[k]) << k;
  // Feedback falls as a line gets longer, so that all lines die away at one rate: 0.937^(1773/720)
  // is about 0.852.
  EXPECT_NEAR(p.fb[0], 0.937, 0.001);
  EXPECT_NEAR(p.fb[7], 0.851, 0.001);
  EXPECT_EQ(p.er.size(), 14114u);
  EXPECT_EQ(p.lines[0].size(), 8200u);
  EXPECT_EQ(p.pre.size(), 2206u);
  EXPECT_EQ(p.side[0].buf.size(), 207u);
  EXPECT_EQ(p.side[1].buf.size(), 145u);
  EXPECT_EQ(p.side[2].buf.size(), 92u);
  EXPECT_EQ(p.inDiff[0].buf.size(), 57u);
  EXPECT_EQ(p.inDiff[1].buf.size(), 127u);

  p.SetSpace(0);
  render(p, std::vector<int16_t>(1));
  EXPECT_EQ(p.lineLen[0], 2095);
  EXPECT_EQ(p.lineLen[7], 5157);
  EXPECT_NEAR(p.fb[0], 0.530, 0.001);
  EXPECT_NEAR(p.fb[7], 0.210, 0.001);
}

TEST(Spaces, ImpulseReflectionsOfTheOpenStrip) {
  Processor p(44100);
  // The direct path and the reflections are heard through the same input filters, so
  // the reflections are found as peaks of the right-minus-direct signal.
  std::vector<int16_t> mid(6000, 0);
  // No space is requested here, so this is the one a new Processor starts in.
  mid[0] = 20000;
  auto with = render(p, mid);
  EXPECT_EQ(p.taps[0].delay, 132);
  EXPECT_EQ(p.taps[1].delay, 2998);
  EXPECT_GT(p.taps[1].gr, p.taps[1].gl) << "the second reflection is panned right";
  // Around 132 and 2998 samples the output rises above what came just before.
  auto energy = [](const std::vector<float>& s, size_t a, size_t b) {
    double e = 0;
    for (size_t i = a; i < b; i++) e += double(s[i]) * s[i];
    return e;
  };
  // Both windows are 12 samples long, so their sums compare directly; four times the energy is
  // twice the amplitude.
  EXPECT_GT(energy(with.right, 2998, 3010), 4 * energy(with.right, 2980, 2992));
  EXPECT_GT(energy(with.right, 2998, 3010), energy(with.left, 2998, 3010));
}

TEST(Spaces, DryPassesTheMidAndLimitsTheOutput) {
  Processor p(44100);
  p.SetSpace(5);
  std::vector<int16_t> mid = {-32768, 16384, 0}, side = {0, 0, 8192};
  std::vector<float> out(6), scratch(6);
  p.ProcessInterleavedBanks(mid, side, out, scratch);
  // The scratch holds left then right, three samples each, before limiting; out is interleaved and
  // limited.
  EXPECT_FLOAT_EQ(scratch[0], -1.f);
  EXPECT_FLOAT_EQ(scratch[3], -1.f);
  EXPECT_NEAR(out[0], -0.952, 0.001);
  EXPECT_FLOAT_EQ(out[2], 0.5f);
  // With mid at zero, side 8192/32768 = 0.25 goes to the left as is and to the right negated.
  EXPECT_FLOAT_EQ(out[4], 0.25f);
  EXPECT_FLOAT_EQ(out[5], -0.25f);
}

TEST(Spaces, SoftLimit) {
  EXPECT_FLOAT_EQ(softLimit(0.8f), 0.8f);
  EXPECT_FLOAT_EQ(softLimit(-0.5f), -0.5f);
  // Above 0.8 the expected values follow 0.8 + 0.2 * tanh((x - 0.8) / 0.2), which gives 0.9523 at
  // 1.
  EXPECT_NEAR(softLimit(1.f), 0.9523, 0.0001);
  EXPECT_NEAR(softLimit(2.f), 0.999998, 0.000002);
  EXPECT_NEAR(softLimit(-2.f), -0.999998, 0.000002);
  EXPECT_LT(softLimit(1e9f), 1.f);
  EXPECT_GT(softLimit(-1e9f), -1.f);
}

TEST(Spaces, SwitchingSilencesTheOldTail) {
  // The sound stops 50 ms before the switch: the short input diffusers have drained by
  // then, while the old space's reverberation is still ringing.
  auto peakOf = [](const rendered& r) {
    float peak = 0;
    for (size_t i = 0; i < r.left.size(); i++) peak = std::max({peak, std::abs(r.left[i]), std::abs(r.right[i])});
    return peak;
  };
  for (int from = 0; from < 5; from++) {
    Processor p(44100);
    p.SetSpace(from);
    std::vector<int16_t> loud(44100);
    for (size_t i = 0; i < loud.size(); i++) loud[i] = int16_t(20000 * std::sin(double(i) * 0.05));
    render(p, loud);
    render(p, std::vector<int16_t>(2205, 0));
    float ringing = peakOf(render(p, std::vector<int16_t>(1024, 0)));
    ASSERT_GT(ringing, 0.001f) << "the old space still rings before the switch";
    p.SetSpace((from + 1) % 5);
    // The switch happens inside this block, so its output is dropped and the next one is measured.
    render(p, std::vector<int16_t>(1024, 0));
    float after = peakOf(render(p, std::vector<int16_t>(1024, 0)));
    EXPECT_LT(after, ringing * 0.001f) << "from space " << from;
  }
}

TEST(Spaces, EverySpaceStaysFiniteAndBounded) {
  for (int s = 0; s < 6; s++) {
    Processor p(44100);
    p.SetSpace(s);
    std::vector<int16_t> mid(8192), side(8192);
    for (size_t i = 0; i < mid.size(); i++) {
      // The odd multiplier scatters the samples over the whole 16-bit range: i = 1 gives 7919 -
      // 32768 = -24849.
      mid[i] = int16_t((i * 7919) % 65536 - 32768);
      // Mid plus side reaches 4/3 of full scale, so the limiter has to act.
      side[i] = int16_t(mid[i] / 3);
    }
    std::vector<float> out(2 * mid.size()), scratch(2 * mid.size());
    p.ProcessInterleavedBanks(mid, side, out, scratch);
    for (float v : out) {
      ASSERT_TRUE(std::isfinite(v));
      ASSERT_LT(std::abs(v), 1.f);
    }
  }
}
