/*
 * Opens the simulation library once per process and fills a single table of function pointers by
 * name, which the rest of the binding calls through. A missing required function ends the load
 * with an error, while a missing function of the other groups only leaves its slot null for
 * callers to test. The table is written inside call_once and has no lock of its own, so Load has
 * to return before other threads use it.
 */
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "pista/exports.h"
#include "pista/pista.h"
#include "platform/dynamic_library.h"

namespace pista {

namespace {

Exports table;
bool requiredResolved = false;
std::once_flag loadOnce;
std::optional<Error> loadError;

template <class Fn>
bool resolve(const platform::DynamicLibrary& lib, const char* name, Fn& slot) {
    void* sym = lib.Symbol(name);
    if (sym == nullptr) return false;
    slot = reinterpret_cast<Fn>(sym);
    return true;
}

std::optional<Error> loadLibrary(const std::filesystem::path& programFolder) {
    // An absolute path, so the loader never goes looking for the library anywhere else.
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(programFolder / libraryFile, ec);
    if (ec) return Error(std::string(libraryFile) + " could not be loaded: " + ec.message());

    auto opened = platform::OpenLibrary(path.string());
    if (!opened) return Error(std::string(libraryFile) + " could not be loaded: " + opened.error());
    // Never unloaded: other threads may be inside it until the process ends.
    const platform::DynamicLibrary lib = *opened;

#define PISTA_REQUIRE(name, ret, args) \
    if (!resolve(lib, #name, table.name)) return Error(std::string(libraryFile) + " is missing " #name);
    // Stops at the first missing name, so a failed load can leave the table partly filled.
    // requiredResolved is set only after the last name here, which is why loaded() and not a
    // filled slot tells whether the load worked.
    PZ_REQUIRED_EXPORTS(PISTA_REQUIRE)
#undef PISTA_REQUIRE
    requiredResolved = true;

#define PISTA_OPTIONAL(name, ret, args) resolve(lib, #name, table.name);
    PZ_EXT_EXPORTS(PISTA_OPTIONAL)
    PZ_DT_EXPORTS(PISTA_OPTIONAL)
    PZ_OPTIONAL_EXPORTS(PISTA_OPTIONAL)
#undef PISTA_OPTIONAL
    return std::nullopt;
}

}  // namespace

const Exports& exports() { return table; }

bool loaded() { return requiredResolved; }

Result<void> Load(const std::filesystem::path& programFolder) {
    // Concurrent callers wait here until loadLibrary has finished, so loadError can be read
    // afterwards without a lock.
    std::call_once(loadOnce, [&] { loadError = loadLibrary(programFolder); });
    if (loadError) return std::unexpected(*loadError);
    return {};
}

bool Resolved(std::string_view name) {
#define PISTA_IS(fn, ret, args) \
    if (name == #fn) return table.fn != nullptr;
    PZ_REQUIRED_EXPORTS(PISTA_IS)
    PZ_OPTIONAL_EXPORTS(PISTA_IS)
    PZ_EXT_EXPORTS(PISTA_IS)
    PZ_DT_EXPORTS(PISTA_IS)
#undef PISTA_IS
    return false;
}

// One function stands for the whole group; others of the group can still be null.
bool hasExt() { return table.pz_ext_get_readings != nullptr; }

bool HasDrivetrainAPI() { return table.pz_dt_get_readings != nullptr; }

}  // namespace pista
