/*
 * Wraps dlopen and dlsym, turning a null result into an error string built from dlerror.
 */
#include "core/runtime/shared_library.hpp"

#include <dlfcn.h>

namespace plivor::runtime {

namespace {

// dlerror's text is the calling thread's own.
std::string last_reason() {
  const char* reason = ::dlerror();
  return reason ? reason : "unknown reason";
}

}  // namespace

std::expected<SharedLibrary, std::string> SharedLibrary::open(const std::string& name) {
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected("could not load " + name + ": " + last_reason());
  return SharedLibrary(handle, name);
}

std::expected<void*, std::string> SharedLibrary::symbol(const char* name) const {
  ::dlerror();
  // The call above drops any older message, so the reason reported below belongs to this lookup. A
  // symbol whose value is null counts as missing too.
  void* address = ::dlsym(handle_, name);
  if (!address) return std::unexpected(std::string("could not find ") + name + " in " + name_ + ": " + last_reason());
  return address;
}

}  // namespace plivor::runtime
