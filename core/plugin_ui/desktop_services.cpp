/*
 * Answers plugin requests for popups and sound. Requests enter through the sending end of a queue;
 * one coroutine takes them out, hands audio methods to the audio service and handles popup methods
 * on a list that is reached only through with_popups, under a mutex. Removing a popup is followed,
 * once the lock is released, by an event to its plugin session and then an announcement to the
 * surfaces, which report back what became of a popup. The same coroutine periodically removes
 * popups of ended sessions, or all of them when popups are switched off.
 */
#include "core/plugin_ui/desktop_services.hpp"

#include <algorithm>
#include <deque>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/json/record.hpp"
#include "core/logging/log.hpp"

namespace plivor::plugin_ui {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The sending end of the queue. Its destructor closes the queue, so dropping the last reference to
// the sender is what ends DesktopServices::run.
class RequestSender final : public plugins::DesktopServices {
 public:
  explicit RequestSender(std::shared_ptr<DesktopRequestQueue> queue) : queue_(std::move(queue)) {}
  ~RequestSender() override { queue_->close(); }
  // try_send does not wait for room: a request the queue does not take gives false, and the caller
  // has to deal with it.
  bool offer(plugins::DesktopServiceRequest request) override { return queue_->try_send(std::move(request)).has_value(); }

 private:
  std::shared_ptr<DesktopRequestQueue> queue_;
};

enum class SoundRoot { plugin, data };

struct SoundSource {
  SoundRoot root = SoundRoot::plugin;
  std::string path;
};

struct PopupShow {
  std::string tile_id;
  std::string popup_id;
  std::string html;
  std::optional<std::uint32_t> ttl_ms;
  std::optional<SoundSource> sound;
};

struct PopupId {
  std::string tile_id;
  std::string popup_id;
};

}  // namespace
}  // namespace plivor::plugin_ui

namespace plivor::json {
// These specializations sit between the two halves of the plugin_ui code because they have to be
// declared before decode_params instantiates the decoder for the types.
template <>
struct EnumNames<plugin_ui::SoundRoot> {
  static constexpr std::array<std::pair<plugin_ui::SoundRoot, std::string_view>, 2> values{
      {{plugin_ui::SoundRoot::plugin, "plugin"}, {plugin_ui::SoundRoot::data, "data"}}};
};
template <>
struct RecordOf<plugin_ui::SoundSource> {
  static const Record<plugin_ui::SoundSource>& record() {
    static const Record<plugin_ui::SoundSource> r = Record<plugin_ui::SoundSource>("AudioSource")
                                                        .required("root", &plugin_ui::SoundSource::root)
                                                        .required("path", &plugin_ui::SoundSource::path)
                                                        .deny_unknown();
    return r;
  }
};
template <>
struct RecordOf<plugin_ui::PopupShow> {
  // The names stand in the same order as the key list that show passes to decode_params; a new
  // field has to be added in both places.
  static const Record<plugin_ui::PopupShow>& record() {
    static const Record<plugin_ui::PopupShow> r = Record<plugin_ui::PopupShow>("PopupShow")
                                                      .required("tileId", &plugin_ui::PopupShow::tile_id)
                                                      .required("popupId", &plugin_ui::PopupShow::popup_id)
                                                      .required("html", &plugin_ui::PopupShow::html)
                                                      .optional("ttlMs", &plugin_ui::PopupShow::ttl_ms)
                                                      .optional("sound", &plugin_ui::PopupShow::sound)
                                                      .deny_unknown();
    return r;
  }
};
template <>
struct RecordOf<plugin_ui::PopupId> {
  static const Record<plugin_ui::PopupId>& record() {
    static const Record<plugin_ui::PopupId> r = Record<plugin_ui::PopupId>("PopupId")
                                                    .required("tileId", &plugin_ui::PopupId::tile_id)
                                                    .required("popupId", &plugin_ui::PopupId::popup_id)
                                                    .deny_unknown();
    return r;
  }
};
}  // namespace plivor::json

