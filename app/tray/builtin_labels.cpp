#include "app/tray/builtin_labels.hpp"

#include <memory>

#include "core/json/reader.hpp"

namespace plivor::app::tray {

namespace detail {
extern const std::string_view locale_en_text;
extern const std::string_view locale_de_text;
}  // namespace detail

Lookup builtin_lookup(std::string_view language) {
  auto parsed = json::parse(language == "de" ? detail::locale_de_text : detail::locale_en_text);
  auto catalog = std::make_shared<nlohmann::json>(parsed && parsed->is_object() ? std::move(*parsed) : nlohmann::json::object());
  return [catalog](std::string_view key) -> std::optional<std::string> {
    auto it = catalog->find(std::string(key));
    if (it == catalog->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
}

}  // namespace plivor::app::tray
