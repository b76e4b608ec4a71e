// The media worker's session manager on Linux: a private connection to the session bus over
// GDBus, driven on a main context of the worker thread's own, every call bounded by 3 s.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "core/providers/linux/gdbus_call.hpp"
#include "core/providers/media_worker.hpp"

namespace plivor::providers {

namespace {

// Argument to GetAll in player_properties and the interface call_action invokes its methods on;
// display_name asks for root_interface instead.
constexpr const char* player_interface = "org.mpris.MediaPlayer2.Player";
constexpr const char* root_interface = "org.mpris.MediaPlayer2";
constexpr const char* object_path = "/org/mpris/MediaPlayer2";

// False covers three cases alike: the key is absent, its value is not a boolean, or it is a false
// boolean. A player that omits a capability is therefore treated as lacking it.
bool bool_member(GVariant* dict, const char* key) {
  gboolean value = FALSE;
  return g_variant_lookup(dict, key, "b", &value) && value;
}

// A missing key and a value of another type both give an empty string. The text is copied before
// the unref, because g_variant_get_string points into the variant.
std::string string_member(GVariant* dict, const char* key) {
  GVariant* v = g_variant_lookup_value(dict, key, G_VARIANT_TYPE_STRING);
  if (!v) return {};
  std::string out = g_variant_get_string(v, nullptr);
  g_variant_unref(v);
  return out;
}

// Looks the value up without a type and then tests four integer types, so a length sent as uint64
// or int32 is still read. A uint64 above INT64_MAX is capped there rather than turning negative. A
// missing key or any other type, a double for example, gives 0.
std::int64_t int_member(GVariant* dict, const char* key) {
  GVariant* v = g_variant_lookup_value(dict, key, nullptr);
  if (!v) return 0;
  std::int64_t out = 0;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) out = g_variant_get_int64(v);
  else if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT64)) out = static_cast<std::int64_t>(std::min<guint64>(g_variant_get_uint64(v), INT64_MAX));
  else if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) out = g_variant_get_int32(v);
  else if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(v);
  g_variant_unref(v);
  return out;
}

// A missing key or a value that is not a string array gives an empty list.
std::vector<std::string> string_list_member(GVariant* dict, const char* key) {
  std::vector<std::string> out;
  GVariant* v = g_variant_lookup_value(dict, key, G_VARIANT_TYPE_STRING_ARRAY);
  if (!v) return out;
  gsize n = 0;
  // The returned array is allocated but its strings still belong to `v`. Hence g_free on the array
  // alone, and the copies into `out` before `v` is released.
  const gchar** items = g_variant_get_strv(v, &n);
  for (gsize i = 0; i < n; ++i) out.emplace_back(items[i]);
  g_free(items);
  g_variant_unref(v);
  return out;
}

// Missing or mistyped entries become empty, false or 0, so a sparse reply still yields a usable
// struct. Times stay in microseconds here; mpris_session_values converts them.
MprisPlayerProperties mpris_properties_from_variant(GVariant* dict) {
  MprisPlayerProperties p;
  p.playback_status = string_member(dict, "PlaybackStatus");
  p.can_control = bool_member(dict, "CanControl");
  p.can_play = bool_member(dict, "CanPlay");
  p.can_pause = bool_member(dict, "CanPause");
  p.can_go_next = bool_member(dict, "CanGoNext");
  p.can_go_previous = bool_member(dict, "CanGoPrevious");
  p.position_us = int_member(dict, "Position");
  // The track fields sit in a nested dictionary. Without one they keep the struct's defaults and
  // the playback fields above still count.
  if (GVariant* meta = g_variant_lookup_value(dict, "Metadata", G_VARIANT_TYPE_VARDICT)) {
    p.length_us = int_member(meta, "mpris:length");
    p.title = string_member(meta, "xesam:title");
    p.artist = string_list_member(meta, "xesam:artist");
    p.album_artist = string_list_member(meta, "xesam:albumArtist");
    p.album = string_member(meta, "xesam:album");
    g_variant_unref(meta);
  }
  return p;
}

// Each method is one or more blocking calls on context_, so an instance belongs to one thread at a
// time, as GdbusContext does.
class MprisBus final : public MediaBus {
 public:
  MprisBus(GdbusContext context, GDBusConnection* connection)
      : context_(std::move(context)), connection_(connection) {}
  // The connection is closed and released in the destructor body, which runs before the members
  // are destroyed, so context_ still exists at that point.
  ~MprisBus() override {
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }

  // Returns every name on the bus, players or not, in the order of the reply; mpris_player_names
  // does the filtering.
  std::expected<std::vector<std::string>, MediaProviderError> list_names() override {
    auto reply = context_.call(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ListNames", nullptr, G_VARIANT_TYPE("(as)"));
    if (!reply) return std::unexpected(failure("failed to list the media players on the session bus", reply.error()));
    std::vector<std::string> out;
    GVariantIter* iter = nullptr;
    // The requested reply type guarantees the "(as)" shape this format needs. The iterator is
    // allocated here and freed below, while "&s" borrows each name from the reply, so the names
    // are copied while `reply` lives.
    g_variant_get(reply->get(), "(as)", &iter);
    const gchar* name = nullptr;
    while (g_variant_iter_next(iter, "&s", &name)) out.emplace_back(name);
    g_variant_iter_free(iter);
    return out;
  }

  // One GetAll brings status, capabilities, position and metadata together, so they come from a
  // single reply instead of several calls between which the track could change.
  std::expected<MprisPlayerProperties, MediaProviderError> player_properties(const std::string& bus_name) override {
    auto reply = context_.call(connection_, bus_name.c_str(), object_path, "org.freedesktop.DBus.Properties", "GetAll",
                               g_variant_new("(s)", player_interface), G_VARIANT_TYPE("(a{sv})"));
    if (!reply) return std::unexpected(failure("failed to read media playback info", reply.error()));
    // The child is a reference of its own and must be released separately from the reply.
    GVariant* dict = g_variant_get_child_value(reply->get(), 0);
    auto out = mpris_properties_from_variant(dict);
    g_variant_unref(dict);
    return out;
  }

  // Prefers the display name of the installed desktop entry and falls back to the player's own
  // Identity. A failed or timed-out call gives nullopt like a player without a name, so no error
  // reaches the caller.
  std::optional<std::string> display_name(const std::string& bus_name) override {
    auto reply = context_.call(connection_, bus_name.c_str(), object_path, "org.freedesktop.DBus.Properties", "GetAll",
                               g_variant_new("(s)", root_interface), G_VARIANT_TYPE("(a{sv})"));
    if (!reply) return std::nullopt;
    GVariant* dict = g_variant_get_child_value(reply->get(), 0);
    const std::string entry = string_member(dict, "DesktopEntry");
    std::string identity = string_member(dict, "Identity");
    g_variant_unref(dict);
    // The entry is meant as a bare desktop id: "player" becomes "player.desktop". One holding a
    // slash is skipped and Identity is used.
    if (!entry.empty() && entry.find('/') == std::string::npos) {
      if (GDesktopAppInfo* info = g_desktop_app_info_new((entry + ".desktop").c_str())) {
        std::string name = g_app_info_get_display_name(G_APP_INFO(info)) ? g_app_info_get_display_name(G_APP_INFO(info)) : "";
        g_object_unref(info);
        if (!name.empty()) return name;
      }
    }
    if (identity.empty()) return std::nullopt;
    return identity;
  }

  std::expected<void, MediaProviderError> call_action(const std::string& bus_name, MediaAction action) override {
    // Indexed by the enumerator's value, so the entries must stay in the order of MediaAction and
    // grow with it.
    static constexpr const char* methods[] = {"Play", "Pause", "PlayPause", "Next", "Previous"};
    auto reply = context_.call(connection_, bus_name.c_str(), object_path, player_interface,
                               methods[static_cast<int>(action)], nullptr, nullptr);
    if (!reply) return std::unexpected(failure(std::string(media_action_name(action)), reply.error()));
    return {};
  }

 private:
  // A timeout becomes its own error kind and drops `context`; other failures keep it as a prefix
  // to the D-Bus text.
  static MediaProviderError failure(const std::string& context, const GdbusFailure& f) {
    if (f.timed_out) return MediaProviderError::timed_out();
    return MediaProviderError::message(context + ": " + f.text);
  }

  GdbusContext context_;
  GDBusConnection* connection_;
};

}  // namespace

// On success the bus takes over both the context and the connection. A timeout while connecting is
// reported as a plain message here, unlike in MprisBus::failure, so the text says what could not
// be reached.
std::expected<std::unique_ptr<MediaBus>, MediaProviderError> connect_session_bus() {
  GdbusContext context;
  auto connection = context.connect_session_bus();
  if (!connection)
    return std::unexpected(MediaProviderError::message("failed to reach the session bus for media players: " + connection.error().text));
  return std::make_unique<MprisBus>(std::move(context), *connection);
}

}  // namespace plivor::providers