namespace plivor::plugin_ui {

namespace {

constexpr std::string_view unknown_method_text = "unknown popup method; use ui.popup.show or ui.popup.dismiss";

// Params as an object, or the same values as an array in declaration order.
template <class T>
std::expected<T, std::string> decode_params(const json& params, std::string_view name,
                                            std::initializer_list<std::string_view> keys) {
  // Whatever is not an array goes straight to the record decoder, which also words the error for a
  // value that is not an object.
  if (!params.is_array()) {
    auto decoded = plivor::json::from_value<T>(params);
    if (!decoded) return std::unexpected(decoded.error().message());
    return std::move(*decoded);
  }
  // The array form needs a value for every key, optional ones included. Three values for PopupShow
  // give "invalid length 3, expected struct PopupShow with 5 elements", while an object may leave
  // out ttlMs and sound.
  if (params.size() != keys.size())
    return std::unexpected("invalid length " + std::to_string(params.size()) + ", expected struct " + std::string(name) +
                           " with " + std::to_string(keys.size()) + " elements");
  json object = json::object();
  std::size_t i = 0;
  // Pairs keys and values by position: ["t1", "p1"] with the keys of PopupId becomes {"tileId":
  // "t1", "popupId": "p1"}, so both forms meet the same record checks.
  for (auto key : keys) object[std::string(key)] = params[i++];
  auto decoded = plivor::json::from_value<T>(object);
  if (!decoded) return std::unexpected(decoded.error().message());
  return std::move(*decoded);
}

// Gives the same words as the EnumNames table above, because the stored sound is later sent on as
// the source of audio.play; the two have to stay in step.
std::string_view root_name(SoundRoot root) { return root == SoundRoot::plugin ? "plugin" : "data"; }

}  // namespace

// The stored popups, oldest first. New entries go to the back and an update stays in its place, so
// the front is the entry that has been stored longest. It has no lock of its own and relies on
// with_popups.
struct DesktopServices::PopupList {
  std::deque<PopupEntry> entries;
  std::uint64_t next_instance_id = 0;

  // Session, tile and popup id form the key together, so equal ids in two sessions are two
  // separate popups.
  std::optional<std::size_t> find(std::uint64_t session, std::string_view tile, std::string_view popup) const {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& p = entries[i].popup;
      if (p.generation == session && p.tile_id == tile && p.popup_id == popup) return i;
    }
    return std::nullopt;
  }
  std::optional<std::size_t> find_instance(std::uint64_t instance) const {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].popup.instance_id == instance) return i;
    return std::nullopt;
  }
  // Moves the entry out before erasing its slot, so the caller can still send events with its
  // context. The index has to be below the size; the order of the other entries is kept.
  PopupEntry remove(std::size_t at) {
    PopupEntry out = std::move(entries[at]);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
  }
};

DesktopRequestEnds make_desktop_request_queue(std::size_t capacity) {
  auto queue = std::make_shared<DesktopRequestQueue>(capacity);
  // Both ends share ownership of the queue, so it stays alive for a receiver still waiting after
  // the sender is gone.
  return {std::make_shared<RequestSender>(queue), queue};
}

// The keys are always present; an unset ttlMs or sound is written as null rather than left out.
ordered_json ManagedPopup::to_json() const {
  ordered_json out = ordered_json::object();
  out["instanceId"] = instance_id;
  out["generation"] = generation;
  out["pluginId"] = plugin_id;
  out["tileId"] = tile_id;
  out["popupId"] = popup_id;
  out["html"] = html;
  out["ttlMs"] = ttl_ms ? ordered_json(*ttl_ms) : ordered_json();
  out["sound"] = sound ? plivor::json::to_ordered(*sound) : ordered_json();
  return out;
}

std::optional<std::string> popup_id_error(const std::vector<std::string>& declared, std::string_view tile_id,
                                          std::string_view popup_id) {
  const bool tile_ok = std::find(declared.begin(), declared.end(), tile_id) != declared.end();
  // The size is counted in bytes, and the permitted characters are all ASCII: 128 of them pass,
  // 129 or none do not. The ranges are spelled out, so the locale has no influence.
  const bool id_ok = !popup_id.empty() && popup_id.size() <= 128 && std::all_of(popup_id.begin(), popup_id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '-';
  });
  if (tile_ok && id_ok) return std::nullopt;
  return std::string(
      "popup needs a declared tileId and a 1\u2013128 character popupId using letters, digits, '.', '_' or '-'");
}

