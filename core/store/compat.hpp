// Why a listed item cannot be installed here: identifiers the shell turns into sentences.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "core/json/record.hpp"

namespace plivor::store {

// An item can carry several of these at once, such as base_plugin with user_plugin when a folder
// without a receipt bears a shipped plugin's id.
enum class Incompatibility { os, min_plivor, base_plugin, user_plugin, blocked, bundled_theme };

}  // namespace plivor::store

namespace plivor::json {

template <>
struct EnumNames<store::Incompatibility> {
  // The strings are the names used outside C++, so renaming one changes what readers of the JSON
  // must match, while renaming an enumerator does not.
  static constexpr std::array<std::pair<store::Incompatibility, std::string_view>, 6> values{{
      {store::Incompatibility::os, "os"},
      {store::Incompatibility::min_plivor, "minPlivor"},
      {store::Incompatibility::base_plugin, "basePlugin"},
      {store::Incompatibility::user_plugin, "userPlugin"},
      {store::Incompatibility::blocked, "blocked"},
      {store::Incompatibility::bundled_theme, "bundledTheme"},
  }};
  static constexpr std::string_view description =
      "One reason a listed item is not installable here. The shell turns each\n"
      "into a sentence; nothing here is user-facing text.";
  // These texts carry no key and follow the order of `values`: texts[3] describes user_plugin. A
  // new reason needs an entry at the same position in both arrays, and both sizes raised.
  static constexpr std::array<std::string_view, 6> texts{{
      "`requires.os` does not name this operating system.",
      "`requires.plivor` is newer than this plivor.",
      "The id belongs to a plugin that ships with plivor.",
      "A folder or file with this id exists without an install receipt: it\n"
      "is the user's own, and the store never replaces it.",
      "The store blocked the listed version.",
      "The name belongs to a theme compiled into plivor.",
  }};
};

}  // namespace plivor::json
