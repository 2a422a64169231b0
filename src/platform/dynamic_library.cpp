/*
 * Wraps dlopen and dlsym, turning a failed load into a returned error string.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace platform {

std::expected<DynamicLibrary, std::string> OpenLibrary(const std::string& path) {
  // Clears any older error, so the text read after a failure belongs to this dlopen.
  dlerror();
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* why = dlerror();
    return std::unexpected(std::string(why != nullptr ? why : "unknown loader error"));
  }
  return DynamicLibrary{h};
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (handle == nullptr || name == nullptr) return nullptr;
  return dlsym(handle, name);
}

}  // namespace platform
