// The shipped engine files and the library they run in, shared by the engine tests.
#pragma once
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine_stand.h"
#include "vuveru/script.h"

namespace engines_test {

namespace fs = std::filesystem;
using namespace pistara::stand;

inline const fs::path kEngines = fs::path(VANTORY_SOURCE_DIR) / "engines";
inline const fs::path kProgram = VANTORY_BIN_DIR;

// Every .mr under engines/, sorted, so the other engine folders join on their own.
inline std::vector<fs::path> engineFiles() {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(kEngines, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(kEngines, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec) && it->path().extension() == ".mr") out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string shortName(const fs::path& p) { return fs::relative(p, kEngines).generic_string(); }

// A file the engine list offers: a public node other than main that declares an engine.
// Anything else under engines/ is a part file that engines import.
inline bool isEngine(const vuveru::Script& sc) {
  return std::any_of(sc.NodeList.begin(), sc.NodeList.end(),
                     [](const vuveru::NodeDef& n) { return n.Public && n.HasEngine && n.Name != "main"; });
}

// A scratch folder holding one script as "engine.mr", removed with it.
struct ScratchScript {
  fs::path dir, path;
  explicit ScratchScript(const std::string& text) {
    static std::atomic<int> counter{0};
    dir = fs::temp_directory_path() /
          ("vantory_engines_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1)));
    fs::create_directories(dir);
    path = dir / "engine.mr";
    std::ofstream(path, std::ios::binary) << text;
  }
  ~ScratchScript() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  ScratchScript(const ScratchScript&) = delete;
  ScratchScript& operator=(const ScratchScript&) = delete;
};

inline Module& library() {
  static Module m(kProgram / "pistara.so");
  return m;
}

// Runs work(i) for i in [0, n) on a pool of threads: as many as ctest is told the tests
// use (PROCESSORS in CMakeLists.txt), so a parallel ctest run keeps its other tests on time.
inline void parallel(size_t n, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(VANTORY_TEST_THREADS));
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t k; (k = next.fetch_add(1)) < n;) work(k);
    });
  for (std::thread& t : pool) t.join();
}

// An engine file as the game reads it: null with error set when it does not parse, null with
// error empty when it is a part file rather than an engine.
inline vuveru::ScriptRef parseEngine(const std::string& text, std::string& error) {
  auto parsed = vuveru::ParseScript(text);
  if (!parsed) {
    error = "parse: " + parsed.error().msg;
    return nullptr;
  }
  return isEngine(**parsed) ? *parsed : nullptr;
}

// Why an engine on the stand is not running: the first line of its load error, or that it
// does not start; empty once it runs.
inline std::string startFailure(pistara::stand::Stand& s) {
  if (!s.h) return "load: " + s.error.substr(0, s.error.find('\n'));
  if (!s.start()) return "it does not start";
  return {};
}

}  // namespace engines_test
