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

  const std::string& name() const { return name_; }

 private:
  SharedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}

  void* handle_;
  std::string name_;
};

}  // namespace plivor::runtime