// The notifier is built from setup_.executor, as the parameter has been moved from by then. That
// needs setup_ to be declared before notifier_ in the class.
DesktopServices::DesktopServices(Setup setup)
    : setup_(std::move(setup)), notifier_(std::make_shared<SessionNotifier>(setup_.executor)),
      popups_(std::make_unique<PopupList>()) {}

// Defined here because the unique_ptr to PopupList can only be destroyed where that type is
// complete.
DesktopServices::~DesktopServices() = default;

// The one way to the popup list. The function runs under the lock and is not a coroutine, so the
// lock is never held across a co_await. It should return copies or moved-out entries, since a
// pointer into the list would be used after the lock is gone.
template <class F>
auto DesktopServices::with_popups(F&& f) -> std::expected<decltype(f(std::declval<PopupList&>())), std::string> {
  std::lock_guard lock(mutex_);
  // Once set, the flag turns every later call into an error instead of showing a half-changed
  // list; nothing here clears it again.
  if (poisoned_) return std::unexpected(std::string(popup_state_unavailable));
  try {
    if constexpr (std::is_void_v<decltype(f(*popups_))>) {
      f(*popups_);
      return {};
    } else {
      return f(*popups_);
    }
  } catch (...) {
    // A change cut short leaves the list in a state nobody should read.
    poisoned_ = true;
    // The first failure still reaches the caller as an exception. Within run's request handling it
    // becomes the text of the reply, and later popup calls get popup_state_unavailable.
    throw;
  }
}

audio::AudioCallContext DesktopServices::audio_context(const PluginCallContext& context) {
  return {context.plugin_id, context.plugin_dir, context.data_dir, context.session_id, context.client, context.stopped};
}

void DesktopServices::poison_for_test() {
  std::lock_guard lock(mutex_);
  poisoned_ = true;
}

// The event goes to the session in the entry's own context, which need not be the session whose
// request caused it, as with an eviction.
void DesktopServices::send_popup_event(const PopupEntry& entry, std::string_view state, std::string_view reason) {
  ordered_json params = ordered_json::object();
  params["instanceId"] = entry.popup.instance_id;
  params["popupId"] = entry.popup.popup_id;
  params["tileId"] = entry.popup.tile_id;
  params["state"] = state;
  params["reason"] = reason;
  notifier_->send(entry.context, "ui.popup.event", std::move(params));
}

// The event carries a null payload, so it says only that something changed; managed_popups
// supplies the current list.
std::expected<void, std::string> DesktopServices::emit_managed_popups_changed() {
  if (auto emitted = setup_.surfaces->emit("managed-popups-changed", json()); !emitted)
    return std::unexpected(std::string(popups_not_announced) + ": " + emitted.error());
  return {};
}

asio::awaitable<void> DesktopServices::run(std::shared_ptr<DesktopRequestQueue> requests) {
  // Keeps the service alive for as long as the coroutine runs. The object must already be owned by
  // a shared_ptr, or shared_from_this throws.
  auto self = shared_from_this();
  auto next_tick = setup_.clock->now();
  bool watching = false;
  for (;;) {
    // The clean-up keeps its period while popups are stored; with none it has nothing to remove,
    // so the task sleeps until the next request (only a request adds a popup). The first tick
    // comes one period after a popup is stored.
    const bool stored = with_popups([](PopupList& list) { return !list.entries.empty(); }).value_or(true);
    // Only the change from no popups to some sets a new tick. Resetting it on each pass would let
    // a steady flow of requests put off the clean-up forever.
    if (stored && !watching) next_tick = setup_.clock->now() + cleanup_interval;
    watching = stored;
    std::expected<plugins::DesktopServiceRequest, runtime::QueueError> request = std::unexpected(runtime::QueueError::Closed);
    if (watching) {
      // The first of the two to finish cancels the other. Index 0 is a request, index 1 the
      // clean-up tick.
      auto raced = co_await (requests->recv() || setup_.clock->sleep_until_unless_cancelled(next_tick));
      if (raced.index() == 1) {
        clean_up();
        // Keeps the rhythm after a small delay and skips missed ticks after a long one. With a
        // period of 10 and a tick due at 100, a clean-up ending at 103 gives 110, and one ending
        // at 125 gives 125, not a backlog.
        next_tick = std::max(next_tick + cleanup_interval, setup_.clock->now());
        continue;
      }
      request = std::move(std::get<0>(raced));
    } else {
      request = co_await requests->recv();
    }
    if (!request) co_return;  // every sending end is gone
    // A host that stopped waiting, or a session that ended, gets no answer.
    if (!request->reply.receiver_alive() || request->stopped.is_cancelled()) continue;
    DesktopReply reply = std::unexpected(std::string("desktop service failed"));
    try {
      // Requests are handled one at a time, so the next request and the clean-up wait until this
      // one is answered. An exception becomes an error reply, and the loop goes on with the next
      // request.
      reply = co_await handle_request(*request);
    } catch (const std::exception& e) {
      reply = std::unexpected(std::string(e.what()));
    }
    (void)request->reply.send(std::move(reply));
  }
}

