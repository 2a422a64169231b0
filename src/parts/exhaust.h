#pragma once
// Exhaust layouts: rewrites the exhaust of the node that holds an engine's cylinders
// as one marked block of systems whose sound is a pipe sound call.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "parts/patcher.h"

namespace parts {

// How a layout groups cylinders into exhaust systems.
enum Layout : int { LayoutPerBank = 0, LayoutShared = 1, LayoutPerCylinder = 2 };

// One exhaust layout. Lengths and diameters in inches; flows are k_carb ratings.
struct ExhaustType {
  std::string Key;
  std::string Name;
  std::string Help;
  parts::Layout Layout = LayoutPerBank;
  double PrimaryTube = 0;
  double PrimaryBase = 0;
  double PrimaryStep = 0;
  double PrimaryJitter = 0;
  double PrimaryFlow = 0;
  double CollectorDia = 0;
  double PipeLength = 0;
  double BankOffset = 0;
  std::string DefaultMuffler;
  bool Muffled = true;
  double OutletFlow = 0;
  double VelocityDecay = 0;
  std::string Impulse;
  double Loudness = 0;
  std::string PipeHeader;
  std::string OpenOutlet;
  double PrimaryDia = 0;
};

// The caller's choices for one ApplyExhaust.
struct ExhaustOptions {
  std::string Muffler = {};    // empty: the layout's DefaultMuffler
  std::string Crossover = {};  // "h", "x" or empty
  double PipeLength = 0;  // <= 0: the layout's
  double FlowScale = 0;   // <= 0: 1
  double VolumeScale = 0; // <= 0: 1
  int64_t Turbos = 0;     // turbo layouts on several banks: 1 shared, 2 per bank
};

// The sound of one muffler.
struct mufflerSpec {
  std::string key;
  std::string name;
  double outletFlow = 0;
  double tail = 0;  // tail pipe, inches
  double decay = 0;
  std::string impulse;
  double loudness = 0;
  std::string help;
};

// The ten layouts, a fresh copy on every call.
std::vector<ExhaustType> ExhaustTypes();

const std::map<std::string, mufflerSpec>& mufflerSpecs();
// Inches taken off a muffler's tail to give the pipe sound's tail length.
double tailAllowance(std::string_view mufflerKey);

Result<std::string> ApplyExhaust(std::string_view src, const ExhaustType& layout, const ExhaustOptions& opts);

// What buildExhaust makes: the block, and per cylinder (banks in declaration order,
// cylinders in text order) its system's name and primary length.
struct exhaustBlock {
  std::string text;
  std::vector<std::string> systems;
  std::vector<double> primaries;
};

exhaustBlock buildExhaust(const ExhaustType& layout, const ExhaustOptions& opts, const std::vector<bankInfo>& banks,
                          bool declareLib, std::string_view libName, std::string_view ind);

}  // namespace parts
