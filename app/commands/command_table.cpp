/*
 * Holds one constant row for each callable command and finds a row by exact name. The row builders
 * fill the table; from it make_index derives, at compile time, a list of rows grouped by name
 * length, with a four-byte key for each. find_command goes from the length to a run of that list,
 * from the key to a candidate, and compares the bytes last. Static assertions stop the build when
 * names are out of order, repeated or too long. The data is constant, so lookups from several
 * threads need no lock.
 */
#include "app/commands/command_table.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace plivor::app::commands {

namespace {

constexpr RunMode S = RunMode::sync;
constexpr RunMode A = RunMode::async;
constexpr RunMode H = RunMode::here;

// Each builder fills key, type and optional in that order; the _opt ones differ only in passing
// true for optional.
constexpr ArgSpec str(std::string_view k) { return {k, ArgType::string, false}; }
constexpr ArgSpec str_opt(std::string_view k) { return {k, ArgType::string, true}; }
constexpr ArgSpec boolean(std::string_view k) { return {k, ArgType::boolean, false}; }
constexpr ArgSpec bool_opt(std::string_view k) { return {k, ArgType::boolean, true}; }
constexpr ArgSpec integer(std::string_view k) { return {k, ArgType::integer, false}; }
constexpr ArgSpec int_opt(std::string_view k) { return {k, ArgType::integer, true}; }
constexpr ArgSpec number(std::string_view k) { return {k, ArgType::number, false}; }
constexpr ArgSpec array(std::string_view k) { return {k, ArgType::array, false}; }
constexpr ArgSpec array_opt(std::string_view k) { return {k, ArgType::array, true}; }
constexpr ArgSpec object(std::string_view k) { return {k, ArgType::object, false}; }
constexpr ArgSpec any(std::string_view k) { return {k, ArgType::any, false}; }
constexpr ArgSpec any_opt(std::string_view k) { return {k, ArgType::any, true}; }

// Copies the arguments into the row's fixed slots. For the table this is evaluated at compile
// time, so a seventh argument, one past max_args, indexes outside arg_slots and does not compile.
// The row keeps views of the strings, so they must be literals or live as long.
constexpr CommandRow row(std::string_view name, RunMode run, std::string_view window, int sub,
                         std::initializer_list<ArgSpec> args = {}) {
  CommandRow r{name, run, window, sub, {}, 0};
  for (const ArgSpec& a : args) r.arg_slots[r.arg_count++] = a;
  return r;
}

// Exactly command_count rows, in byte order of the name. An extra row does not compile, and a
// missing one leaves an empty name at the end, which fails the build too. The run mode decides
// which bind function of the Dispatcher takes the body: bind_async for A rows, bind_sync for S and
// H rows. Bodies decode their arguments by these keys, as update_config does with "path", so a key
// has to change in both places.
constexpr std::array<CommandRow, command_count> table{{
    row("bar_reply", S, "", 7, {any("reply")}),
    row("check_update", A, "", 9),
    row("choose_settings_file", A, "caller", 9, {any("purpose"), str_opt("suggested")}),
    row("close_context_menu", A, "", 8, {int_opt("generation")}),
    row("close_flyout", A, "", 8, {int_opt("generation")}),
    row("close_settings", S, "", 9),
    row("close_surface", S, "caller", 8),
    row("close_tooltip", A, "", 8, {int_opt("generation")}),
    row("delete_theme", A, "", 12, {str("name")}),
    row("ensure_google_font", A, "", 11, {str("id")}),
    row("export_theme", A, "", 12, {str("name"), str_opt("directory")}),
    row("finalize_overlay_clear", S, "overlay", 8),
    row("focus_bar", S, "caller", 9),
    row("font_list", A, "", 11, {str_opt("query"), str_opt("source"), bool_opt("monospaced"), int_opt("limit")}),
    row("get_app_icon", A, "", 16, {str_opt("desktopId"), str_opt("path")}),
    row("get_audio_settings", S, "", 9),
    row("get_autostart_status", A, "", 5),
    row("get_managed_popups", S, "", 10),
    row("get_monitor_state", S, "", 8),
    row("get_plugin_ui", S, "caller", 10),
    row("get_plugins", H, "", 9),
    row("get_reservation_status", H, "", 9),
    row("get_runtime_status", S, "", 9),
    row("get_shortcuts", A, "", 16),
    row("get_surface_context", S, "caller", 8),
    row("get_system_settings", S, "", 9),
    row("get_theme_export_dir", S, "", 12),
    row("get_ui_state", H, "", 9),
    row("import_theme", A, "", 12, {str("path"), boolean("overwrite")}),
    row("inspect_plugin_zip", A, "", 15, {str("path")}),
    row("install_plugin_zip", A, "", 15, {str("path"), str("archiveSha256"), str_opt("previousDigest")}),
    row("install_update", A, "", 9, {str("expectedVersion")}),
    row("launch_shortcut", A, "", 16, {str("id")}),
    row("legal_accept", S, "", 9),
    row("legal_decline", S, "", 9),
    row("legal_status", S, "", 9),
    row("list_apps", A, "", 16, {str_opt("query")}),
    row("list_plugins", S, "", 9),
    row("list_themes", S, "", 9),
    row("measure_context_menu", A, "", 8, {any("measure")}),
    row("measure_flyout", A, "", 8, {any("measure")}),
    row("measure_tooltip", A, "", 8, {any("measure")}),
    row("move_flyout", A, "bar", 8, {str("tileId"), any("trigger")}),
    row("open_context_menu", A, "bar,overlay", 8, {any("items"), any("anchor"), boolean("keepFlyout")}),
    row("open_flyout", A, "bar,overlay", 8, {str("tileId"), str("mode"), any("trigger")}),
    row("open_settings", A, "", 8, {str_opt("group")}),
    row("open_tooltip", A, "bar,overlay", 8, {str("text"), any("trigger")}),
    row("open_url", A, "", 9, {str("url")}),
    row("pin_flyout", A, "", 8, {integer("generation"), boolean("replaceContent")}),
    row("pin_shortcut", A, "", 16,
        {str_opt("desktopId"), str_opt("path"), str_opt("url"), str_opt("label"), int_opt("index"), bool_opt("separator")}),
    row("pin_special_shortcut", S, "", 16, {str("special")}),
    row("plugin_action", A, "", 9,
        {str("pluginId"), str("tileId"), str("action"), any_opt("value"), int_opt("popupInstanceId")}),
    row("popup_event_report", A, "notifications", 10, {integer("instanceId"), str("state")}),
    row("remove_plugin", A, "", 15, {str("pluginId")}),
    row("request_reservation_access", H, "", 9),
    row("retry_provisioning", S, "", 9),
    row("save_custom_theme", A, "", 12, {str("name"), boolean("overwrite")}),
    row("save_theme_copy", A, "", 12, {str("name"), boolean("overwrite"), str("path")}),
    row("set_autostart", A, "", 5, {boolean("enabled")}),
    row("set_bar_geometry", A, "caller", 8, {str("position"), any("rect"), any("extent"), any("surface")}),
    row("set_bar_revealed", S, "bar", 8, {boolean("revealed"), integer("durationMs"), integer("visibleHeight")}),
    row("set_input_shape", S, "caller", 8, {array("rects"), array_opt("painted"), str_opt("fill"), any_opt("mark"), str_opt("markColor")}),
    row("set_notification_measure", A, "", 8, {any("measure")}),
    row("set_overlay_pointer", S, "", 8, {boolean("inside")}),
    row("show_notice", A, "", 8, {str("key"), int_opt("ttlMs")}),
    row("stage_notification_update", A, "notifications", 8),
    row("store_detail", A, "", 15, {str("kind"), str("id")}),
    row("store_install_plugin", A, "", 15, {str("id"), str("expectedVersion"), boolean("confirmModified")}),
    row("store_install_theme", A, "", 15, {str("name"), str("expectedVersion")}),
    row("store_overview", A, "", 15),
    row("store_refresh", A, "", 15),
    row("store_theme_preview", A, "", 15, {str("name"), str("expectedCommit")}),
    row("surface_ready", S, "caller", 8, {number("devicePixelRatio")}),
    row("take_plugin_ui", H, "caller", 9),
    row("theme_file_document", A, "", 12, {str("name")}),
    row("toggle_settings", A, "", 8),
    row("ui_log", H, "", 9, {str("level"), str("message"), any_opt("fields"), str_opt("pluginId")}),
    row("unpin_shortcut", S, "", 16, {str("id")}),
    row("update_config", S, "", 12, {str("path"), any("value")}),
    row("write_theme_copy", A, "", 12, {str("path"), str("document")}),
}};

// The length of request_reservation_access, the longest name. A longer name needs a larger value
// here, because make_index looks at no length beyond it.
constexpr std::size_t max_name = 26;

// Four bytes of a name that tell most names of one length apart: a cheap test before memcmp.
constexpr std::uint32_t probe_key(std::string_view n) {
  // Needs at least two bytes: with one, len - 2 would wrap round.
  const std::size_t len = n.size();
  // The casts to unsigned char keep a byte above 127 from spreading its sign into the other bytes.
  // For "ui_log" the bytes taken are u, l, o and g (positions 0, 3, 4 and 5), lowest first, which
  // gives 0x676F6C75.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(n[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(n[len / 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(n[len - 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(n[len - 1])) << 24;
}

// Rows ordered by name length, their probe keys, and where each length's run starts.
struct LengthIndex {
  std::array<std::uint8_t, command_count> rows{};
  std::array<std::uint32_t, command_count> keys{};
  // One entry more than the lengths 0 to 26 need, so that start[len + 1] is valid for the longest
  // name too and ends its run.
  std::array<std::uint8_t, max_name + 2> start{};
};

// Goes through the table once for each length, so rows of one length lie together and in table
// order. ui_log is the only name of 6 bytes and open_url the only one of 8: start[6] is 0,
// start[7] and start[8] are both 1, which makes length 7 an empty run, and start[9] is 2.
constexpr LengthIndex make_index() {
  LengthIndex index;
  std::size_t n = 0;
  for (std::size_t len = 0; len <= max_name; ++len) {
    index.start[len] = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < table.size(); ++i)
      if (table[i].name.size() == len) {
        // Key and row number go to the same position, so n moves on only after both are stored.
        index.keys[n] = probe_key(table[i].name);
        index.rows[n++] = static_cast<std::uint8_t>(i);
      }
  }
  // Ends the run of the longest names and holds the total that the assertion below checks.
  index.start[max_name + 1] = static_cast<std::uint8_t>(n);
  return index;
}

