#pragma once
// A shared library loaded on the first use of what needs it, rather than by the program's
// start: a rare feature's libraries then cost no memory until it runs. A loaded library stays
// for the rest of the process (its threads and handlers may outlive any one user).
//
// Threads: any; the loader's state is dlopen's own.

#include <expected>
#include <string>

namespace plivor::runtime {

class SharedLibrary {
 public:
  // Loads `name` (a soname, found as the dynamic linker finds it). The error reads
  // "could not load <name>: <the linker's reason>".
  static std::expected<SharedLibrary, std::string> open(const std::string& name);

  // The address of the symbol `name`; the error names the symbol and the library.
  std::expected<void*, std::string> symbol(const char* name) const;

  // The symbol as a function pointer of type `Fn`.
  template <class Fn>
  std::expected<Fn, std::string> function(const char* name) const {
    auto found = symbol(name);
    if (!found) return std::unexpected(std::move(found.error()));
    return reinterpret_cast<Fn>(*found);
  }

  // Sets `slot` to the function `name`; false, with `error` set, when it is missing.
  template <class Fn>
  bool resolve(const char* name, Fn& slot, std::string& error) const {
    auto found = function<Fn>(name);
    if (!found) {
      error = std::move(found.error());
      return false;
    }
    slot = *found;
    return true;
  }

  const std::string& name() const { return name_; }

 private:
  SharedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}

  void* handle_;
  std::string name_;
};

// Loads `soname` and fills an `Api` table with `fill(library, api, error)`, which is false when
// a function is missing.
template <class Api, class Fill>
std::expected<Api, std::string> load_functions(const std::string& soname, Fill fill) {
  auto library = SharedLibrary::open(soname);
  if (!library) return std::unexpected(std::move(library.error()));
  Api api;
  std::string error;
  if (!fill(*library, api, error)) return std::unexpected(std::move(error));
  return api;
}

}  // namespace plivor::runtime

// A table of a library's C functions from an X-macro list of their names:
//   struct Api { LIST(PLIVOR_FUNCTION_MEMBER) };
//   load_functions<Api>(soname, [](const auto& library, Api& api, std::string& error) {
//     return true LIST(PLIVOR_RESOLVE_FUNCTION);
//   });
#define PLIVOR_FUNCTION_MEMBER(f) decltype(&::f) f = nullptr;
#define PLIVOR_RESOLVE_FUNCTION(f) &&library.resolve(#f, api.f, error)
