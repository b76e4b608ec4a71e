// The memo of native icons: one remembered answer (a data URL or no icon) per icon source for
// the whole run, failures included, so a source is asked of the platform once.
//
// Threads: any; the lock is held only to look up and to store, never while an icon is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/shortcuts/shortcut_platform.hpp"

namespace plivor::shortcuts {

// Theme(["a", "b"]), Path("/x"), Special(Computer): the form a log line shows.
std::string icon_source_debug(const IconSource& source);

class IconMemo {
 public:
  IconMemo();

  // The remembered answer; none when the source was never stored. Equal sources are equal in
  // form and value; paths compare by components (either slash, repeated separators and "."
  // steps do not count, case does).
  std::optional<std::optional<std::string>> find(const IconSource& source) const;
  // Replaces what another caller stored meanwhile.
  void store(const IconSource& source, std::optional<std::string> value);
  std::size_t size() const;

 private:
  struct SeededHash {
    std::uint64_t seed;
    std::size_t operator()(const std::string& key) const;
  };

  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::optional<std::string>, SeededHash> map_;
};

}  // namespace plivor::shortcuts
