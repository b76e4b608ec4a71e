#include "app/host/bridge_script.hpp"

#include "app/host/channel.hpp"

#include "app/host/host_operations.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace plivor::app::host {

namespace detail {
// bridge_script.js, embedded by the build.
extern const std::string_view bridge_script_source;
}  // namespace detail

namespace {
std::string js_string(std::string_view s) {
  return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

std::string bridge_script(std::string_view label, std::string_view secret, std::string_view delivery_key,
                          std::span<const std::string> unavailable_fonts) {
  // The embedded file is one function expression; the call gives it the window's values.
  std::string script(detail::bridge_script_source);
  // Appended piece by piece: g++ 12 reports a false overlap (-Wrestrict) in one long concatenation.
  const nlohmann::json fonts(std::vector<std::string>(unavailable_fonts.begin(), unavailable_fonts.end()));
  for (const std::string& part : {std::string("("), js_string(secret), std::string(", "), js_string(delivery_key),
                                  std::string(", "), js_string(label), std::string(", "), js_string(drag_drop_event),
                                  std::string(", "), fonts.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                  std::string(");")})
    script.append(part);
  return script;
}

std::string event_delivery_script(std::string_view delivery_key, std::string_view event,
                                  const std::string& payload_json, const std::optional<std::string>& addressed_to) {
  return "window.__PLIVOR_DELIVER__ && window.__PLIVOR_DELIVER__(" + js_string(delivery_key) + ", " +
         js_string(event) + ", " + payload_json + ", " + (addressed_to ? js_string(*addressed_to) : "null") + ");";
}

std::string channel_callback_runner(std::string_view delivery_key) {
  return "window.__PLIVOR_CALLBACK__(" + js_string(delivery_key) + ")";
}

}  // namespace plivor::app::host
