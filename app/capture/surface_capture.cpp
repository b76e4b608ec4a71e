/*
 * Serves capture requests one by one: a screenshot goes through readiness checks and retries, a UI
 * action through a single exchange with the bar. For a screenshot the request is registered, the
 * window is told to prepare and reports its rectangle, and the main thread takes a snapshot that
 * is then cropped and scaled. Whatever that yields, the entry is forgotten, the window released
 * and the settings window hidden again if need be. Window calls that must run on the main loop are
 * posted there and answer through a one-shot slot or an awaited result.
 */
#include "app/capture/surface_capture.hpp"

#include "app/surfaces/surface_manager.hpp"

#include <algorithm>
#include <utility>
#include "core/logging/log.hpp"
#include "core/runtime/timeout.hpp"

namespace plivor::app::capture_port {

namespace {

using plivor::capture::CaptureAnswer;
using plivor::capture::CapturedShot;
using plivor::capture::CaptureRequest;
using surfaces::SurfaceFramework;
using surfaces::SurfaceKind;
using surfaces::SurfaceManager;

// Waking and restoring compare the window label with this text, so it must equal the label of the
// settings surface or both steps are silently skipped.
constexpr std::string_view settings_label = "settings";

using Snapshot = std::expected<std::string, std::string>;
using SnapshotSlot = runtime::OneShot<Snapshot>;

// Only the hidden settings window is woken: concealed, it is mapped and renders without being
// seen; an open one stays as the user has it.
boost::asio::awaitable<platform::Result> wake_settings_webview(SurfaceFramework& fw, std::string label) {
  if (label != settings_label) co_return platform::Result{};
  // The closure holds its own copy of the label but only a reference to the framework, which must
  // outlive the work on the main loop.
  std::function<platform::Result()> work = [&fw, label]() -> platform::Result {
    auto visible = fw.visible(label);
    if (!visible) return platform::fail("failed to wake settings webview for capture", visible.error());
    if (*visible) return {};
    if (auto concealed = fw.conceal(label); !concealed)
      return platform::fail("failed to wake settings webview for capture", concealed.error());
    return {};
  };
  auto waking = surfaces::on_main(fw, std::move(work));
  co_return co_await std::move(waking);
}

// The finishing step for the settings window: hidden again unless the user opened settings
// meanwhile. The hide is only posted, so nothing waits under the lock.
void restore_settings_visibility(SurfaceManager& manager, const std::string& label) {
  if (label != settings_label) return;
  SurfaceFramework& fw = manager.framework();
  // The check for open settings and the posting of the hide happen in one visit to the state, so
  // settings cannot be marked open between the two.
  auto restored = manager.with_state([&](surfaces::SurfaceState& s) -> platform::Result {
    if (s.settings_group) return {};
    // The label is copied because the closure runs after this function has returned. By then
    // nobody can receive an error, so a failed hide is only logged.
    const bool posted = fw.post_to_main([&fw, label] {
      if (auto hidden = fw.hide(label); !hidden)
        logging::error(capture_target, "failed to restore settings visibility after capture",
                       {{"error", platform::Error("failed to restore hidden settings webview after capture", hidden.error())
                                      .full_text()}});
    });
    if (!posted)
      return platform::fail("failed to restore hidden settings webview after capture",
                            platform::Error("the main loop is not running"));
    return {};
  });
  // Folds two kinds of failure into one: with_state itself failing, and the step inside it
  // failing. Either is logged and leaves the finished capture's result as it was.
  platform::Result outcome = restored ? *restored : platform::Result(std::unexpected(restored.error()));
  if (!outcome)
    logging::error(capture_target, "failed to restore settings visibility after capture",
                   {{"error", outcome.error().full_text()}});
}

// Device pixels per CSS pixel; 1.0 when the window cannot say.
boost::asio::awaitable<double> window_scale(SurfaceFramework& fw, std::string label) {
  // Shared with the closure, so the write has a valid place whichever side lives longer. If the
  // work fails or never runs, 1.0 remains, which is why the outcome of the wait is ignored.
  auto scale = std::make_shared<double>(1.0);
  std::function<platform::Result()> work = [&fw, label, scale]() -> platform::Result {
    // A factor of zero or below, or one that is not a number, fails the comparison and is not
    // taken.
    if (auto s = fw.scale_factor(label); s && *s > 0) *scale = *s;
    return {};
  };
  auto asking = surfaces::on_main(fw, std::move(work));
  (void)co_await std::move(asking);
  co_return *scale;
}

// Empty means success, so the caller can test it and return the error in one line.
std::optional<CaptureResult> failed_from(const platform::Result& r) {
  if (r) return std::nullopt;
  return std::unexpected(CaptureError::failed(r.error().full_text()));
}

// Steps 4 to 11, between the registration and the finishing steps.
boost::asio::awaitable<CaptureResult> capture_registered(const CaptureServices& services, const std::string& label,
                                                         const std::string& target, std::uint8_t scale,
                                                         CaptureState::Pending pending) {
  // Early returns below leave the table entry and the window's prepared state as they are;
  // capture_surface_target cleans up after each of them. The label and target are references into
  // that caller's frame, which stays alive while it awaits.
  SurfaceFramework& fw = services.surfaces->framework();
  auto waking = wake_settings_webview(fw, label);
  // The wake must finish before the event is sent, since a hidden page has to render before it can
  // be measured and photographed.
  auto woken = co_await std::move(waking);
  if (auto failed = failed_from(woken)) co_return std::move(*failed);
  if (auto sent = fw.emit_to(label, "bar-capture", bar_capture_payload(pending.id, target)); !sent)
    co_return std::unexpected(CaptureError::failed(sent.error().full_text()));
  auto awaiting = await_bar_reply(*services.state, pending.id, std::move(pending.reply), *services.clock);
  auto reply = co_await std::move(awaiting);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  // The error is tested before the rectangle, so an unknown target keeps its own kind, which the
  // retry loop looks for, instead of ending as a missing rectangle.
  if (reply->error) co_return std::unexpected(capture_error_from_reply(*reply->error, target, reply->targets));
  if (!reply->rect) co_return std::unexpected(CaptureError::failed("the shell measured no rectangle"));
  auto scaling = window_scale(fw, label);
  const double device_scale = co_await std::move(scaling);
  auto capturing = capture_webview_region(services, label, *reply->rect, device_scale, scale);
  auto picture = co_await std::move(capturing);
  if (!picture) co_return std::unexpected(std::move(picture.error()));
  CapturedShot shot;
  shot.png = std::move(picture->png);
  shot.png_width = picture->width;
  shot.png_height = picture->height;
  // The rectangle stays as the page measured it, in CSS pixels, even when the picture is cut. A
  // page reporting 120 wide in a picture 100 wide gives css_rect 120, png_width 100 and cut set.
  shot.css_rect = {reply->rect->x, reply->rect->y, reply->rect->w, reply->rect->h};
  shot.expanded = reply->expanded;
  shot.clipped = reply->clipped;
  shot.cut = picture->cut;
  shot.targets = reply->targets;
  co_return CaptureAnswer{std::move(shot)};
}

bool is_no_such_target(const CaptureResult& r) {
  return !r && std::holds_alternative<CaptureError::NoSuchTarget>(r.error().kind);
}

// The targets an agent can take now: the bar's own, asked of its page with the same exchange
// as a shot (a target it does not know is answered with its list), then the open flyout and the
// settings window. Empty when the bar does not answer.
boost::asio::awaitable<std::vector<std::string>> current_bar_targets(const CaptureServices& services,
                                                                     const std::string& target) {
  SurfaceManager& manager = *services.surfaces;
  SurfaceFramework& fw = manager.framework();
  const std::string bar(label_of(SurfaceKind::bar));
  std::vector<std::string> targets;
  if (!fw.has_window(bar)) co_return targets;
  // Registered before the event is sent, as for a shot, so that the answer finds its entry.
  CaptureState::Pending pending = services.state->register_pending();
  const std::uint64_t id = pending.id;
  if (fw.emit_to(bar, "bar-capture", bar_capture_payload(id, target))) {
    auto awaiting = await_bar_reply(*services.state, id, std::move(pending.reply), *services.clock);
    auto reply = co_await std::move(awaiting);
    // The list is taken whether the reply carries an error or not; an unknown target is the usual
    // way to get it.
    if (reply) targets = reply->targets;
  }
  // Needed when the event could not be sent. After a reply or a deadline the entry is already gone
  // and this does nothing.
  services.state->forget(id);
  (void)fw.emit_to(bar, "bar-capture-release", nlohmann::ordered_json(id));
  // Both flags are read in one visit to the state, so they belong to the same moment.
  auto open = manager.with_state([](surfaces::SurfaceState& s) { return std::pair{s.flyout.has_value(), s.settings_group.has_value()}; });
  const bool flyout = open && open->first && fw.has_window(label_of(SurfaceKind::overlay));
  // Open, as the bar's own list has it: the settings window also exists while closed.
  const bool settings = open && open->second && fw.has_window(label_of(SurfaceKind::settings));
  for (auto [name, shown] : {std::pair{"flyout", flyout}, std::pair{"settings", settings}}) {
    // A name the bar has already listed is not added twice: {"bar", "flyout"} stays as it is while
    // the flyout is open.
    if (shown && std::find(targets.begin(), targets.end(), name) == targets.end()) targets.emplace_back(name);
  }
  co_return targets;
}

nlohmann::ordered_json ui_command_payload(std::uint64_t id, const CaptureRequest::UiState& request) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["id"] = id;
  payload["action"] = std::string(plivor::json::enum_name(request.action));
  // Absent values are written as null, so the page finds all four keys in each payload.
  payload["tileId"] = request.tile_id ? nlohmann::ordered_json(*request.tile_id) : nlohmann::ordered_json();
  payload["group"] = request.group ? nlohmann::ordered_json(*request.group) : nlohmann::ordered_json();
  return payload;
}

}  // namespace

