// Shared state objects that commands reach by type: registered before the first window exists,
// read from any thread.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace plivor::app::host {

class StateRegistry {
 public:
  // Registers `value` under its type; a second registration of the same type is refused (false).
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return states_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }

  // The registered object, or an error text naming the missing state (a command answers it).
  template <class T>
  std::expected<std::shared_ptr<T>, std::string> get(std::string_view what) const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return std::unexpected("state not ready: " + std::string(what));
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace plivor::app::host
