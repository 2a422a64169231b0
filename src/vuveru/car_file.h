// Car files: one indented JSON file per car in the cars folder, named after the car.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vuveru/car_spec.h"
#include "vuveru/error.h"

namespace vuveru {

// Writes the car (version 4) to SafeName(Name) + ".json" in the folder, creating the
// folder when missing, through a ".tmp" file and a rename. Refuses to replace a file
// that holds another car whose name makes the same file name.
Result<void> SaveCar(const std::filesystem::path& carsDir, CarSpec* car);

// Reads a car file. The runtime values the file lacks get their defaults, an empty
// name becomes the file's name, and a file older than version 4 gets its class's
// chassis values. Fails with the file's name and a short reason.
Result<CarSpec> LoadCar(const std::filesystem::path& path);
// The same from the file's bytes; the path only names the file in errors and gives the
// name an unnamed car takes.
Result<CarSpec> ParseCar(std::string_view bytes, const std::filesystem::path& path);

// The ".json" files directly in the folder, sorted by their lower-cased path; empty
// when the folder cannot be read.
std::vector<std::string> ListCars(const std::filesystem::path& carsDir);

// A car name as a file name stem: ASCII letters, digits, space, "-", "." and "_"
// stay, anything else becomes one "_"; spaces, then dots, are trimmed at both ends;
// "car" when nothing is left.
std::string SafeName(std::string_view name);

}  // namespace vuveru
