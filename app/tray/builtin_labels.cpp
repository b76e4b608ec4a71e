#include "app/tray/builtin_labels.hpp"

#include "core/i18n/locale.hpp"

namespace plivor::app::tray {

Lookup builtin_lookup(std::string_view language) {
  const i18n::LocaleCatalog* catalog = language == "de" ? &i18n::bundled_locale_de() : &i18n::bundled_locale_en();
  return [catalog](std::string_view key) -> std::optional<std::string> {
    auto it = catalog->find(std::string(key));
    if (it == catalog->end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace plivor::app::tray
