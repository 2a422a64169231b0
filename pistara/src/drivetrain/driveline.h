// One implicit step of the driveline: crank, gearbox input, driven wheels and the car,
// joined by a clutch (or converter), the gearbox and the tyres. Friction joints (clutch,
// lock-up, shift clutch, transbrake, brakes) are either locked, carrying whatever torque
// keeps both sides together as long as it fits their capacity, or slipping at their
// capacity; the step finds the consistent set. The tyres are a linearised force, so the
// whole step is stable at any simulation rate from 4 kHz up.
#pragma once

namespace pistara::dt {

struct Driveline {
  static constexpr int kCrank = 0, kInput = 1, kWheels = 2, kCar = 3;
  enum class Joint { open, rigid, friction };

  // Bodies: inertia (kg m^2) or, for the car, mass (kg); speeds at the step start (rad/s,
  // m/s); explicit torques and forces; implicit damping (the force includes
  // -damping * (speed - start speed)).
  double mass[4] = {0.2, 0.05, 4, 1500};
  double speed0[4] = {};
  double force[4] = {};
  double damping[4] = {};

  // Chain joints: 0 crank-input, 1 input-wheels. Joined, speed[i] = ratio[i] * speed[i+1].
  Joint joint[2] = {Joint::open, Joint::open};
  double ratio[2] = {1, 1};
  double capacity[2] = {};
  bool locked[2] = {};
  double slipSign[2] = {1, 1};

  // Friction to the ground on the input (transbrake), wheels (rear brakes) and car (front
  // brakes). Capacity 0: none.
  double groundCapacity[4] = {};
  bool groundLocked[4] = {};
  double groundSign[4] = {1, 1, 1, 1};

  // Tyres: force on the car = tyreA + tyreB * (radius * wheelSpeed - carSpeed).
  double tyreA = 0, tyreB = 0, radius = 0.33;

  // Results.
  double speed[4] = {};
  double jointTorque[2] = {};   // torque passed from body i to body i+1 (at body i's speed)
  double groundTorque[4] = {};
  double tyreForce = 0;

  void solve(double dt);

 private:
  void solveOnce(double dt);
  bool joined(int i) const {
    return joint[i] == Joint::rigid || (joint[i] == Joint::friction && locked[i]);
  }
};

}  // namespace pistara::dt
