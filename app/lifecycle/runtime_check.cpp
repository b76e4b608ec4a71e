/*
 * Gates the start on the web engine's version: the queried text is parsed into four numbers and
 * compared with an optional minimum, and a failure is logged, shown in a translated box and
 * returned as an error. The query and the box come in as callables, so the check itself touches
 * neither WebKit nor GTK.
 */
#include "app/lifecycle/runtime_check.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <charconv>

#include <fmt/format.h>

#include "core/i18n/locale.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::lifecycle {

std::optional<FourPartVersion> parse_four_part_version(std::string_view text) {
  FourPartVersion out{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // from_chars takes no plus sign, so one is dropped here: "+2" reads as 2, "++2" fails.
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Parsing stops at the first non-digit without an error, so "1a" is caught only by the end
    // pointer.
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    if (count == out.size()) return std::nullopt;  // a fifth part
    out[count++] = value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count != out.size()) return std::nullopt;
  return out;
}

std::expected<std::string, std::string> query_webkit_version() {
  // The library reports three numbers; the fixed fourth lets the text pass the four-part parser.
  return fmt::format("{}.{}.{}.0", webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version());
}

void show_gtk_error_box(const std::string& text) {
  if (!gtk_init_check(nullptr, nullptr)) return;  // no display: the log line and the error remain
  // Passed through "%s" so that a percent sign in the text is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "plivor");
  gtk_dialog_run(GTK_DIALOG(dialog));
  // The dialog's own loop has ended, so the events left by its removal are handled right after
  // this.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

std::expected<void, std::string> ensure_web_runtime(const std::filesystem::path& data_dir, std::string_view language,
                                                    std::optional<std::string_view> minimum,
                                                    const RuntimeVersionQuery& query, const ErrorBox& box) {
  const auto installed = query();
  bool passed = false;
  if (installed) {
    if (const auto version = parse_four_part_version(*installed)) {
      // Without a minimum, a version that parses is enough; a minimum that does not parse leaves
      // passed false.
      if (!minimum) {
        passed = true;
      } else if (const auto least = parse_four_part_version(*minimum)) {
        passed = *version >= *least;  // array order: the first number decides first
      }
    }
  }
  if (passed) return {};
  const std::string version_text = installed ? fmt::format("Ok(\"{}\")", *installed) : fmt::format("Err({})", installed.error());
  if (minimum) {
    logging::error(runtime_check_target, "WebKitGTK is missing or too old; install or update WebKitGTK 4.1 (libwebkit2gtk-4.1) and restart plivor",
                   {{"version", version_text}, {"minimum", *minimum}});
  } else {
    logging::error(runtime_check_target, "WebKitGTK is missing or too old; install or update WebKitGTK 4.1 (libwebkit2gtk-4.1) and restart plivor",
                   {{"version", version_text}});
  }
  const auto catalog = i18n::load_locale(data_dir, language);
  const auto text = catalog.find("startup.webview2Required");
  // Without the translated text no box is shown, yet the error is still returned.
  if (text == catalog.end()) return std::unexpected(std::string("missing WebKitGTK startup translations"));
  box(text->second);
  return std::unexpected(std::string("WebKitGTK is missing or too old; install or update WebKitGTK 4.1 (libwebkit2gtk-4.1) and restart plivor"));
}

}  // namespace plivor::app::lifecycle