// The match is exact and case-sensitive. "Flyout" goes to the bar, whose page then decides whether
// it knows the target.
SurfaceKind surface_kind_for_target(std::string_view target) {
  if (target == "popup") return SurfaceKind::notifications;
  if (target == "settings") return SurfaceKind::settings;
  if (target == "flyout") return SurfaceKind::overlay;
  return SurfaceKind::bar;
}

nlohmann::ordered_json bar_capture_payload(std::uint64_t id, const std::string& target) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["id"] = id;
  payload["target"] = target;
  return payload;
}

boost::asio::awaitable<std::expected<platform::CapturePng, CaptureError>> capture_webview_region(
    const CaptureServices& services, std::string label, platform::Rect rect, double device_scale, std::uint8_t scale) {
  SurfaceFramework& fw = services.surfaces->framework();
  runtime::Clock& clock = *services.clock;
  auto slot = SnapshotSlot::create();
  SnapshotSlot::Receiver receiver = std::move(slot.second);
  // Held through a shared pointer because both the posted closure and the snapshot callback inside
  // it need the sender.
  auto shared = std::make_shared<SnapshotSlot::Sender>(std::move(slot.first));
  const bool posted = fw.post_to_main([&fw, label, shared] {
    // The waiting side may have given up already.
    if (!shared->receiver_alive()) return;
    fw.snapshot(label, [shared](Snapshot png) { shared->send(std::move(png)); });
  });
  const auto deadline = clock.now() + webview_capture_deadline;
  if (!posted)
    co_return std::unexpected(CaptureError::failed("cannot reach the webview: the main loop is not running"));
  // Gives up this coroutine's share. If the closure or the callback is destroyed without sending,
  // the last share goes with it and the receiver sees a closed slot at once instead of waiting out
  // the deadline.
  shared.reset();
  auto waiting = runtime::with_deadline(clock, deadline, receiver.recv());
  auto outcome = co_await std::move(waiting);
  // Three layers are peeled in turn: no outer value is the deadline, no inner value a closed slot,
  // and then the snapshot's own error text. Only after these does the third dereference reach the
  // PNG bytes.
  if (!outcome) co_return std::unexpected(CaptureError::timed_out(webview_capture_deadline));
  if (!*outcome) co_return std::unexpected(CaptureError::not_running());
  if (!**outcome) co_return std::unexpected(CaptureError::failed(std::move((**outcome).error())));
  std::string png = std::move(***outcome);
  std::optional<std::expected<platform::CapturePng, std::string>> image;
  std::string abnormal;
  // The job refers to locals of this coroutine, so the awaitable from run_blocking must not finish
  // before the job does.
  std::function<void()> job = [&] {
    try {
      image = platform::decode_capture_png(std::move(png), rect, device_scale, scale);
    } catch (const std::exception& e) {
      // Caught inside the job, so the exception does not travel through the pool; its text is
      // reported below.
      abnormal = e.what();
    }
  };
  if (services.run_blocking) {
    try {
      auto running = services.run_blocking(job);
      co_await std::move(running);
    } catch (const std::exception& e) {
      abnormal = e.what();
    }
  } else {
    job();
  }
  // No image at all means the job threw or did not run, while an image holding an error is the
  // decoder's own refusal, such as a rectangle outside the picture. Only the first is worded as a
  // worker failure.
  if (!image) co_return std::unexpected(CaptureError::failed("the capture worker failed: " + (abnormal.empty() ? std::string("the job did not finish") : abnormal)));
  if (!*image) co_return std::unexpected(CaptureError::failed(std::move(image->error())));
  co_return std::move(**image);
}

