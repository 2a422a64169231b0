#pragma once
// A shared library loaded by path at run time, and its functions looked up by name.
#include <expected>
#include <string>

namespace platform {

// A loaded library. Dropping the record does not unload it: the simulation library is loaded once
// and its functions may still be running on other threads when the process ends.
struct DynamicLibrary {
  void* handle = nullptr;

  // The address of an exported symbol, or nullptr when the library has none by that name.
  void* Symbol(const char* name) const;
};

// Loads the library at that path, binding every symbol now and keeping its names to itself.
// Fails with the loader's own message.
std::expected<DynamicLibrary, std::string> OpenLibrary(const std::string& path);

}  // namespace platform