void DesktopServices::clean_up() {
  // Without a popups_enabled callback popups count as enabled. The callback is asked before the
  // lock is taken.
  const bool enabled = !setup_.popups_enabled || setup_.popups_enabled();
  auto removed = with_popups([&](PopupList& list) {
    std::vector<PopupEntry> out;
    // remove shifts the next entry into position i, so i advances only when an entry stays. With A
    // and B to remove from A, B, C, i is 0 for all three and ends at 1, the new size.
    for (std::size_t i = 0; i < list.entries.size();) {
      if (!enabled || list.entries[i].context.stopped.is_cancelled()) out.push_back(list.remove(i));
      else ++i;
    }
    return out;
  });
  if (!removed) {
    logging::error(desktop_target, "could not clean up plugin notifications", {{"error", removed.error()}});
    return;
  }
  // Nothing removed means nothing changed, so a quiet tick sends no announcement.
  if (removed->empty()) return;
  for (const auto& entry : *removed) send_popup_event(entry, "suppressed", "disabled");
  if (auto emitted = emit_managed_popups_changed(); !emitted)
    logging::error(desktop_target, "could not clean up plugin notifications", {{"error", emitted.error()}});
}

asio::awaitable<DesktopReply> DesktopServices::handle_request(const plugins::DesktopServiceRequest& request) {
  const std::string& method = request.method;
  if (method.size() < 6) co_return std::unexpected(std::string(unknown_method_text));
  if (method.starts_with("audio.")) {
    if (!setup_.audio) co_return std::unexpected(std::string(audio::audio_stopped_text));
    co_return co_await setup_.audio->request(audio::audio_call_context(request), method, request.params, false);
  }
  if (method == "ui.popup.dismiss") co_return co_await dismiss(request);
  if (method == "ui.popup.show") co_return co_await show(request);
  co_return std::unexpected(std::string(unknown_method_text));
}