boost::asio::awaitable<CaptureResult> capture_surface_target(const CaptureServices& services, std::string target,
                                                             std::uint8_t scale) {
  const std::string label(label_of(surface_kind_for_target(target)));
  // Checked before registering, so this return has nothing to clean up.
  if (!services.surfaces->framework().has_window(label)) co_return std::unexpected(CaptureError::not_running());
  CaptureState::Pending pending = services.state->register_pending();
  // Copied out because `pending` is moved into the next call, while the finishing steps still need
  // the id.
  const std::uint64_t id = pending.id;
  auto capturing = capture_registered(services, label, target, scale, std::move(pending));
  CaptureResult result = co_await std::move(capturing);
  // The finishing steps, whatever the result.
  services.state->forget(id);
  (void)services.surfaces->framework().emit_to(label, "bar-capture-release", nlohmann::ordered_json(id));
  // Comes after the release, so the page is told to let go before its window is hidden. For other
  // windows it returns at once.
  restore_settings_visibility(*services.surfaces, label);
  co_return result;
}

boost::asio::awaitable<CaptureResult> serve_screenshot_request(const CaptureServices& services,
                                                               CaptureRequest::Screenshot request) {
  SurfaceManager& manager = *services.surfaces;
  const SurfaceKind kind = surface_kind_for_target(request.target);
  if (services.config_applied) {
    // The condition is asked before the first pause, so a change already applied costs no time.
    // Otherwise up to 2000 / 10 = 200 pauses follow, and then the screenshot is taken regardless.
    for (auto waited = std::chrono::milliseconds(0); !services.config_applied() && waited < config_applied_wait;
         waited += config_applied_poll) {
      auto pausing = services.clock->sleep_for(config_applied_poll);
      co_await std::move(pausing);
    }
  }
  // The flyout, the popups and the settings window have windows of their own that exist only
  // while they are wanted: without one the target does not exist now, and the agent learns
  // what does. Only a missing bar means the bar is gone.
  for (int attempt = 0; attempt < screenshot_attempts; ++attempt) {
    // Asked anew on each attempt, so a window that disappears during the retries ends them.
    if (!manager.framework().has_window(label_of(kind))) {
      if (kind == SurfaceKind::bar || !manager.framework().has_window(label_of(SurfaceKind::bar)))
        co_return std::unexpected(CaptureError::not_running());
      auto asking = current_bar_targets(services, request.target);
      auto targets = co_await std::move(asking);
      co_return std::unexpected(CaptureError::no_such_target(request.target, std::move(targets)));
    }
    auto ready = manager.is_surface_ready(kind);
    if (!ready) co_return std::unexpected(CaptureError::failed(ready.error().full_text()));
    if (*ready) {
      auto capturing = capture_surface_target(services, request.target, request.scale);
      CaptureResult result = co_await std::move(capturing);
      // Only an unknown target is worth another attempt, as a subject may still appear; success
      // and all other failures return at once.
      if (!is_no_such_target(result)) co_return result;
      // A window of its own that lacks the target lists only what it holds: none of it is
      // what the agent can ask for instead.
      if (kind != SurfaceKind::bar) {
        auto asking = current_bar_targets(services, request.target);
        auto targets = co_await std::move(asking);
        co_return std::unexpected(CaptureError::no_such_target(request.target, std::move(targets)));
      }
      // The last attempt returns its own answer with the page's latest targets, without a further
      // pause.
      if (attempt == screenshot_attempts - 1) co_return result;
    }
    auto pausing = services.clock->sleep_for(screenshot_retry_pause);
    co_await std::move(pausing);
  }
  // Reached only when the surface was still not ready at the last attempt. That path pauses after
  // each attempt, so the reported 30 * 50 ms = 1.5 s is the time spent pausing.
  co_return std::unexpected(CaptureError::timed_out(screenshot_retry_pause * screenshot_attempts));
}

