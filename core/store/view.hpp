// The enumerations of the store's views that the MCP records carry: where an installed copy
// came from and how current the catalog behind an overview is.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "core/json/record.hpp"

namespace plivor::store {

enum class Origin { store, local };
enum class CatalogState { fresh, stale, unavailable };

}  // namespace plivor::store

namespace plivor::json {

template <>
struct EnumNames<store::Origin> {
  static constexpr std::array<std::pair<store::Origin, std::string_view>, 2> values{
      {{store::Origin::store, "store"}, {store::Origin::local, "local"}}};
  static constexpr std::string_view description = "Who put the installed copy there.";
  static constexpr std::array<std::string_view, 2> texts{
      {"Installed by the store; has a receipt.", "A folder or file the user placed; the store never replaces it."}};
};

template <>
struct EnumNames<store::CatalogState> {
  static constexpr std::array<std::pair<store::CatalogState, std::string_view>, 3> values{
      {{store::CatalogState::fresh, "fresh"},
       {store::CatalogState::stale, "stale"},
       {store::CatalogState::unavailable, "unavailable"}}};
  static constexpr std::string_view description = "How current the catalog behind an overview is.";
  static constexpr std::array<std::string_view, 3> texts{{"Fetched (or confirmed unchanged) during this session.",
                                                          "Served from the verified cache because the store did not answer.",
                                                          "No verified catalog at all."}};
};

}  // namespace plivor::json
