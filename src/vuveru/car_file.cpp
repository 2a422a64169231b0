/*
 * Saves, loads and lists cars as JSON files. SaveCar turns the car's name into a file name with
 * SafeName, checks who owns a file already there, and hands the finished bytes to ReplaceFile.
 * LoadCar reads the bytes and leaves the rest to ParseCar, which decodes, checks and completes the
 * car. Failures travel back as Result values, while ListCars answers a folder it cannot open with
 * an empty list.
 */
#include "vuveru/car_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "vuveru/catalog.h"
#include "vuveru/file_replace.h"
#include "vuveru/json_writer.h"

namespace vuveru {

namespace {

// The error number comes in as an argument because later library calls may change errno. The first
// letter is lowered so the system's text reads on after the colon, as in "open cars/a.json: no
// such file or directory".
std::unexpected<Error> sysFail(std::string_view op, const std::filesystem::path& p, int err) {
  std::string msg = std::strerror(err);
  if (!msg.empty()) msg[0] = char(std::tolower(static_cast<unsigned char>(msg[0])));
  return fail(fmt::format("{} {}: {}", op, p.string(), msg));
}

Result<std::string> readFile(const std::filesystem::path& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return sysFail("open", path, errno);
  std::string out;
  char buf[1 << 14];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, f.get());
    out.append(buf, n);
    // A short read means either the end of the file or an error, and only ferror tells them apart.
    // A file of exactly 16384 bytes fills the buffer once, then ends on a second read of 0 bytes.
    if (n < sizeof buf) {
      if (std::ferror(f.get())) return sysFail("read", path, errno ? errno : EIO);
      break;
    }
  }
  return out;
}

// Drops only a final ".json", so "a.b.json" gives "a.b"; other endings stay part of the name.
std::string stem(const std::filesystem::path& path) {
  std::string base = path.filename().string();
  if (base.ends_with(".json")) base.resize(base.size() - 5);
  return base;
}

// The name of the car a file holds, or nothing when it holds no readable car.
std::optional<std::string> savedName(const std::filesystem::path& path) {
  auto bytes = readFile(path);
  if (!bytes) return std::nullopt;
  auto j = ReadJSON(*bytes);
  if (!j || !j->is_object()) return std::nullopt;
  auto it = j->find("name");
  if (it == j->end() || it->is_null()) return stem(path);
  if (!it->is_string()) return std::nullopt;
  std::string name = it->get<std::string>();
  return name.empty() ? stem(path) : name;
}

}  // namespace

// Different names can give the same result: "A/B" and "A_B" both become "A_B", which is why
// SaveCar looks inside an existing file.
std::string SafeName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
        c == '.' || c == '_') {
      out += char(c);
      ++i;
      continue;
    }
    out += '_';
    // One "_" for a whole character, or for one byte that begins none.
    const size_t n = utf8SequenceLength(name.substr(i));
    i += n == 0 ? 1 : n;
  }
  // Handles a string made only of the trimmed character, or an empty one, by clearing it; the
  // fallback to "car" relies on that.
  const auto trim = [&](char ch) {
    const size_t a = out.find_first_not_of(ch);
    if (a == std::string::npos) {
      out.clear();
      return;
    }
    out = out.substr(a, out.find_last_not_of(ch) - a + 1);
  };
  trim(' ');
  trim('.');
  return out.empty() ? "car" : out;
}

Result<void> SaveCar(const std::filesystem::path& carsDir, CarSpec* car) {
  if (!car) return fail("no car");
  if (auto r = MakeFolders(carsDir); !r) return r;
  // The stamp changes the caller's car and has to come before CarJSON builds the output.
  car->Version = carFileVersion;
  const std::string fileName = SafeName(car->Name) + ".json";
  const std::filesystem::path path = carsDir / fileName;
  // Two names can make one file name; saving one car must never wipe out the other.
  std::error_code ec;
  if (std::filesystem::exists(path, ec))
    if (auto other = savedName(path); other && *other != car->Name)
      return fail(fmt::format("the car {} is already saved as {}; give this car another name", quote(*other),
                              quote(fileName)));
  std::string bytes = WriteJSON(CarJSON(*car), 2);
  bytes += '\n';
  return ReplaceFile(path, bytes);
}

Result<CarSpec> LoadCar(const std::filesystem::path& path) {
  auto bytes = readFile(path);
  if (!bytes) return std::unexpected(bytes.error());
  return ParseCar(*bytes, path);
}

Result<CarSpec> ParseCar(std::string_view bytes, const std::filesystem::path& path) {
  const std::string base = path.filename().string();
  CarSpec car;
  // Set before decoding, so that DecodeCar overwrites just the runtime values the file gives.
  car.Runtime = DefaultRuntime();
  auto j = ReadJSON(bytes);
  if (!j) return fail(fmt::format("{}: {}", base, j.error().msg));
  if (auto r = DecodeCar(*j, car); !r) return fail(fmt::format("{}: {}", base, r.error().msg));
  // A newer game's file may mean things this one would silently drop on the next save.
  if (car.Version < 0 || car.Version > carFileVersion)
    return fail(fmt::format("{}: unknown car file version {}", base, car.Version));
  if (car.Engine.empty()) return fail(fmt::format("{}: no engine named", base));
  if (car.Name.empty()) car.Name = stem(path);
  if (car.Version < carFileVersion) addChassisSetup(car);
  return car;
}

std::vector<std::string> ListCars(const std::filesystem::path& carsDir) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code forms keep the walk from throwing. If reading stops part way, the names found
  // so far are still sorted and returned.
  std::filesystem::directory_iterator it(carsDir, ec);
  if (ec) return out;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".json")) continue;
    // A separate error code, so an entry whose type cannot be told does not end the listing; it
    // counts as no directory and stays in.
    std::error_code dirEc;
    if (entry.is_directory(dirEc)) continue;
    out.push_back(entry.path().string());
  }
  const auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
    const std::string la = lower(a), lb = lower(b);
    // Paths that differ only in case fall back to the exact comparison, which keeps their order
    // the same on each call.
    return la != lb ? la < lb : a < b;
  });
  return out;
}

}  // namespace vuveru
