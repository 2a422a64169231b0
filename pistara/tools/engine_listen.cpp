// Listening and dyno tool for engine files: for each file it writes a WAV of the engine
// idling, revved to the limiter and back to idle, and with --dyno prints the measured peaks
// beside the figures the file states.
//
//   pistara_engine_listen [--dyno] [--no-wav] PROGRAM_FOLDER OUT_FOLDER FILE.mr...
//
// PROGRAM_FOLDER holds pistara.so and the pz folder (the build's bin folder).
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_stand.h"

namespace {

using namespace pistara::stand;

// One input file and its results. A single worker fills it, and main reads it only after the join.
struct Job {
  fs::path file;
  std::string error, wav;
  DynoResult dyno;
  IdleResult idle;
  Stated stated;
};

}  // namespace

int main(int argc, char** argv) {
  bool doDyno = false, doWav = true;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dyno") == 0)
      doDyno = true;
    else if (std::strcmp(argv[i], "--no-wav") == 0)
      doWav = false;
    else
      args.push_back(argv[i]);
  }
  // Two folders and at least one engine file are required; flags were already taken out, wherever
  // they stood.
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: pistara_engine_listen [--dyno] [--no-wav] PROGRAM_FOLDER OUT_FOLDER FILE.mr...\n");
    return 2;
  }
  const fs::path bin = args[0], out = args[1];
  Module mod(bin / "pistara.so");
  if (!mod.ok()) {
    std::fprintf(stderr, "%s\n", mod.error.c_str());
    return 1;
  }
  std::error_code ec;
  fs::create_directories(out, ec);

  std::vector<Job> jobs;
  for (size_t i = 2; i < args.size(); ++i) jobs.push_back(Job{fs::path(args[i]), {}, {}, {}, {}, {}});
  std::atomic<size_t> next{0};
  auto work = [&] {
    // fetch_add hands each index to one worker, and jobs is not resized while they run, so the
    // reference below stays valid without a lock.
    for (size_t k; (k = next.fetch_add(1)) < jobs.size();) {
      Job& j = jobs[k];
      const std::string text = readText(j.file);
      j.stated = statedFigures(text);
      if (doWav) {
        Stand s(mod, j.file, bin);
        if (!s.h) {
          // Keeps the first line of the message, to fit the one-line report; without a newline the
          // whole message stays.
          j.error = s.error.substr(0, s.error.find('\n'));
          continue;
        }
        auto audio = listen(s);
        if (audio.empty()) {
          j.error = "does not start";
          continue;
        }
        // The parent folder goes into the name, so v8/a.mr becomes v8_a.wav and does not collide
        // with v6/a.mr.
        fs::path wav = out / (j.file.parent_path().filename().string() + "_" + j.file.stem().string() + ".wav");
        if (!writeWav(wav, audio)) j.error = "cannot write " + wav.string();
        j.wav = wav.string();
      }
      if (doDyno) {
        // The dyno gets a fresh instance; the one used for listening was destroyed at the end of
        // its block.
        Stand s(mod, j.file, bin);
        if (!s.h) {
          j.error = s.error.substr(0, s.error.find('\n'));
          continue;
        }
        if (!s.start()) {
          j.error = "does not start";
          continue;
        }
        j.idle = s.idle();
        double top = revLimit(text);
        // Without a stated rev limit the pull goes to the redline, but at least to 3000 RPM. At
        // the default 250 RPM step, a top of 6500 gives 21 points from 1500.
        if (top <= 0) top = std::max(s.redline(), 3000.0);
        j.dyno = s.dyno(1500, top);
      }
    }
  };
  std::vector<std::thread> pool;
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one thread.
  unsigned n = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  for (unsigned i = 0; i < n; ++i) pool.emplace_back(work);
  for (auto& t : pool) t.join();

  int failed = 0;
  // Reports in command-line order, whichever worker finished first; a job with an error prints
  // that alone and counts as failed.
  for (const Job& j : jobs) {
    if (!j.error.empty()) {
      std::printf("%-48s %s\n", j.file.filename().c_str(), j.error.c_str());
      ++failed;
      continue;
    }
    if (doDyno)
      std::printf("%-48s idle %4.0f (%4.0f-%4.0f) %3.0f kPa  %5.0f hp @%5.0f (says %4.0f @%5.0f)  %5.0f lb-ft @%5.0f (says %4.0f @%5.0f)\n",
                  j.file.filename().c_str(), j.idle.mean, j.idle.lo, j.idle.hi, j.idle.mapKPa, j.dyno.hp(),
                  j.dyno.powerRpm, j.stated.hp, j.stated.hpRpm, j.dyno.lbft(), j.dyno.torqueRpm, j.stated.lbft,
                  j.stated.lbftRpm);
    if (doWav) std::printf("  %s\n", j.wav.c_str());
    // The divisor 7120.9 is 745.7 W per hp times 60 / (2 pi), so 677.91 Nm at 5252 RPM prints as
    // 500 lb-ft and 500 hp.
    if (doDyno && std::getenv("PZ_CURVE"))
      for (const DynoPoint& p : j.dyno.points)
        std::printf("    %5.0f  %6.0f lb-ft  %6.0f hp\n", p.rpm, p.torqueNm / 1.35582, p.torqueNm * p.rpm / 7120.9);
  }
  return failed ? 1 : 0;
}
