/*
 * Formats an event as its name followed by compact JSON and passes the line to `print_line`; one
 * template serves both JSON types, so they print alike.
 */
#include "tools/plivor-dev/event_printer.hpp"

#include <string>

#include "tools/plivor-dev/plugin_session.hpp"

namespace plivor::dev {

namespace {
template <class J>
void print(std::string_view name, const J& payload) {
  // Indent -1 keeps the payload on one line, and `replace` substitutes invalid UTF-8 where dump
  // would otherwise throw.
  print_line("event " + std::string(name) + " " + payload.dump(-1, ' ', false, J::error_handler_t::replace));
}
}  // namespace

void print_event(std::string_view name, const nlohmann::json& payload) { print(name, payload); }
void print_event(std::string_view name, const nlohmann::ordered_json& payload) { print(name, payload); }
void print_window_event(std::string_view label, std::string_view name, const nlohmann::ordered_json& payload) {
  print_line("event-to " + std::string(label) + " " + std::string(name) + " " +
             payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace plivor::dev
