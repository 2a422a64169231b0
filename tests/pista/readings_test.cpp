/*
 * Feeds arrays of known doubles to the functions that turn the library's raw readings into
 * structs, and checks which element lands in which field. Three mapping tests give every element a
 * distinct value and compare through tables of index and member pointer. The remaining tests cover
 * the rules applied on the way: pressures go from kPa to psi, speeds lose their sign, non-finite
 * values become zero and whole numbers saturate. No library is loaded, so these tests can share a
 * process.
 */
#include "pista/readings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace pista {
namespace {

// Element i holds 10 i + 3.75: distinct, non-zero, and truncating to 10 i + 3.
template <std::size_t N>
std::array<double, N> distinct() {
    std::array<double, N> a{};
    for (std::size_t i = 0; i < N; ++i) a[i] = 10.0 * double(i) + 3.75;
    return a;
}

// The value distinct() puts in element i, so both formulas must change together. For example v(7)
// is 73.75, and a whole-number field fed from element 7 must read 73.
double v(int i) { return 10.0 * i + 3.75; }

// Pairs element indexes with the fields they fill. There are three tables because member pointers
// to double, int and bool are different types and cannot share one vector.
template <class R>
struct fieldMap {
    std::vector<std::pair<int, double R::*>> nums;
    std::vector<std::pair<int, int R::*>> ints;
    std::vector<std::pair<int, bool R::*>> flags;
};

// Doubles are compared after scaling, ints against the truncated value, and flags must be on
// because every element of distinct() is non-zero. The element index in the failure text tells
// which row is wrong.
template <class R>
void expectMapped(const R& r, const fieldMap<R>& m, double scale0 = 1) {
    for (auto [i, f] : m.nums) EXPECT_DOUBLE_EQ(r.*f, v(i) * scale0) << "element " << i;
    for (auto [i, f] : m.ints) EXPECT_EQ(r.*f, 10 * i + 3) << "element " << i;
    for (auto [i, f] : m.flags) EXPECT_TRUE(r.*f) << "element " << i;
}

TEST(Readings, EngineElementsToFields) {
    using R = Readings;
    const fieldMap<R> m{
        {{0, &R::RPM}, {1, &R::Redline}, {2, &R::ManifoldKPa}, {3, &R::DynoTorqueNm}, {4, &R::SpeedKmh},
         {5, &R::Throttle}, {6, &R::Litres}, {10, &R::Latency}, {11, &R::PhysicsTime}},
        {{7, &R::Gear}, {8, &R::Gears}, {9, &R::Cylinders}},
        {{12, &R::Ignition}, {13, &R::Starter}, {14, &R::Dyno}},
    };
    expectMapped(readingsFrom(distinct<15>()), m);

    // With nothing but zeros coming in, the flags must be off; the table above shows only the on
    // side.
    const Readings off = readingsFrom({});
    EXPECT_FALSE(off.Ignition || off.Starter || off.Dyno);
}

TEST(Readings, ExtensionElementsToFieldsWithPressuresInPsi) {
    using R = ExtReadings;
    // Elements 0, 1 and 17 are pressures and are left out of this table, since they arrive
    // converted and are checked separately below. Elements 24 to 27 have no expectation here.
    const fieldMap<R> m{
        {{2, &R::TurboRPM}, {3, &R::BlowerRPM}, {4, &R::Wastegate}, {5, &R::Knock}, {7, &R::ChargeTempC},
         {8, &R::BlowerDragNm}, {10, &R::NitrousGps}, {11, &R::NitrousLeftKg}, {12, &R::BlowOff},
         {13, &R::Surge}, {14, &R::PressureRatio}, {15, &R::CompressorEff}, {16, &R::Damage},
         {18, &R::AirFlowKgs}, {22, &R::Enrichment}, {23, &R::TimingOffset}, {28, &R::FuelGps},
         {29, &R::FuelSupply}, {30, &R::FuelUsedKg}, {31, &R::FuelMJkg}},
        {{6, &R::KnockCount}, {19, &R::Misfires}, {20, &R::HydraulicLocks}, {21, &R::DeadCylinders}},
        {{9, &R::NitrousOn}},
    };
    const ExtReadings r = extReadingsFrom(distinct<32>());
    expectMapped(r, m);
    EXPECT_DOUBLE_EQ(r.BoostPsi, v(0) * kPaToPsi);
    EXPECT_DOUBLE_EQ(r.CompressorOutPsi, v(1) * kPaToPsi);
    EXPECT_DOUBLE_EQ(r.BackPressurePsi, v(17) * kPaToPsi);

    std::array<double, 32> boost{};
    boost[0] = 100;  // 100 kPa of boost is 14.5 psi
    EXPECT_NEAR(extReadingsFrom(boost).BoostPsi, 14.50377, 1e-5);
}

TEST(Readings, DrivetrainElementsToFields) {
    using R = DrivetrainReadings;
    // Elements 0 and 3 are missing here because they are signed speeds that lose their sign; the
    // next test covers them.
    const fieldMap<R> m{
        {{1, &R::DistanceFt}, {2, &R::AccelG}, {4, &R::Slip}, {5, &R::RearLoad}, {6, &R::ConverterSlip},
         {7, &R::TurbineRPM}, {8, &R::InputRPM}, {11, &R::ClutchSlipRPM}, {12, &R::RunTimer}, {13, &R::T60},
         {14, &R::T330}, {15, &R::T660}, {16, &R::Trap660}, {17, &R::T1000}, {18, &R::T1320},
         {19, &R::Trap1320}, {20, &R::TireTempC}, {22, &R::ClutchTempC}, {23, &R::ConverterTempC},
         {24, &R::SinceLaunch}, {28, &R::TractionUsed}, {29, &R::AxleTorqueNm}, {33, &R::Brake},
         {38, &R::OverallRatio}, {39, &R::TireRadiusIn}, {41, &R::ClutchPedal}, {43, &R::PeakAccelG},
         {44, &R::ConverterMult}, {45, &R::GearboxTorqueNm}, {46, &R::PitchDeg}, {47, &R::FrontLiftIn},
         {48, &R::BarLoad}, {50, &R::SquatIn}, {51, &R::FrontLoad}, {53, &R::PeakLiftIn}},
        {{9, &R::Gear}, {35, &R::Gears}},
        {{10, &R::Shifting}, {21, &R::Finished}, {25, &R::PreStaged}, {26, &R::Staged}, {27, &R::Wheelie},
         {30, &R::IgnitionCut}, {31, &R::Transbrake}, {32, &R::LineLock}, {34, &R::Parachute},
         {36, &R::AutoShift}, {37, &R::GearGrind}, {40, &R::Lockup}, {42, &R::Wheelspin}, {49, &R::BarDown},
         {52, &R::Flipped}},
    };
    expectMapped(drivetrainReadingsFrom(distinct<54>()), m);

    const DrivetrainReadings off = drivetrainReadingsFrom({});
    EXPECT_FALSE(off.Shifting || off.Finished || off.Staged || off.Parachute || off.Flipped || off.BarDown);
}

TEST(Readings, SpeedsAreMagnitudesAndBackingNeedsMoreThanAWobble) {
    struct backCase {
        double element0;
        double speedMph;
        bool backing;
    };
    // The limit is strict: exactly -0.05 still counts as standing or rolling forwards, while
    // -0.0501 counts as backing.
    const backCase cases[] = {
        {12.5, 12.5, false}, {-0.05, 0.05, false}, {-0.0501, 0.0501, true}, {-3, 3, true}, {0, 0, false}};
    for (const auto& c : cases) {
        std::array<double, 54> e{};
        e[0] = c.element0;
        e[3] = c.element0;
        const DrivetrainReadings r = drivetrainReadingsFrom(e);
        EXPECT_DOUBLE_EQ(r.SpeedMph, c.speedMph) << c.element0;
        EXPECT_DOUBLE_EQ(r.WheelMph, c.speedMph) << c.element0;
        EXPECT_EQ(r.Backing, c.backing) << c.element0;
    }
    // Unlike the speeds, the gear keeps its sign.
    std::array<double, 54> reverse{};
    reverse[9] = -2;
    EXPECT_EQ(drivetrainReadingsFrom(reverse).Gear, -2);
}

TEST(Readings, NonFiniteReadingsAreZeroAndWholeNumbersSaturate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    constexpr int lo = std::numeric_limits<int>::min();
    constexpr int hi = std::numeric_limits<int>::max();
    struct intCase {
        double in;
        int out;
    };
    // Infinity gives 0, while a huge but finite value such as 1e300 gives the nearest int limit.
    // The values around 2147483648 sit on either side of the limit: 2147483647.9 still truncates
    // to a valid int, 2147483648.0 does not. Casting an out-of-range double is undefined in C++,
    // so the range has to be checked before the cast.
    const intCase cases[] = {{nan, 0},          {inf, 0},          {-inf, 0},           {1e300, hi},
                             {-1e300, lo},      {2147483647.9, hi}, {2147483648.0, hi},  {-2147483648.5, lo},
                             {-2147483649.0, lo}, {-2.7, -2},        {2.7, 2},            {-0.9, 0}};
    for (const auto& c : cases) EXPECT_EQ(toInt(c.in), c.out) << c.in;

    std::array<double, 15> e{};
    e[0] = nan;
    e[1] = inf;
    e[7] = nan;
    e[9] = 1e20;
    // NaN compares unequal to zero, so a bare non-zero test would report the ignition as on.
    e[12] = nan;  // not "on"
    e[13] = -inf;
    const Readings r = readingsFrom(e);
    EXPECT_EQ(r.RPM, 0);
    EXPECT_EQ(r.Redline, 0);
    EXPECT_EQ(r.Gear, 0);
    EXPECT_EQ(r.Cylinders, hi);
    EXPECT_FALSE(r.Ignition);
    EXPECT_FALSE(r.Starter);

    std::array<double, 32> x{};
    x[0] = inf;
    x[29] = nan;
    x[6] = -1e30;
    const ExtReadings xr = extReadingsFrom(x);
    EXPECT_EQ(xr.BoostPsi, 0);
    EXPECT_EQ(xr.FuelSupply, 0);
    EXPECT_EQ(xr.KnockCount, lo);

    std::array<double, 54> d{};
    // Minus infinity is below -0.05, so it has to be zeroed before the backing test, not after.
    d[0] = -inf;  // neither a speed nor rolling backwards
    d[9] = nan;
    d[52] = nan;
    const DrivetrainReadings dr = drivetrainReadingsFrom(d);
    EXPECT_EQ(dr.SpeedMph, 0);
    EXPECT_FALSE(dr.Backing);
    EXPECT_EQ(dr.Gear, 0);
    EXPECT_FALSE(dr.Flipped);
}

}  // namespace
}  // namespace pista
