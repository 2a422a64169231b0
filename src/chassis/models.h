// The car around the simulated engine: its fuel tank, its coolant and its oil system. Plain
// records stepped once a tick by the game; the simulator only ever sees what they decide.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace chassis {

inline constexpr double litresPerGal = 3.78541;
inline constexpr double lbPerKg = 2.20462;

struct Fuel {
  double TankGal = 0;
  double Gal = 0;       // never below 0
  double LHV = 0;       // MJ/kg
  double Density = 0;   // kg/L
  double Pos = 0;       // fraction of the wheelbase from the front axle; also the fuel's rear share

  double Fraction() const;
  double LbPerGal() const;
  // Takes from the tank the car's own fuel carrying the energy of the simulator's burned
  // kilograms; returns the gallons that asked for, even when the tank held less.
  double Burn(double kg, double simMJkg);
  // The car's mass now (kg) and its rear weight share, from its weight and share with the tank full.
  std::pair<double, double> Weight(double fullLb, double fullRear) const;
};

// The most fuel the car's pump and injectors can deliver, as kg/s of the simulator's fuel
// carrying the same energy; 0 means no limit.
double SupplyPZKgs(int cylinders, double pumpLbHr, double injectorLbHr, double carMJkg, double simMJkg);

struct Cooling {
  double TempC = 0;
  std::string Radiator;
  bool Fan = false;
  double CoolantGal = 0;   // 0 or less: 4
  double ThermostatC = 0;  // 0 or less: 82, set on the first step
  double EngineL = 0;      // 0 or less: 5.7

  double heatCapacity() const;  // J/K, engine and coolant
  void Step(bool running, double dt, double fuelW, double throttle, double mph, double ambientC);
  double KnockFactor() const;
  int Stage() const;  // 0 to 3
  double DamagePerSec() const;
};

struct OilPump {
  double ReliefPsi = 0;
  double Flow = 0;
};

struct Oil {
  std::string Pump;
  double TempC = 0;
  double Psi = 0;
  double Litres = 0;  // 0 or less: 5.7

  void Step(bool running, double dt, double rpm, double throttle, double coolantC);
  // 0 to 1: how far the pressure falls short of what the bearings need at this RPM.
  double Shortfall(double rpm) const;
};

// The pump of a kind; an unknown kind is the stock pump.
const OilPump& oilPump(std::string_view kind);
// A radiator's heat transfer in W/K at full airflow, wide open; an unknown kind is 0.
double radiatorWK(std::string_view kind);

}  // namespace chassis