// Checks parameters, ids and size first, then the switch, then the window, and only then changes
// the list, so a request refused on the way leaves the stored popups as they were.
asio::awaitable<DesktopReply> DesktopServices::show(const plugins::DesktopServiceRequest& request) {
  auto params = decode_params<PopupShow>(request.params, "PopupShow", {"tileId", "popupId", "html", "ttlMs", "sound"});
  if (!params) co_return std::unexpected(params.error());
  if (auto refused = popup_id_error(request.tile_ids, params->tile_id, params->popup_id))
    co_return std::unexpected(std::move(*refused));
  if (params->html.size() > popup_html_limit)
    co_return std::unexpected(std::string("popup HTML exceeds 512 KiB; shorten the content"));
  const PluginCallContext context = PluginCallContext::of(request);
  // With popups switched off the plugin gets a successful answer with state "suppressed" and an
  // event without an instanceId, because no popup was stored.
  if (setup_.popups_enabled && !setup_.popups_enabled()) {
    ordered_json event = ordered_json::object();
    event["popupId"] = params->popup_id;
    event["tileId"] = params->tile_id;
    event["state"] = "suppressed";
    notifier_->send(context, "ui.popup.event", std::move(event));
    co_return json{{"state", "suppressed"}};
  }
  // The coroutine may suspend here, so the session can end or popups be switched off before the
  // entry is stored. clean_up removes such an entry at a later tick.
  if (auto window = co_await setup_.surfaces->ensure_notifications(); !window) co_return std::unexpected(window.error());

  std::optional<json> sound;
  if (params->sound) sound = json{{"root", root_name(params->sound->root)}, {"path", params->sound->path}};
  auto stored = with_popups([&](PopupList& list) {
    std::optional<PopupEntry> evicted;
    // The same key updates the popup in place. It keeps its instance id, position and shown flag,
    // so a popup already shown gets no second "shown" event and does not play its sound again.
    if (auto at = list.find(context.session_id, params->tile_id, params->popup_id)) {
      auto& popup = list.entries[*at].popup;
      popup.tile_id = params->tile_id;
      popup.popup_id = params->popup_id;
      popup.html = params->html;
      popup.ttl_ms = params->ttl_ms;
      popup.sound = sound;
      return std::pair{popup.instance_id, std::move(evicted)};
    }
    if (list.entries.size() >= managed_popup_limit) {
      // Not yet shown goes first: it has cost the user nothing.
      auto victim = std::find_if(list.entries.begin(), list.entries.end(), [](const PopupEntry& e) { return !e.shown; });
      // Picks the oldest entry not yet shown, or the oldest of all when every one has been shown.
      // With shown flags yes, no, no that is index 1; with yes, yes, yes it is index 0.
      const std::size_t at = victim == list.entries.end() ? 0 : static_cast<std::size_t>(victim - list.entries.begin());
      evicted = list.remove(at);
    }
    // Ids start at 1 and are not given out again after a removal, so a late report about a removed
    // popup cannot hit a newer one.
    const std::uint64_t id = ++list.next_instance_id;
    list.entries.push_back(PopupEntry{
        ManagedPopup{id, context.session_id, context.plugin_id, params->tile_id, params->popup_id, params->html,
                     params->ttl_ms, sound},
        context, false});
    return std::pair{id, std::move(evicted)};
  });
  if (!stored) co_return std::unexpected(stored.error());
  auto& [instance_id, evicted] = *stored;
  if (evicted) send_popup_event(*evicted, "dropped", "queueFull");
  // The popup is stored and live whatever the announcement does.
  if (auto emitted = emit_managed_popups_changed(); !emitted)
    logging::warn(desktop_target, "could not announce updated popups", {{"error", emitted.error()}});
  co_return json{{"instanceId", instance_id}, {"state", "accepted"}};
}

asio::awaitable<DesktopReply> DesktopServices::dismiss(const plugins::DesktopServiceRequest& request) {
  auto params = decode_params<PopupId>(request.params, "PopupId", {"tileId", "popupId"});
  if (!params) co_return std::unexpected(params.error());
  if (auto refused = popup_id_error(request.tile_ids, params->tile_id, params->popup_id))
    co_return std::unexpected(std::move(*refused));
  // The result has two layers: the outer error means the list is unavailable, an empty optional
  // inside means that no entry matched.
  auto removed = with_popups([&](PopupList& list) -> std::optional<PopupEntry> {
    if (auto at = list.find(request.generation, params->tile_id, params->popup_id)) return list.remove(*at);
    return std::nullopt;
  });
  if (!removed) co_return std::unexpected(removed.error());
  if (*removed) {
    send_popup_event(**removed, "dismissed", "plugin");
    // A plugin hears the service's own message, without its causes.
    if (auto emitted = emit_managed_popups_changed(); !emitted) co_return std::unexpected(std::string(popups_not_announced));
  }
  // Also the answer when no entry matched, in which case neither an event nor an announcement was
  // sent.
  co_return json{{"state", "dismissed"}};
}

// Leaves out popups of ended sessions that clean_up has not removed yet, so a surface does not get
// them in the meantime.
std::expected<ordered_json, std::string> DesktopServices::managed_popups() {
  return with_popups([](PopupList& list) {
    ordered_json out = ordered_json::array();
    for (const auto& entry : list.entries)
      if (!entry.context.stopped.is_cancelled()) out.push_back(entry.popup.to_json());
    return out;
  });
}