constexpr LengthIndex index = make_index();
// A name longer than max_name enters no run, so the total falls short of command_count and the
// build stops.
static_assert(index.start[max_name + 1] == command_count, "every name is 1 to 26 bytes");

// The strict comparison also refuses equal neighbours. Order is by byte, and an underscore comes
// before the small letters: get_plugin_ui stands before get_plugins. find_command does not rely on
// this order, but callers of command_table() are promised it.
constexpr bool sorted_by_name() {
  for (std::size_t i = 1; i < table.size(); ++i)
    if (!(table[i - 1].name < table[i].name)) return false;
  return true;
}
static_assert(sorted_by_name(), "the table is in name order, without repeats");

}  // namespace

// The view is of static data and stays valid for the whole run of the program.
std::span<const CommandRow> command_table() { return table; }

const CommandRow* find_command(std::string_view name) noexcept {
  const std::size_t len = name.size();
  // The length bound comes first because it keeps both reads of start in range. The empty-run test
  // then also turns away names of 0 or 1 bytes, which probe_key cannot take.
  if (len > max_name || index.start[len] == index.start[len + 1]) return nullptr;
  const std::uint32_t key = probe_key(name);
  for (std::size_t i = index.start[len]; i < index.start[len + 1]; ++i) {
    if (index.keys[i] != key) continue;
    const CommandRow& r = table[index.rows[i]];
    // Different names can share a key: inspect_plugin_zip and install_plugin_zip both have 18
    // bytes and give i, l, i, p. So the bytes decide, and the search goes on after a mismatch.
    // Comparing len bytes is right because the whole run has that length.
    if (std::memcmp(r.name.data(), name.data(), len) == 0) return &r;
  }
  return nullptr;
}

std::string_view run_mode_name(RunMode mode) {
  switch (mode) {
    case RunMode::sync: return "sync";
    case RunMode::async: return "async";
    case RunMode::here: return "here";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "sync";
}

}  // namespace plivor::app::commands
