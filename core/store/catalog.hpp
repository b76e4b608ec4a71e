// The catalog's item records that the store's views and tools carry: what an item is, who owns
// it and what it needs from this machine.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/record.hpp"

namespace plivor::store {

enum class ItemKind { plugin, theme };

struct Author {
  std::string login;
  std::string url;
};

// The systems an item runs on when its listing names none.
std::vector<std::string> default_requires_os();

struct Requires {
  std::optional<std::string> plivor;
  std::vector<std::string> os = default_requires_os();
  std::vector<std::string> external;
};

// One published release tag that matched an item.
struct Release {
  std::string version;
  std::string tag;
  std::string commit;
  std::optional<std::string> published_at;
};

}  // namespace plivor::store

namespace plivor::json {

template <>
struct EnumNames<store::ItemKind> {
  static constexpr std::array<std::pair<store::ItemKind, std::string_view>, 2> values{
      {{store::ItemKind::plugin, "plugin"}, {store::ItemKind::theme, "theme"}}};
  static constexpr std::string_view description = "What a catalog entry is: a plugin folder or a theme file.";
};

template <>
struct RecordOf<store::Author> {
  static const Record<store::Author>& record();
};
template <>
struct RecordOf<store::Requires> {
  static const Record<store::Requires>& record();
};
template <>
struct RecordOf<store::Release> {
  static const Record<store::Release>& record();
};

}  // namespace plivor::json
