// What the C exports do. Every function checks its handle against the table of live
// instances (a stale or made-up handle is refused, never dereferenced), ignores values that
// are not finite, clamps the rest, and lets no exception out. exports.cpp only forwards here,
// so the tests can reach the same code without loading the module.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "instance.h"
#include "api.h"
#include "script/load.h"

namespace {

using pistara::Instance;

// Live instances by slot. A handle is (generation << 16) | (slot + 1); the generation
// changes whenever a slot is reused, so an old handle no longer matches.
constexpr uint32_t kSlots = 4096;
struct Slot {
  std::atomic<Instance*> instance{nullptr};
  std::atomic<uint32_t> generation{1};
  std::atomic<bool> taken{false};
};
Slot g_slots[kSlots];

pz_handle makeHandle(uint32_t slot, uint32_t generation) {
  return (pz_handle(generation) << 16) | pz_handle(slot + 1);
}

Instance* lookup(pz_handle h) {
  if (h == 0) return nullptr;
  uint64_t v = uint64_t(h);
  uint32_t slot = uint32_t(v & 0xffff);
  if (slot == 0 || slot > kSlots) return nullptr;
  Slot& s = g_slots[slot - 1];
  if (uint64_t(s.generation.load(std::memory_order_acquire)) != (v >> 16)) return nullptr;
  return s.instance.load(std::memory_order_acquire);
}

void writeError(char* buf, int32_t size, const std::string& msg) {
  if (!buf || size <= 0) return;
  size_t n = std::min(msg.size(), size_t(size - 1));
  std::memcpy(buf, msg.data(), n);
  buf[n] = '\0';
}

// Runs f on the instance behind h; 0 when the handle is not live or f throws.
template <class F>
int32_t with(pz_handle h, F&& f) {
  try {
    Instance* in = lookup(h);
    if (!in) return 0;
    return f(*in);
  } catch (...) {
    return 0;
  }
}

}  // namespace