// The coroutine body reads its string_view arguments only once it is awaited, so the caller's
// strings have to live until it has finished.
asio::awaitable<std::expected<void, std::string>> DesktopServices::report_popup_event(std::string_view window_label,
                                                                                       std::uint64_t instance_id,
                                                                                       std::string_view state) {
  if (window_label != "notifications")
    co_return std::unexpected(std::string("popup events must originate from the notifications surface"));
  if (state != "shown" && state != "expired" && state != "dropped" && state != "dismissed")
    co_return std::unexpected(std::string("unsupported popup state"));
  if (state == "shown") {
    auto marked = with_popups([&](PopupList& list) -> std::optional<PopupEntry> {
      auto at = list.find_instance(instance_id);
      if (!at) return std::nullopt;
      auto& entry = list.entries[*at];
      // A repeated report, or one for an ended session, counts as done: the caller gets success,
      // and neither the event nor the sound is repeated.
      if (entry.shown || entry.context.stopped.is_cancelled()) return std::nullopt;
      entry.shown = true;
      // Returns a copy, because the popup may be removed by another call while the sound request
      // below is awaited.
      return entry;
    });
    if (!marked) co_return std::unexpected(marked.error());
    if (!*marked) co_return std::expected<void, std::string>{};
    const PopupEntry& entry = **marked;
    send_popup_event(entry, "shown", "surface");
    if (!entry.popup.sound) co_return std::expected<void, std::string>{};
    // Derived from the instance id, so the popup with id 7 plays as "popup-7".
    const std::string playback_id = "popup-" + std::to_string(instance_id);
    json params = {{"playbackId", playback_id}, {"source", *entry.popup.sound}, {"volume", 100}, {"loop", false}};
    DesktopReply played = std::unexpected(std::string(audio::audio_stopped_text));
    if (setup_.audio) played = co_await setup_.audio->request(audio_context(entry.context), "audio.play", std::move(params), true);
    // A failed sound does not fail the report, since the popup is on screen. The plugin learns of
    // it through an audio.event with state "error" under the same playbackId.
    if (!played) {
      logging::warn(desktop_target, "popup sound failed; notification remains visible",
                    {{"plugin", entry.popup.plugin_id}, {"error", played.error()}});
      ordered_json status = ordered_json::object();
      status["playbackId"] = playback_id;
      status["state"] = "error";
      status["positionMs"] = 0;
      status["durationMs"] = nullptr;
      status["volume"] = 100;
      status["loop"] = false;
      status["error"] = played.error();
      notifier_->send(entry.context, "audio.event", std::move(status));
    }
    co_return std::expected<void, std::string>{};
  }
  // The three remaining states all end the popup. An id that is no longer in the list gives
  // success, so a surface may report a popup that the plugin has just dismissed.
  auto removed = with_popups([&](PopupList& list) -> std::optional<PopupEntry> {
    if (auto at = list.find_instance(instance_id)) return list.remove(*at);
    return std::nullopt;
  });
  if (!removed) co_return std::unexpected(removed.error());
  if (!*removed) co_return std::expected<void, std::string>{};
  send_popup_event(**removed, state, "surface");
  // The surface gets the full error text with its cause, while dismiss gives the plugin the bare
  // message.
  if (auto emitted = emit_managed_popups_changed(); !emitted) co_return std::unexpected(emitted.error());
  co_return std::expected<void, std::string>{};
}

std::expected<PluginCallContext, std::string> DesktopServices::popup_session(std::uint64_t instance_id,
                                                                               std::string_view plugin_id,
                                                                               std::string_view tile_id) {
  // The instance id alone is not enough: plugin and tile have to match too, so an id paired with
  // another plugin's name finds nothing.
  auto found = with_popups([&](PopupList& list) -> std::optional<PluginCallContext> {
    for (const auto& entry : list.entries)
      if (entry.popup.instance_id == instance_id && entry.popup.plugin_id == plugin_id && entry.popup.tile_id == tile_id)
        return entry.context;
    return std::nullopt;
  });
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(std::string("popup is no longer active"));
  // The entry can outlive its session until the next clean-up, so the copied context is tested as
  // well, and the caller gets a different message from that for a popup already gone.
  if ((*found)->stopped.is_cancelled()) return std::unexpected(std::string("popup's plugin session ended; open its current tile"));
  return std::move(**found);
}

}  // namespace plivor::plugin_ui
