/*
 * Keeps a process-wide, mutex-guarded list of the variables this process added for itself. set_own
 * fills it, for_children filters the environment by it, and entry_pointers turns that result into
 * an array for starting a program.
 */
#include "core/environment/own_variables.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>

extern char** environ;

namespace plivor::environment {

namespace {

std::mutex names_lock;

std::vector<std::string>& names() {
  static std::vector<std::string> set;
  return set;
}

}  // namespace

void set_own(const std::string& name, const std::string& value) {
  // A repeated call stops here too while the variable is set, so the first value stays and the
  // name is not listed again.
  if (std::getenv(name.c_str()) != nullptr) return;
  if (::setenv(name.c_str(), value.c_str(), 0) != 0) return;
  const std::lock_guard lock(names_lock);
  names().push_back(name);
}

std::vector<std::string> own_names() {
  const std::lock_guard lock(names_lock);
  return names();
}

std::vector<std::string> for_children() {
  const auto own = own_names();
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Cut at the first "=": "A=b=c" has the name "A".
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::find(own.begin(), own.end(), name) == own.end()) out.emplace_back(entry);
  }
  return out;
}

std::vector<char*> entry_pointers(std::vector<std::string>& entries) {
  std::vector<char*> out;
  out.reserve(entries.size() + 1);
  // These point into the strings themselves, so `entries` must outlive the result and stay
  // unchanged.
  for (auto& e : entries) out.push_back(e.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace plivor::environment
