/*
 * Steps the whole car, from crank to strip clocks, by one simulation step per call and returns the
 * load the engine must feel. The constructor and the setters turn descriptions and driver inputs
 * into bounded fields, which the next step() reads. Each step picks the gear joint, loads line_
 * with the start speeds, forces and capacities, solves it, then passes the new speeds on to the
 * tyres, chassis and strip. Wheel loads and axle torque found at the end of one step feed the grip
 * and losses of the next. readings() reports that state without changing it.
 */
#include "drivetrain/drivetrain.h"

#include <algorithm>
#include <cmath>

namespace pistara::dt {

namespace {

constexpr double kG = 9.80665;
constexpr double kRpm = 0.10471975511965977;  // rpm to rad/s
constexpr double kLbFt = 1.3558179483314004;
constexpr double kInch = 0.0254;
constexpr double kFt = 0.3048;
constexpr double kMph = 0.44704;
constexpr double kPsi = 6894.757;
constexpr double kSteelJkgK = 460;
constexpr double kConverterHeatJK = 25000;  // fluid and steel of the converter
// Acts on the gearbox input, so this is a torque at input speed, before the gear ratios multiply
// it.
constexpr double kTransbrakeNm = 20000;
constexpr double kDirectDriveLossShare = 0.25;

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
// A NaN fails both comparisons in std::clamp and would come out again, so outside values go
// through here before they are clamped.
double finiteOr(double x, double fallback) { return std::isfinite(x) ? x : fallback; }

}  // namespace

Drivetrain::Drivetrain(const DrivetrainDescription& d, const EngineHints& hints) {
  const GearboxDescription& g = d.gearbox;
  // An unknown or empty type falls through to manual.
  kind_ = g.type == "automatic"    ? GearboxKind::automatic
          : g.type == "clutchless" ? GearboxKind::clutchless
                                   : GearboxKind::manual;
  streetLogic_ = g.shiftLogic == "street";
  autoShift_ = g.autoShiftGiven ? g.autoShift : kind_ == GearboxKind::automatic;
  for (const GearDescription& gear : g.gears) {
    // The per-gear arrays are fixed in size; gears beyond their end are dropped.
    if (gearCount_ >= static_cast<int>(ratio_.size())) break;
    ratio_[gearCount_] = std::clamp(gear.ratio, 0.2, 10.0);
    gearShiftRadS_[gearCount_] = std::max(gear.shiftRpmRadS, 0.0);
    gearTimerS_[gearCount_] = std::max(gear.shiftTimerS, 0.0);
    ++gearCount_;
  }
  if (gearCount_ == 0) {
    ratio_[0] = 2.48, ratio_[1] = 1.48, ratio_[2] = 1.0;
    gearCount_ = 3;
  }
  redlineRadS_ = hints.redlineRadS > 0 ? hints.redlineRadS : 6000 * kRpm;
  partThrottleRadS_ = std::max(g.partThrottleShiftRadS, 50.0);

  // Set first, because the air density, converter, clutch and tyre temperatures below start from
  // it. At 25 C the density comes to 101325 / (287.05 * 298.15) = 1.184 kg/m^3.
  ambientC_ = std::clamp(d.ambientTemperatureC, -40.0, 60.0);
  airDensity_ = 101325 / (287.05 * (ambientC_ + 273.15));
  stallRadS_ = std::max(d.converter.stallSpeedRadS, 50.0);
  // Falls back in order: the converter's own figure, the engine's torque at stall, its peak
  // torque, then 400 lb-ft (542 N m).
  stallTorqueNm_ = d.converter.stallTorqueNm > 0 ? d.converter.stallTorqueNm
                   : hints.stallTorqueNm > 0     ? hints.stallTorqueNm
                   : hints.peakTorqueNm > 0      ? hints.peakTorqueNm
                                                 : 400 * kLbFt;
  converter_.stallRatio = std::clamp(d.converter.torqueRatio, 1.0, 3.5);
  converter_.couplingPoint = std::clamp(d.converter.couplingPoint, 0.5, 0.98);
  converter_.size(stallRadS_, stallTorqueNm_);
  hasLockup_ = d.converter.lockup;
  lockupNm_ = std::max(d.converter.lockupTorqueNm, 0.0);
  lockupSpeedMs_ = std::max(d.converter.lockupSpeedMs, 0.0);
  converterTempC_ = ambientC_ + 45;

  // The box's own shift time, ignition cut and shift clutch where the car gives none.
  const double ownTime[] = {0.25, 0.10, 0.03};
  // The enum value indexes ownTime and ownTorque, so both tables must keep the order manual,
  // automatic, clutchless.
  const int k = static_cast<int>(kind_);
  shiftTimeS_ = g.shiftTimeS > 0 ? g.shiftTimeS : ownTime[k];
  // Zero is a valid choice here (no cut), so only a negative time selects the default.
  shiftCutS_ = g.shiftCutTimeS >= 0 ? g.shiftCutTimeS : (kind_ == GearboxKind::clutchless ? 0.05 : 0.0);
  // Needs stallTorqueNm_ resolved above. An automatic behind 600 N m gets a shift clutch of 2.2 *
  // 600 = 1320 N m; behind 400 N m the 1100 N m floor applies.
  const double boxTorque = hints.peakTorqueNm > 0 ? hints.peakTorqueNm : stallTorqueNm_;
  const double ownTorque[] = {200, std::max(1100.0, 2.2 * boxTorque), 2000 * kLbFt};
  shiftTorqueNm_ = g.shiftTorqueNm > 0 ? g.shiftTorqueNm : ownTorque[k];
  gearboxEfficiency_ = std::clamp(g.efficiency, 0.5, 1.0);
  rearGear_ = std::clamp(d.rearGear, 0.5, 12.0);
  axleEfficiency_ = std::clamp(d.rearGearEfficiency, 0.5, 1.0);

  const ClutchDescription& c = d.clutch;
  clutchFullNm_ = std::max(c.torqueNm, 20.0);
  // The base torque may not exceed the full clamp, or the launch ramp in clutchCapacity() would
  // run downwards. Without one, an 800 N m clutch starts at 280 N m.
  clutchBaseNm_ = c.baseTorqueNm > 0 ? std::min(c.baseTorqueNm, clutchFullNm_) : 0.35 * clutchFullNm_;
  clutchReleaseS_ = c.releaseTimeS > 0 ? c.releaseTimeS : 0.6;
  clutchCentrifugalNm_ = std::max(c.centrifugalTorqueNm, 0.0);
  clutchCentrifugalRadS_ = std::max(c.centrifugalRadS, 100.0);
  clutchHeatJK_ = std::max(c.massKg, 0.5) * kSteelJkgK;
  clutchTempC_ = ambientC_;

  const double clutchInertia = std::max(c.inertia, 0.001);
  if (kind_ == GearboxKind::automatic) {
    attachedInertia_ = std::max(d.converter.impellerInertia, 0.001);
    inputInertia_ = std::max(d.converter.turbineInertia, 0.001) + std::max(g.inputInertia, 0.001);
  } else {
    // The pressure plate turns with the crank, the discs with the gearbox.
    attachedInertia_ = 0.6 * clutchInertia;
    inputInertia_ = 0.4 * clutchInertia + std::max(g.inputInertia, 0.001);
  }

  tyres_.setup = resolveTyres(d.tires);
  tyres_.soak(ambientC_);
  // The gearbox output turns rearGear_ times faster than the wheels, so its inertia counts with
  // the square of that ratio: 0.02 kg m^2 behind a 3.73 axle adds 0.28 at the wheels.
  wheelsInertia_ = 2 * tyres_.setup.inertiaEach + std::max(d.axleInertia, 0.0) +
                   std::max(g.outputInertia, 0.0) * rearGear_ * rearGear_;

  body_ = d.car;
  frontRadiusM_ = std::clamp(d.car.frontTireDiameterM, 0.2, 1.0) / 2;
  frontWheelInertia_ = std::max(d.car.frontWheelInertia, 0.0);
  frontGrip_ = std::max(d.car.frontGrip, 0.05);
  frontBrakeNm_ = std::max(d.car.frontBrakeTorqueNm, 0.0);
  rearBrakeNm_ = std::max(d.car.rearBrakeTorqueNm, 0.0);
  dragArea_ = std::max(d.car.dragCoefficient, 0.0) * std::max(d.car.frontalAreaM2, 0.1);
  liftArea_ = std::max(d.car.downforceCoefficient, 0.0) * std::max(d.car.frontalAreaM2, 0.1);
  rearDownShare_ = clamp01(d.car.rearDownforceShare);
  parachuteArea_ = std::max(d.car.parachuteDragAreaM2, 0.0);
  trackGrip_ = std::clamp(d.trackGrip, 0.0, 2.0);
  launchRadS_ = std::max(d.launchRpmRadS, 0.0);

  massKg_ = std::max(d.car.massKg, 100.0);
  rearShare_ = std::clamp(d.car.rearWeight, 0.2, 0.9);
  chassis_.setup = resolveChassis(body_, massKg_, rearShare_);
  // The front wheels are no body of their own in the driveline; their spin is added to the car as
  // mass, 2 * I / r^2. With 1.2 kg m^2 each and a 0.33 m radius that is 22 kg.
  carMassEq_ = massKg_ + 2 * frontWheelInertia_ / (frontRadiusM_ * frontRadiusM_);
  chassis_.settle();

  strip_.rolloutFt = std::clamp(d.car.rolloutM, 0.05, 1.0) / kFt;
  strip_.reset(std::max(d.startSetbackM, 0.0) / kFt);
}

// Returns 0 for neutral, which step() reads as no joint to the wheels. Reverse borrows first
// gear's ratio with the sign turned, so the wheels run backwards.
double Drivetrain::gearRatio(int gear) const {
  if (gear >= 0 && gear < gearCount_) return ratio_[gear];
  if (gear == -2) return -ratio_[0];
  return 0;
}

// An override from setShiftRpm() wins over the gear's own point, and the redline is the last
// resort. Zero means not set at either level.
double Drivetrain::shiftPointRadS(int gear) const {
  if (gear < 0 || gear >= gearCount_) return redlineRadS_;
  if (shiftOverrideRadS_[gear] > 0) return shiftOverrideRadS_[gear];
  if (gearShiftRadS_[gear] > 0) return gearShiftRadS_[gear];
  return redlineRadS_;
}

// gear_ names the new gear from this moment, while engaged_ tells whether it drives yet. step()
// takes locked[1] as the sign that the shift is complete, so the old gear's flag is cleared here.
void Drivetrain::startShift(int gear) {
  shiftFrom_ = gear_;
  gear_ = gear;
  engaged_ = false;
  shifting_ = true;
  grinding_ = false;
  shiftElapsedS_ = 0;
  sinceShiftS_ = 0;
  line_.locked[1] = false;
}

void Drivetrain::autoShift(double crankRadS, double throttle) {
  if (!engaged_ || shifting_ || gear_ < 0) return;
  if (!streetLogic_) {
    // Race: each gear's shift point (or its timer), never down.
    if (gear_ >= gearCount_ - 1 || sinceShiftS_ < 0.25) return;
    // The timer counts from the launch, not from the previous shift: 1.2 s on first and 2.5 s on
    // second shift at 1.2 and 2.5 s into the run. A gear with a timer ignores engine speed.
    double timer = gearTimerS_[gear_];
    // On engine speed, once the gearbox turns with it: never while the car is held.
    double point = shiftPointRadS(gear_);
    // With a 6000 rpm point the input must also have reached 5100 rpm, so an engine revving
    // against a held converter does not trigger the shift.
    bool due = timer > 0 ? launchedAtS_ >= 0 && strip_.clockS - launchedAtS_ >= timer
                         : crankRadS >= point && inputRadS_ >= 0.85 * point;
    if (due) startShift(gear_ + 1);
    return;
  }
  // Street: the shift point follows the throttle; kickdown and coasting downshifts.
  if (sinceShiftS_ < 0.8) return;
  double point = shiftPointRadS(gear_);
  // Up to 0.15 throttle the part-throttle point holds, from 0.85 the full one, with a straight
  // line between. With points of 2200 and 6000 rpm, half throttle shifts at 4100.
  double up = partThrottleRadS_ + (point - partThrottleRadS_) * clamp01((throttle - 0.15) / 0.7);
  if (gear_ < gearCount_ - 1 && crankRadS >= up) {
    startShift(gear_ + 1);
    return;
  }
  if (gear_ > 0) {
    // Input speed the lower gear would give at the present road speed: 300 rad/s in a 1.48 gear
    // becomes 503 in a 2.48. Kickdown wants this below 85 % of that gear's shift point, which
    // leaves room to rev before the upshift falls due again.
    double lower = inputRadS_ * ratio_[gear_ - 1] / ratio_[gear_];
    bool kickdown = throttle > 0.85 && carMs_ > 2 && lower < 0.85 * shiftPointRadS(gear_ - 1);
    bool coasting = throttle < 0.1 && inputRadS_ < 1100 * kRpm;
    if (kickdown || coasting) startShift(gear_ - 1);
  }
}

double Drivetrain::clutchCapacity(double crankRadS) const {
  double e = clamp01(engagement_);
  if (e <= 0) return 0;
  // Centrifugal clamp grows with the square of speed up to its rated value: at half the rated
  // speed it gives a quarter.
  double spin = std::min(1.0, std::pow(crankRadS / clutchCentrifugalRadS_, 2));
  double clampNm = clutchFullNm_;
  // With 280 N m base, 800 full and a 0.6 s release, the clamp is 540 N m at 0.3 s after the
  // clutch came up.
  if (kind_ == GearboxKind::clutchless)  // the launch clutch's timer brings it to full clamp
    clampNm = clutchBaseNm_ + (clutchFullNm_ - clutchBaseNm_) * std::min(1.0, releasedS_ / clutchReleaseS_);
  // Hot steel loses its bite.
  double fade = 1 - 0.5 * clamp01((clutchTempC_ - 400) / 250);
  // The fade scales the static and the centrifugal clamp alike: none up to 400 C, 0.75 at 525 C
  // and 0.5 from 650 C on.
  return e * (clampNm + clutchCentrifugalNm_ * spin) * fade;
}

CrankOutput Drivetrain::step(const CrankInput& in, double dt) {
  CrankOutput out;
  // Written this way round so that a NaN step is refused too. The state stays untouched and the
  // load is zero.
  if (!(dt > 0)) return out;
  const double wE0 = finiteOr(in.crankRadS, 0);
  const double crankInertia = std::max(finiteOr(in.crankInertia, 0.2), 0.005);
  const double engineTorque = finiteOr(in.engineTorqueNm, 0);
  const double throttle = clamp01(finiteOr(in.throttle, 0));
  crankRadS_ = wE0;
  const bool automatic = kind_ == GearboxKind::automatic;

  // Gearbox: automatic shifting, then the joint to the wheels for this step.
  sinceShiftS_ += dt;
  // Runs before the joint is chosen, so a shift started here already opens the drive in this step.
  // A manual box ignores the auto-shift switch.
  if (autoShift_ && kind_ != GearboxKind::manual) autoShift(wE0, throttle);
  shiftCut_ = false;
  if (shifting_) {
    shiftElapsedS_ += dt;
    // Cuts only on upshifts out of a forward gear; downshifts and pulling away from neutral keep
    // their spark.
    shiftCut_ = shiftCutS_ > 0 && shiftFrom_ >= 0 && gear_ > shiftFrom_ && shiftElapsedS_ < shiftCutS_;
  }
  grindHoldS_ = std::max(0.0, grindHoldS_ - dt);
  // Between 0.5 and 0.9 the timer holds its value, so a clutch hovering there neither advances nor
  // restarts the launch ramp.
  if (engagement_ >= 0.9)
    releasedS_ += dt;
  else if (engagement_ < 0.5)
    releasedS_ = 0;

  // line_ outlives the step because its lock flags are the friction joints' memory; the forces,
  // masses and start speeds are written afresh each time.
  Driveline& L = line_;
  // Input turns per wheel turn: 2.48 * 3.73 = 9.25 in first, negative in reverse, zero in neutral.
  const double n = gearRatio(gear_) * rearGear_;
  L.joint[1] = Driveline::Joint::open;
  if (n != 0) {
    L.ratio[1] = n;
    if (engaged_) {
      L.joint[1] = Driveline::Joint::rigid;
    } else if (shifting_) {
      if (automatic) {
        // The on-coming clutch band takes up over the shift time.
        L.joint[1] = Driveline::Joint::friction;
        L.capacity[1] = shiftTorqueNm_ * std::min(1.0, shiftElapsedS_ / shiftTimeS_);
      } else if (shiftElapsedS_ >= shiftTimeS_) {
        // The other boxes leave the joint open until the shift time is over. A manual then needs
        // the clutch nearly released or the speeds within 25 rad/s (about 240 rpm); otherwise the
        // joint stays open and the test repeats next step.
        double mismatch = inputRadS_ - n * wheelRadS_;
        if (kind_ == GearboxKind::manual && engagement_ > 0.15 && std::abs(mismatch) > 25) {
          // Forced in against a turning engine: the synchro cannot win, the gears grind.
          grinding_ = true;
          // Keeps the grind reading up for a while after the gear goes in or is given up, so it
          // outlasts a clash of a few steps.
          grindHoldS_ = 0.4;
        } else {
          grinding_ = false;
          L.joint[1] = Driveline::Joint::friction;
          L.capacity[1] = shiftTorqueNm_;
        }
      }
    }
  }

  // Clutch or converter.
  for (int i = 0; i < 4; ++i) L.force[i] = L.damping[i] = 0;
  L.force[Driveline::kCrank] = engineTorque;
  Converter::Torques ct{0, 0, 1, 0, 0};
  if (automatic) {
    ct = converter_.torques(wE0, inputRadS_);
    // The gearbox's oil pump turns with the impeller.
    L.force[Driveline::kCrank] -= ct.impellerNm + (5 + 0.025 * std::abs(wE0)) * (wE0 > 0 ? 1 : 0);
    L.force[Driveline::kInput] += ct.turbineNm;
    // The slopes go in as implicit damping, so the converter's torque follows the speeds within
    // the step. Turbine torque drives its shaft where impeller torque loads the crank, hence the
    // opposite sign.
    L.damping[Driveline::kCrank] += ct.dImpeller;
    L.damping[Driveline::kInput] -= ct.dTurbine;
    // Once applied, the lock-up holds until the car is 1.5 m/s below the set speed, which stops it
    // from chattering there. A set speed of 0 disables it.
    bool wantLock = hasLockup_ && lockupSpeedMs_ > 0 && engaged_ && gear_ == gearCount_ - 1 &&
                    carMs_ > lockupSpeedMs_ - (lockupRamp_ > 0 ? 1.5 : 0);
    // Full apply takes 0.3 s and release 0.1 s; the capacity follows the ramp, so a shift out of
    // top lets go gradually.
    lockupRamp_ = clamp01(lockupRamp_ + (wantLock ? dt / 0.3 : -dt / 0.1));
    L.joint[0] = lockupRamp_ > 0 ? Driveline::Joint::friction : Driveline::Joint::open;
    L.capacity[0] = lockupNm_ * lockupRamp_;
  } else {
    L.joint[0] = Driveline::Joint::friction;
    L.capacity[0] = clutchCapacity(wE0);
  }
  convRatio_ = ct.ratio;

  L.mass[Driveline::kCrank] = crankInertia + attachedInertia_;
  L.mass[Driveline::kInput] = inputInertia_;
  L.mass[Driveline::kWheels] = wheelsInertia_;
  L.mass[Driveline::kCar] = carMassEq_;
  L.speed0[0] = wE0, L.speed0[1] = inputRadS_, L.speed0[2] = wheelRadS_, L.speed0[3] = carMs_;

  // Gear and axle losses, from the torque they carried last step. In a direct top gear the
  // input drives the output straight through and no gear pair carries the torque: only the
  // bearings and the oil the idling gears churn take about a quarter of a geared pair's loss.
  if (L.joint[1] != Driveline::Joint::open) {
    const bool direct = std::abs(gearRatio(gear_) - 1.0) < 0.005;
    // With both efficiencies at 0.96, a direct gear gives 0.99 * 0.96 and loses 5.0 % of the axle
    // torque; a geared one loses 7.8 %.
    const double box = direct ? 1 - kDirectDriveLossShare * (1 - gearboxEfficiency_) : gearboxEfficiency_;
    double loss = (1 - box * axleEfficiency_) * std::abs(axleTorque_);
    // The sign follows the rotation and the loss fades out below 2 rad/s, so it drags on turning
    // wheels and never pushes standing ones.
    L.force[Driveline::kWheels] -= loss * std::clamp(wheelRadS_ / 2, -1.0, 1.0);
  }

  // Tyres, air and rolling.
  const bool flipped = chassis_.flipped;
  // Taken at the start speed and used again for the slip after the solve, so both see the same
  // radius.
  const double radius = tyres_.rollingRadius(wheelRadS_);
  L.radius = radius;
  const double rearLoad = flipped ? 0.0 : chassis_.rearLoadN;
  tyres_.mu = tyres_.frictionCoefficient(trackGrip_ * rearGrip_, rearLoad);
  Tyres::Linear lin = tyres_.linearise(rearLoad, carMs_, dt);
  L.tyreA = lin.a;
  L.tyreB = lin.b;
  const double v = carMs_;
  // The canopy fills over 0.6 s but is gone at once when the control is taken back.
  chuteOpen_ = parachute_ && parachuteArea_ > 0 ? std::min(1.0, chuteOpen_ + dt / 0.6) : 0.0;
  // v * |v| keeps the sign, so drag also opposes rolling backwards. At 50 m/s in air of 1.184
  // kg/m^3, q is 1480 Pa, or 1036 N on 0.7 m^2.
  const double q = 0.5 * airDensity_ * v * std::abs(v);
  const double drag = q * (dragArea_ + parachuteArea_ * chuteOpen_);
  const double rolling =
      (tyres_.setup.rollingResistance * rearLoad + 0.012 * chassis_.frontLoadN) * (1 + std::abs(v) / 45);
  // Fades through zero below 0.3 m/s; a force of fixed size would flip its sign every step around
  // standstill.
  double resist = drag + rolling * std::clamp(v / 0.3, -1.0, 1.0);
  if (flipped) resist += 0.6 * massKg_ * kG * std::clamp(v / 0.3, -1.0, 1.0);  // on its roof
  L.force[Driveline::kCar] -= resist;

  // Transbrake, rear brakes, front brakes (the line lock holds the fronts only).
  const bool transbrake = automatic && transbrake_ && gear_ == 0 && std::abs(carMs_) < 3;
  // With first engaged, holding the input holds the wheels too, while the crank turns against the
  // converter. Leaving first or reaching 3 m/s frees it even with the control still on.
  L.groundCapacity[Driveline::kInput] = transbrake ? kTransbrakeNm : 0;
  L.groundCapacity[Driveline::kWheels] = brake_ * rearBrakeNm_;
  const double frontPedal = lineLock_ ? 1.0 : brake_;
  // The front brakes hold no more than their tyres can pass to the track. A 3254 N m brake on a
  // 0.33 m radius could give 9861 N, but 7000 N of load at 0.9 grip allows 6300. Wheels in the air
  // brake nothing.
  L.groundCapacity[Driveline::kCar] =
      chassis_.frontUp ? 0.0
                       : std::min(frontPedal * frontBrakeNm_ / frontRadiusM_,
                                  frontGrip_ * std::max(trackGrip_, 0.3) * chassis_.frontLoadN);

  L.solve(dt);

  const double wE = L.speed[Driveline::kCrank];
  inputRadS_ = L.speed[Driveline::kInput];
  wheelRadS_ = L.speed[Driveline::kWheels];
  const double vNew = L.speed[Driveline::kCar];
  tyreForce_ = L.tyreForce;
  const double slipVelocity = radius * wheelRadS_ - vNew;
  tyres_.advance(slipVelocity, vNew, dt);
  // The tread runs through the air at its own surface speed, spinning or rolling.
  const double treadAir = std::max(std::abs(radius * wheelRadS_), std::abs(vNew));
  tyres_.heat(std::abs(tyreForce_ * slipVelocity), rolling * std::abs(vNew), treadAir, vNew, ambientC_, dt);

  if (automatic) {
    double lockSlip = L.joint[0] == Driveline::Joint::open ? 0.0 : std::abs(L.jointTorque[0] * (wE - inputRadS_));
    // Power in minus power out becomes heat: 500 N m at 300 rad/s in and 800 N m at 150 rad/s out
    // leave 30 kW, or 1.2 K per second.
    double loss = std::max(0.0, ct.impellerNm * wE - ct.turbineNm * inputRadS_) + lockSlip;
    converterTempC_ += dt * loss / kConverterHeatJK - dt / 90 * (converterTempC_ - ambientC_ - 45);
    gearboxTorque_ = ct.turbineNm + (L.joint[0] == Driveline::Joint::open ? 0.0 : L.jointTorque[0]);
  } else {
    double slip = L.locked[0] ? 0.0 : std::abs(L.jointTorque[0] * (wE - inputRadS_));
    // The time constant is 120 s at rest and 60 s at 15 m/s.
    double cool = (1 + std::abs(vNew) / 15) / 120;
    clutchTempC_ += dt * slip / clutchHeatJK_ - dt * cool * (clutchTempC_ - ambientC_);
    gearboxTorque_ = L.jointTorque[0];
  }
  // Converted from input to wheel side: 500 N m through 9.25 is 4625 N m. The next step's gear
  // loss uses it.
  axleTorque_ = L.joint[1] == Driveline::Joint::open ? 0.0 : L.jointTorque[1] * L.ratio[1];
  tractionUsed_ = rearLoad > 0 && tyres_.mu > 0 ? std::abs(tyreForce_) / (tyres_.mu * rearLoad) : 0.0;
  wheelspin_ = tyres_.slip > 1.6 * tyres_.setup.peakSlip && slipVelocity > 0.7;

  // The shift ends only when both sides turn together, so the rigid joint of the next step takes
  // over without a jump in speed.
  if (shifting_ && L.joint[1] == Driveline::Joint::friction && L.locked[1]) {
    engaged_ = true;
    shifting_ = false;
    grinding_ = false;
    sinceShiftS_ = 0;
  }

  // Must come before carMs_ is overwritten. The 20 ms filter smooths the value the chassis and the
  // peak reading use; at 4 kHz each step moves it 1/80 of the way.
  const double accelNow = (vNew - carMs_) / dt;
  accel_ += (accelNow - accel_) * std::min(1.0, dt / 0.02);
  carMs_ = vNew;
  strip_.advance(vNew * dt / kFt, dt);
  const double down = 0.5 * airDensity_ * vNew * vNew * liftArea_;
  // The axle loads found here set the tyre and brake grip of the next step.
  chassis_.step(tyreForce_, accel_, down * (1 - rearDownShare_), down * rearDownShare_, dt);

  if (!moved_ && (strip_.timing || carMs_ > 2)) moved_ = true;
  // Marks the first movement above 0.45 m/s from the staged position, on the strip's clock. It is
  // set once per run, and -1 means not launched; the gear timers count from it.
  if (launchedAtS_ < 0 && (strip_.staged() || strip_.timing) && carMs_ > 0.45) launchedAtS_ = strip_.clockS;
  if (moved_ || launchedAtS_ >= 0) {
    peakAccel_ = std::max(peakAccel_, accel_ / kG);
    peakLiftM_ = std::max(peakLiftM_, chassis_.frontRiseM());
  }

  // Two-step: while the car is held on the line, the spark is cut above the launch RPM.
  const bool held = transbrake || (!automatic && engagement_ < 0.5) || brake_ > 0.3;
  // Once moved_ is set the limiter stays out until resetRun(). The cut has a 150 rpm band: set to
  // 4000, it cuts above 4000 and fires again below 3850.
  const bool twoStep = launchRadS_ > 0 && !moved_ && std::abs(carMs_) < 0.9 && held;
  if (!twoStep)
    twoStepCut_ = false;
  else if (wE > launchRadS_)
    twoStepCut_ = true;
  else if (wE < launchRadS_ - 150 * kRpm)
    twoStepCut_ = false;

  // Chosen so that the engine's own integration lands exactly on the solved speed. With 400 N m,
  // 0.2 kg m^2 and a gain of 1 rad/s in 1 ms, the load is 400 - 200 = 200 N m. Only the engine's
  // own inertia is used, so turning the attached parts counts as load.
  out.loadTorqueNm = engineTorque - crankInertia * (wE - wE0) / dt;
  out.ignitionCut = twoStepCut_ || shiftCut_;
  return out;
}

void Drivetrain::setClutch(double engagement) { engagement_ = clamp01(finiteOr(engagement, engagement_)); }

// Neutral takes effect at once and abandons a shift under way; other gears go through startShift()
// and drive only after step() has closed the joint.
void Drivetrain::requestGear(int gear) {
  gear = std::clamp(gear, -2, gearCount_ - 1);
  if (gear == -1) {
    gear_ = -1;
    engaged_ = shifting_ = grinding_ = false;
    return;
  }
  // Asking again for the current gear must not restart its shift.
  if (gear == gear_ && (engaged_ || shifting_)) return;
  // Only a manual lets a driver try reverse at speed (and it grinds).
  if (gear == -2 && kind_ != GearboxKind::manual && carMs_ > 2.2) return;
  startShift(gear);
}

void Drivetrain::shiftUp() {
  if (gear_ == -2)
    requestGear(-1);
  else if (gear_ < gearCount_ - 1)
    requestGear(gear_ + 1);
}

void Drivetrain::shiftDown() {
  if (gear_ == -1)
    requestGear(-2);
  else if (gear_ >= 0)
    requestGear(gear_ - 1);
}

void Drivetrain::setBrake(double brake) { brake_ = clamp01(finiteOr(brake, brake_)); }
void Drivetrain::setLineLock(bool on) { lineLock_ = on; }
void Drivetrain::setTransbrake(bool on) { transbrake_ = on; }
void Drivetrain::setAutoShift(bool on) { autoShift_ = on; }

// An rpm of 0 removes the override and gives the gear its own point back. Index 0 is first gear.
void Drivetrain::setShiftRpm(int index, double rpm) {
  if (index < 0 || index >= static_cast<int>(shiftOverrideRadS_.size()) || !std::isfinite(rpm)) return;
  shiftOverrideRadS_[index] = std::max(rpm, 0.0) * kRpm;
}

void Drivetrain::setLaunchRpm(double rpm) {
  if (std::isfinite(rpm)) launchRadS_ = std::max(rpm, 0.0) * kRpm;
}

void Drivetrain::setParachute(bool out) { parachute_ = out; }

void Drivetrain::setParachuteArea(double dragAreaM2) {
  if (std::isfinite(dragAreaM2)) parachuteArea_ = std::clamp(dragAreaM2, 0.0, 20.0);
}

// Either value may be left alone by passing 0; the converter is sized again from the pair in
// force.
void Drivetrain::setConverter(double stallRpm, double torqueNm) {
  if (std::isfinite(stallRpm) && stallRpm > 0) stallRadS_ = stallRpm * kRpm;
  if (std::isfinite(torqueNm) && torqueNm > 0) stallTorqueNm_ = torqueNm;
  converter_.size(stallRadS_, stallTorqueNm_);
}

void Drivetrain::setTrackGrip(double grip) {
  if (std::isfinite(grip)) trackGrip_ = std::clamp(grip, 0.0, 2.0);
}

void Drivetrain::setRearGrip(double factor) {
  if (std::isfinite(factor)) rearGrip_ = std::clamp(factor, 0.0, 1.0);
}

void Drivetrain::setTirePressure(double psi) {
  if (!std::isfinite(psi)) return;
  // Zero or less returns to the tyre's best pressure.
  tyres_.setup.pressurePa = psi > 0 ? psi * kPsi : tyres_.setup.bestPressurePa;
}

// Can be called in mid-run: the chassis gets new parameters but is not settled again, and speed
// and distance stay. The front wheels' equivalent mass has to be added anew.
void Drivetrain::setMass(double kg, double rearShare) {
  if (std::isfinite(kg) && kg > 0) massKg_ = std::max(kg, 100.0);
  if (std::isfinite(rearShare) && rearShare > 0 && rearShare < 1) rearShare_ = std::clamp(rearShare, 0.2, 0.9);
  chassis_.setup = resolveChassis(body_, massKg_, rearShare_);
  carMassEq_ = massKg_ + 2 * frontWheelInertia_ / (frontRadiusM_ * frontRadiusM_);
}

void Drivetrain::setAtmosphere(double dryPa, double kelvin) {
  if (std::isfinite(dryPa) && std::isfinite(kelvin) && dryPa > 1000 && kelvin > 150)
    airDensity_ = dryPa / (287.05 * kelvin);
}

// Starts a new pass without rebuilding the car: the gear, clutch and converter temperatures, brake
// and other controls carry over, except the parachute.
void Drivetrain::resetRun(double feetBehindStage) {
  feetBehindStage = std::clamp(finiteOr(feetBehindStage, 0), 0.0, 5000.0);
  strip_.reset(feetBehindStage);
  carMs_ = 0;
  wheelRadS_ = 0;
  // An input tied to the wheels, or a turbine, stops with the car. In the other boxes, out of
  // gear, it keeps its speed, since the engine may be turning it through the clutch.
  if (engaged_ || kind_ == GearboxKind::automatic) inputRadS_ = 0;
  tyres_.slip = 0;
  chassis_.settle();
  accel_ = peakAccel_ = peakLiftM_ = 0;
  tyreForce_ = axleTorque_ = 0;
  moved_ = false;
  launchedAtS_ = -1;
  twoStepCut_ = false;
  // The crew repacks the parachute between passes.
  parachute_ = false;
  chuteOpen_ = 0;
  for (bool& g : line_.groundLocked) g = false;
}

// The Reading enum is the layout of the caller's array. A short array gets the first count values,
// and entries past kReadingCount are left untouched.
void Drivetrain::readings(double* out, int count) const {
  if (!out || count <= 0) return;
  double r[kReadingCount] = {};
  const double weight = massKg_ * kG;
  const double radius = tyres_.rollingRadius(wheelRadS_);
  const bool automatic = kind_ == GearboxKind::automatic;
  const double toRpm = 1 / kRpm;
  r[kSpeedMph] = carMs_ / kMph;
  r[kDistanceFt] = strip_.distanceFt();
  r[kAccelG] = accel_ / kG;
  r[kWheelMph] = wheelRadS_ * radius / kMph;
  r[kSlip] = tyres_.slip;
  r[kRearLoad] = chassis_.rearLoadN / weight;
  // 300 rad/s at the crank and 270 at the turbine give 0.1. Below 1 rad/s the ratio means nothing
  // and could divide by zero, so it reads 0.
  r[kConverterSlip] = automatic && crankRadS_ > 1 ? std::clamp(1 - inputRadS_ / crankRadS_, -1.0, 1.0) : 0;
  r[kTurbineRpm] = automatic ? inputRadS_ * toRpm : 0;
  r[kInputRpm] = inputRadS_ * toRpm;
  r[kGear] = gear_;
  r[kShifting] = shifting_;
  r[kClutchSlipRpm] = !automatic || lockupRamp_ > 0 ? (crankRadS_ - inputRadS_) * toRpm : 0;
  r[kRunTimer] = strip_.runTimerS();
  r[kT60] = strip_.t60;
  r[kT330] = strip_.t330;
  r[kT660] = strip_.t660;
  r[kTrap660] = strip_.trap660Mph;
  r[kT1000] = strip_.t1000;
  r[kT1320] = strip_.t1320;
  r[kTrap1320] = strip_.trap1320Mph;
  r[kTireTempC] = tyres_.treadC;
  r[kFinished] = strip_.finished;
  r[kClutchTempC] = clutchTempC_;
  r[kConverterTempC] = automatic ? converterTempC_ : ambientC_;
  r[kSinceLaunch] = launchedAtS_ >= 0 ? strip_.clockS - launchedAtS_ : 0;
  r[kPreStaged] = strip_.preStaged();
  r[kStaged] = strip_.staged();
  r[kWheelie] = chassis_.frontUp;
  r[kTractionUsed] = tractionUsed_;
  r[kAxleTorqueNm] = axleTorque_;
  r[kIgnitionCut] = twoStepCut_ || shiftCut_;
  r[kTransbrake] = automatic && transbrake_;
  r[kLineLock] = lineLock_;
  r[kBrake] = brake_;
  r[kParachute] = parachute_ && parachuteArea_ > 0;
  r[kGears] = gearCount_;
  r[kAutoShift] = autoShift_ && kind_ != GearboxKind::manual;
  r[kGearGrind] = grinding_ || grindHoldS_ > 0;
  // During a shift this already shows the new gear, before the joint carries its full torque.
  r[kOverallRatio] = (engaged_ || shifting_) ? gearRatio(gear_) * rearGear_ : 0;
  r[kTireRadiusIn] = radius / kInch;
  r[kLockup] = lockupRamp_ > 0.5;
  r[kClutchPedal] = automatic ? 1.0 : engagement_;
  r[kWheelspin] = wheelspin_;
  r[kPeakAccelG] = peakAccel_;
  r[kConverterMult] = automatic ? convRatio_ : 1;
  r[kGearboxTorqueNm] = gearboxTorque_;
  r[kPitchDeg] = chassis_.pitchRad() * 57.29577951308232;
  r[kFrontLiftIn] = chassis_.frontRiseM() / kInch;
  r[kBarLoad] = chassis_.barLoadN / weight;
  r[kBarDown] = chassis_.barDown;
  r[kSquatIn] = chassis_.squatM() / kInch;
  r[kFrontLoad] = chassis_.frontLoadN / weight;
  r[kFlipped] = chassis_.flipped;
  r[kPeakLiftIn] = peakLiftM_ / kInch;
  std::copy_n(r, std::min(count, static_cast<int>(kReadingCount)), out);
}

DrivetrainDescription defaultDrivetrain() {
  DrivetrainDescription d;
  d.gearbox.type = "automatic";
  d.gearbox.autoShift = true;
  d.gearbox.autoShiftGiven = true;
  // The zeros leave each gear without a shift speed or timer, so it shifts at the redline.
  d.gearbox.gears = {{2.48, 0, 0}, {1.48, 0, 0}, {1.0, 0, 0}};
  d.hasConverter = true;
  d.converter.stallSpeedRadS = 3000 * kRpm;
  d.converter.stallTorqueNm = 400 * kLbFt;
  d.tires.compound = "drag_radial";
  d.tires.diameterM = 28 * kInch;
  d.tires.widthM = 10.8 * kInch;
  d.rearGear = 3.73;
  return d;
}

}  // namespace pistara::dt
