#include "drivetrain/driveline.h"

#include <cmath>

namespace pistara::dt {

namespace {
double signOf(double x) { return x < 0 ? -1.0 : 1.0; }
}  // namespace

void Driveline::solve(double dt) {
  for (int i = 0; i < 2; ++i) {
    if (joint[i] != Joint::friction || capacity[i] <= 0) {
      locked[i] = false;
      continue;
    }
    double u0 = speed0[i] - ratio[i] * speed0[i + 1];
    if (!locked[i] && std::abs(u0) > 1e-9) slipSign[i] = signOf(u0);
  }
  for (int k = 1; k < 4; ++k) {
    if (groundCapacity[k] <= 0) {
      groundLocked[k] = false;
      continue;
    }
    if (!groundLocked[k] && std::abs(speed0[k]) > 1e-9) groundSign[k] = signOf(speed0[k]);
  }
  // A handful of passes settles which joints hold; the last pass stands if it does not.
  for (int pass = 0; pass < 8; ++pass) {
    solveOnce(dt);
    bool changed = false;
    for (int i = 0; i < 2; ++i) {
      if (joint[i] != Joint::friction || capacity[i] <= 0) continue;
      if (locked[i]) {
        if (std::abs(jointTorque[i]) > capacity[i]) {
          locked[i] = false;
          slipSign[i] = signOf(jointTorque[i]);
          changed = true;
        }
      } else {
        double u = speed[i] - ratio[i] * speed[i + 1];
        if (u * slipSign[i] < 0) {
          locked[i] = true;
          changed = true;
        }
      }
    }
    for (int k = 1; k < 4; ++k) {
      if (groundCapacity[k] <= 0) continue;
      if (groundLocked[k]) {
        if (std::abs(groundTorque[k]) > groundCapacity[k]) {
          groundLocked[k] = false;
          groundSign[k] = -signOf(groundTorque[k]);
          changed = true;
        }
      } else if (speed[k] * groundSign[k] < 0) {
        groundLocked[k] = true;
        changed = true;
      }
    }
    if (!changed) break;
  }
}

void Driveline::solveOnce(double dt) {
  double f[4], a[4], rhs[4];
  for (int k = 0; k < 4; ++k) f[k] = force[k];
  for (int i = 0; i < 2; ++i) {
    if (joint[i] == Joint::friction && !locked[i] && capacity[i] > 0) {
      double t = capacity[i] * slipSign[i];
      f[i] -= t;
      f[i + 1] += ratio[i] * t;
    }
  }
  for (int k = 1; k < 4; ++k)
    if (groundCapacity[k] > 0 && !groundLocked[k]) f[k] -= groundCapacity[k] * groundSign[k];
  for (int k = 0; k < 4; ++k) {
    a[k] = mass[k] / dt + damping[k];
    rhs[k] = a[k] * speed0[k] + f[k];
  }

  // Segments of the crank-input-wheels chain that turn together.
  int segFirst[3], segLast[3], segments = 0;
  for (int k = 0; k < 3; ++k) {
    if (k == 0 || !joined(k - 1)) {
      segFirst[segments] = k;
      ++segments;
    }
    segLast[segments - 1] = k;
  }
  double rho[3];
  int grounded[3];
  double wSeg[3];
  double sa[3], sr[3];
  for (int s = 0; s < segments; ++s) {
    int lo = segFirst[s], hi = segLast[s];
    rho[hi] = 1;
    for (int k = hi - 1; k >= lo; --k) rho[k] = ratio[k] * rho[k + 1];
    grounded[s] = -1;
    double best = 0;
    sa[s] = 0;
    sr[s] = 0;
    for (int k = lo; k <= hi; ++k) {
      sa[s] += rho[k] * rho[k] * a[k];
      sr[s] += rho[k] * rhs[k];
      if (k >= 1 && groundLocked[k] && groundCapacity[k] > best) {
        best = groundCapacity[k];
        grounded[s] = k;
      }
    }
    wSeg[s] = grounded[s] >= 0 ? 0.0 : sr[s] / sa[s];
  }

  // The wheels' segment and the car are tied by the tyres.
  const int sw = segments - 1;
  const double r = radius, ta = tyreA, tb = tyreB;
  const bool carHeld = groundLocked[kCar] && groundCapacity[kCar] > 0;
  double wCar;
  if (grounded[sw] >= 0 && carHeld) {
    wCar = 0;
  } else if (grounded[sw] >= 0) {
    wCar = (rhs[kCar] + ta) / (a[kCar] + tb);
  } else if (carHeld) {
    wCar = 0;
    wSeg[sw] = (sr[sw] - r * ta) / (sa[sw] + r * r * tb);
  } else {
    double m11 = sa[sw] + r * r * tb, m12 = -r * tb;
    double m22 = a[kCar] + tb;
    double b1 = sr[sw] - r * ta, b2 = rhs[kCar] + ta;
    double det = m11 * m22 - m12 * m12;
    wSeg[sw] = (b1 * m22 - m12 * b2) / det;
    wCar = (m11 * b2 - m12 * b1) / det;
  }
  for (int s = 0; s < segments; ++s)
    for (int k = segFirst[s]; k <= segLast[s]; ++k) speed[k] = rho[k] * wSeg[s];
  speed[kCar] = wCar;
  tyreForce = ta + tb * (r * speed[kWheels] - wCar);

  // What the joints and the ground carry: each body's unbalanced torque.
  double res[4];
  for (int k = 0; k < 4; ++k) res[k] = a[k] * speed[k] - rhs[k];
  res[kWheels] += r * tyreForce;
  res[kCar] -= tyreForce;
  for (int i = 0; i < 2; ++i) {
    if (joint[i] == Joint::friction && !locked[i] && capacity[i] > 0)
      jointTorque[i] = capacity[i] * slipSign[i];
    else if (!joined(i))
      jointTorque[i] = 0;
  }
  for (int k = 1; k < 4; ++k)
    groundTorque[k] = groundCapacity[k] > 0 && !groundLocked[k] ? -groundCapacity[k] * groundSign[k] : 0.0;
  groundTorque[kCar] = carHeld ? res[kCar] : groundTorque[kCar];
  for (int s = 0; s < segments; ++s) {
    int lo = segFirst[s], hi = segLast[s], g = grounded[s];
    int leftEnd = g >= 0 ? g : hi;
    // From the left end rightwards: res[k] = ratio[k-1]*t[k-1] - t[k] (+ ground).
    double carried = 0;
    for (int k = lo; k < leftEnd; ++k) {
      double t = (k > lo ? ratio[k - 1] * carried : 0.0) - res[k];
      jointTorque[k] = t;
      carried = t;
    }
    if (g >= 0) {
      double fromRight = 0;  // torque t[k] of the joint right of k
      for (int k = hi; k > g; --k) {
        double t = (res[k] + (k < hi ? fromRight : 0.0)) / ratio[k - 1];
        jointTorque[k - 1] = t;
        fromRight = t;
      }
      double left = g > lo ? ratio[g - 1] * jointTorque[g - 1] : 0.0;
      double right = g < hi ? jointTorque[g] : 0.0;
      groundTorque[g] = res[g] - left + right;
    }
  }
}

}  // namespace pistara::dt