boost::asio::awaitable<CaptureResult> serve_ui_action(const CaptureServices& services, CaptureRequest::UiState request) {
  SurfaceFramework& fw = services.surfaces->framework();
  const std::string bar(label_of(SurfaceKind::bar));
  if (!fw.has_window(bar)) co_return std::unexpected(CaptureError::not_running());
  CaptureState::Pending pending = services.state->register_pending();
  const std::uint64_t id = pending.id;
  // Used only to word an unknown-target error; an action without a tile names the empty text
  // there.
  const std::string target = request.tile_id.value_or("");
  if (auto sent = fw.emit_to(bar, "bar-ui-command", ui_command_payload(id, request)); !sent) {
    // There is no shared finishing step here, so a failed send removes its own entry. After the
    // wait, deliver or await_bar_reply has already done so.
    services.state->forget(id);
    co_return std::unexpected(CaptureError::failed(sent.error().full_text()));
  }
  auto awaiting = await_bar_reply(*services.state, id, std::move(pending.reply), *services.clock);
  auto reply = co_await std::move(awaiting);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  if (reply->error) co_return std::unexpected(capture_error_from_reply(*reply->error, target, reply->targets));
  co_return CaptureAnswer{CaptureAnswer::UiState{reply->targets}};
}

// The services are taken by value, so the coroutine's frame keeps the state and the surface
// manager alive for as long as the port runs.
boost::asio::awaitable<void> run_bar_capture_port(CaptureServices services, plivor::capture::CaptureReceiver receiver) {
  for (;;) {
    auto receiving = receiver.recv();
    auto message = co_await std::move(receiving);
    if (!message) break;
    // Nobody waits for this one any more.
    if (!message->reply.receiver_alive()) continue;
    // A starting value only, since the result type needs one; both branches replace it.
    CaptureResult answer = std::unexpected(CaptureError::not_running());
    if (auto* shot = std::get_if<CaptureRequest::Screenshot>(&message->request.kind)) {
      auto serving = serve_screenshot_request(services, *shot);
      answer = co_await std::move(serving);
    } else {
      // Anything that is not a screenshot must be a UI action: a third kind of request would make
      // std::get throw here.
      auto serving = serve_ui_action(services, std::get<CaptureRequest::UiState>(message->request.kind));
      answer = co_await std::move(serving);
    }
    message->reply.send(std::move(answer));
  }
  logging::info(capture_target, "bar capture port closed");
}

}  // namespace plivor::app::capture_port