namespace pistara::api {

pz_handle adopt(std::unique_ptr<Instance> instance) {
  if (!instance) return 0;
  for (uint32_t i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!g_slots[i].taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
    g_slots[i].instance.store(instance.release(), std::memory_order_release);
    return makeHandle(i, g_slots[i].generation.load(std::memory_order_acquire));
  }
  return 0;
}

Instance* live(pz_handle h) { return lookup(h); }

int32_t api_version() { return PZ_API_VERSION; }

pz_handle create2(const char* script_path, const char* const* search_folders, int32_t folder_count,
                     char* error_buf, int32_t error_buf_size) {
  try {
    if (!script_path || !*script_path) {
      writeError(error_buf, error_buf_size, "no engine script given");
      return 0;
    }
    std::vector<std::string> folders;
    if (search_folders) {
      for (int32_t i = 0; i < std::clamp(folder_count, 0, 64); ++i) {
        if (search_folders[i]) folders.emplace_back(search_folders[i]);
      }
    }
    auto desc = pistara::loadEngine(script_path, folders);
    if (!desc) {
      writeError(error_buf, error_buf_size, desc.error().empty() ? "the engine could not be loaded" : desc.error());
      return 0;
    }
    auto made = Instance::create(*desc);
    if (!made) {
      writeError(error_buf, error_buf_size, made.error());
      return 0;
    }
    pz_handle h = adopt(std::move(*made));
    if (h == 0) writeError(error_buf, error_buf_size, "too many engines are running");
    return h;
  } catch (const std::exception& e) {
    writeError(error_buf, error_buf_size, std::string("the engine could not be loaded: ") + e.what());
    return 0;
  } catch (...) {
    writeError(error_buf, error_buf_size, "the engine could not be loaded");
    return 0;
  }
}

int32_t destroy(pz_handle h) {
  try {
    Instance* in = lookup(h);
    if (!in) return 0;
    Slot& s = g_slots[(uint64_t(h) & 0xffff) - 1];
    Instance* expected = in;
    if (!s.instance.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) return 0;
    uint32_t g = s.generation.load(std::memory_order_relaxed) + 1;
    s.generation.store(g == 0 ? 1 : g, std::memory_order_release);
    delete in;
    s.taken.store(false, std::memory_order_release);
  } catch (...) {
  }
  return 0;
}

int32_t set_throttle(pz_handle h, double throttle) {
  return with(h, [&](Instance& in) { in.setThrottle(throttle); return 0; });
}

int32_t set_ignition(pz_handle h, int32_t on) {
  return with(h, [&](Instance& in) { in.setIgnition(on != 0); return 0; });
}

int32_t set_starter(pz_handle h, int32_t on) {
  return with(h, [&](Instance& in) { in.setStarter(on != 0); return 0; });
}

int32_t set_dyno(pz_handle h, int32_t on, int32_t hold, double rpm) {
  return with(h, [&](Instance& in) { in.setDyno(on != 0, hold != 0, rpm); return 0; });
}

// The game asks for gears through the drivetrain's own request; this is the same.
int32_t set_gear(pz_handle h, int32_t gear) {
  return with(h, [&](Instance& in) {
    if (in.drivetrain) in.drivetrain->requestGear(gear);
    return 0;
  });
}

int32_t set_clutch(pz_handle h, double engagement) {
  return with(h, [&](Instance& in) { in.setClutch(engagement); return 0; });
}

int32_t set_volume(pz_handle h, double volume) {
  return with(h, [&](Instance& in) { in.setVolume(volume); return 0; });
}

int32_t update(pz_handle h, double dt_seconds) {
  return with(h, [&](Instance& in) { in.update(dt_seconds); return 0; });
}

int32_t read_audio(pz_handle h, int16_t* samples, int32_t frames) {
  if (!samples || frames <= 0) return 0;
  return with(h, [&](Instance& in) { return std::clamp(in.readAudioMono(samples, frames), 0, frames); });
}

int32_t read_audio_stereo(pz_handle h, int16_t* samples, int32_t frames) {
  if (!samples || frames <= 0) return 0;
  return with(h, [&](Instance& in) { return std::clamp(in.readAudioStereo(samples, frames), 0, frames); });
}

int32_t get_readings(pz_handle h, double* out, int32_t count) {
  if (!out || count <= 0) return 0;
  return with(h, [&](Instance& in) { in.readings(out, count); return 0; });
}

int32_t get_name(pz_handle h, char* buf, int32_t size) {
  if (!buf || size <= 0) return 0;
  return with(h, [&](Instance& in) {
    writeError(buf, size, in.name);
    return int32_t(std::min(in.name.size(), size_t(size - 1)));
  });
}

int32_t set_audio_param(pz_handle h, int32_t param, double value) {
  return with(h, [&](Instance& in) { in.setAudioParam(param, value); return 0; });
}

int32_t get_audio_params(pz_handle h, double* out, int32_t count) {
  if (!out || count <= 0) return 0;
  return with(h, [&](Instance& in) { in.audioParams(out, count); return 0; });
}

int32_t set_simulation_frequency(pz_handle h, int32_t hz) {
  return with(h, [&](Instance& in) { in.setSimulationFrequency(hz); return 0; });
}

int32_t get_simulation_frequency(pz_handle h) {
  return with(h, [&](Instance& in) { return in.simulationFrequency(); });
}

int32_t set_simulation_speed(pz_handle h, double speed) {
  return with(h, [&](Instance& in) { in.setSimulationSpeed(speed); return 0; });
}

int32_t set_fluid_steps(pz_handle h, int32_t steps) {
  return with(h, [&](Instance& in) { in.setFluidSteps(steps); return 0; });
}

int32_t get_fluid_steps(pz_handle h) {
  return with(h, [&](Instance& in) { return in.fluidSteps(); });
}

int32_t set_target_latency(pz_handle h, double seconds) {
  return with(h, [&](Instance& in) { in.setTargetLatency(seconds); return 0; });
}

int32_t set_exhaust_sound(pz_handle h, int32_t recorded) {
  return with(h, [&](Instance& in) { return in.setExhaustSound(recorded != 0); });
}

int32_t pipe_exhaust_count(pz_handle h) {
  return with(h, [&](Instance& in) { return in.pipeExhaustCount(); });
}

int32_t ext_features(pz_handle h) {
  return with(h, [&](Instance& in) { return in.features(); });
}

int32_t ext_set_nitrous(pz_handle h, int32_t on) {
  return with(h, [&](Instance& in) { in.setNitrous(on != 0); return 0; });
}

int32_t ext_set_timing_offset(pz_handle h, double degrees) {
  return with(h, [&](Instance& in) { in.setTimingOffsetDeg(degrees); return 0; });
}

int32_t ext_set_boost_target(pz_handle h, double kpa_gauge) {
  return with(h, [&](Instance& in) { in.setBoostTargetKPa(kpa_gauge); return 0; });
}

int32_t ext_set_fuel_enrichment(pz_handle h, double factor) {
  return with(h, [&](Instance& in) { in.setFuelEnrichment(factor); return 0; });
}

int32_t ext_reset_damage(pz_handle h) {
  return with(h, [&](Instance& in) { in.resetDamage(); return 0; });
}

int32_t ext_get_readings(pz_handle h, double* out, int32_t count) {
  if (!out || count <= 0) return 0;
  return with(h, [&](Instance& in) { in.extReadings(out, count); return 0; });
}

int32_t ext_set_fuel_supply(pz_handle h, double cap_kg_per_s) {
  return with(h, [&](Instance& in) { in.setFuelSupply(cap_kg_per_s); return 0; });
}

int32_t ext_set_knock_factor(pz_handle h, double factor) {
  return with(h, [&](Instance& in) { in.setKnockFactor(factor); return 0; });
}

int32_t ext_add_damage(pz_handle h, double amount) {
  return with(h, [&](Instance& in) { in.addDamage(amount); return 0; });
}

int32_t ext_set_atmosphere(pz_handle h, double dry_pa, double kelvin) {
  return with(h, [&](Instance& in) { in.setAtmosphere(dry_pa, kelvin); return 0; });
}

}  // namespace pistara::api
