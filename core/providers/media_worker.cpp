/*
 * Serves media samples and playback actions from one queue, on a thread that MediaWorker::start
 * launches on demand. Each request passes through run_media_worker to the cached bus connection,
 * then to a listing of player names, and from there to property reads or to one call on a chosen
 * player. MediaWorkerState carries the connection, the retry timing and the display names from one
 * request to the next, without a lock because only the worker uses it. The handle shares just the
 * queue and a ThreadEnd with that thread, so the thread can outlast the handle.
 */
#include "core/providers/media_worker.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <system_error>
#include <utility>

#include "core/logging/log.hpp"

namespace plivor::providers {

namespace {

constexpr std::string_view media_log_target = "plivor_core::platform::media::winrt";
constexpr std::chrono::milliseconds max_backoff{2000};
// Limits a whole sample, not one call. It is checked between players, so the last one begun may
// run past it.
constexpr auto read_budget = std::chrono::seconds(3);

template <class Reply, class Value>
void answer(Reply& reply, Value value) {
  (void)reply.send(std::move(value));  // a requester that stopped waiting drops it
}

}  // namespace

// The pointer belongs to state.manager and dangles once a caller resets that after a failed
// listing.
std::expected<MediaBus*, MediaProviderError> media_session_manager(MediaWorkerState& state) {
  if (state.manager) return state.manager.get();
  const auto now = state.clock->now();
  // Inside the wait the remembered error is returned without connecting, so a burst of requests
  // costs one attempt.
  if (state.failure && state.retry_at && now < *state.retry_at) return std::unexpected(*state.failure);
  auto connected = state.connect();
  if (connected) {
    state.manager = std::move(*connected);
    state.failure.reset();
    state.retry_at.reset();
    state.backoff = std::chrono::milliseconds(100);
    return state.manager.get();
  }
  // The clock is read again so the wait counts from the end of the attempt. Repeated failures wait
  // 100, 200, 400, 800, 1600 and then 2000 ms; a success goes back to 100.
  state.retry_at = state.clock->now() + state.backoff;
  state.backoff = std::min(state.backoff * 2, max_backoff);
  state.failure = connected.error();
  return std::unexpected(connected.error());
}

std::expected<std::vector<MediaSessionEntry>, MediaProviderError> list_media_sessions(MediaBus& bus) {
  auto names = bus.list_names();
  if (!names) return std::unexpected(names.error());
  auto players = mpris_player_names(std::move(*names));
  std::vector<std::string> app_ids;
  app_ids.reserve(players.size());
  for (const auto& name : players) app_ids.push_back(mpris_app_id(name));
  // Ids depend on the sorted order of the names. Players "foo" and "foo.instance7" both have the
  // app id "foo", so they become "foo" and "foo#2".
  auto ids = media_session_ids(app_ids);
  std::vector<MediaSessionEntry> out;
  out.reserve(players.size());
  for (std::size_t i = 0; i < players.size(); ++i) out.push_back({std::move(ids[i]), std::move(app_ids[i]), std::move(players[i])});
  return out;
}

// Fails only when the names can't be listed; a player that can't be read is logged and left out.
std::expected<MediaData, MediaProviderError> read_media_sessions(MediaWorkerState& state, MediaBus& bus) {
  auto entries = list_media_sessions(bus);
  if (!entries) return std::unexpected(entries.error());
  const std::int64_t now_ticks = windows_ticks(state.clock->system_now());
  const auto budget_end = state.clock->now() + read_budget;
  MediaData data;
  const std::size_t n = entries->size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& entry = (*entries)[i];
    // The first player is tried whatever the clock says. With four players and the time used up
    // before the third, skipped is 2.
    if (i > 0 && state.clock->now() >= budget_end) {
      logging::debug(media_log_target, "media sample budget exhausted; remaining sessions wait for the next sample",
                     {{"skipped", static_cast<std::uint64_t>(n - i)}});
      break;
    }
    auto props = bus.player_properties(entry.bus_name);
    if (!props) {
      const std::string text = props.error().text();
      logging::debug(media_log_target, "skipping unreadable media session", {{"session", entry.id}, {"error", text}});
      continue;
    }
    auto values = mpris_session_values(*props, entry.app_id, windows_ticks(state.clock->system_now()));
    // Checked before the name lookup, so a player that will be left out costs no display name
    // call.
    if (values.playback_status < 1 || values.playback_status > 5) continue;
    // Keyed by app id, so several instances of one app share a single lookup.
    values.display_name = state.names.get(entry.app_id, [&] { return bus.display_name(entry.bus_name); });
    if (auto session = build_media_session(entry.id, values, now_ticks)) data.sessions.push_back(std::move(*session));
  }
  // Must come before the choice of the current session, which expects sorted records.
  sort_media_sessions(data.sessions);
  data.current_session_id = current_media_session(data.sessions, std::nullopt);  // MPRIS has no system current
  return data;
}

namespace {

bool action_allowed(const MediaSession& s, MediaAction action) {
  switch (action) {
    case MediaAction::play: return s.can_play;
    case MediaAction::pause: return s.can_pause;
    case MediaAction::play_pause: return s.can_play || s.can_pause;
    case MediaAction::next: return s.can_go_next;
    case MediaAction::previous: break;
  }
  return s.can_go_previous;
}

}  // namespace

std::expected<void, MediaProviderError> perform_media_action(MediaWorkerState& state, const MediaActionRequest& request) {
  auto bus = media_session_manager(state);
  if (!bus) return std::unexpected(bus.error());
  auto entries = list_media_sessions(**bus);
  if (!entries) {
    // A failed listing is taken as a broken connection. The earlier success cleared the failure
    // and retry time, so the next request reconnects at once.
    state.manager.reset();
    return std::unexpected(entries.error());
  }
  std::string target_id;
  if (request.session_id) {
    target_id = *request.session_id;
  } else {
    // Without a session id, a full sample is taken to find the current session by the same rule
    // that samples report.
    auto all = read_media_sessions(state, **bus);
    if (!all) return std::unexpected(all.error());
    if (!all->current_session_id) return std::unexpected(MediaProviderError{MediaProviderError::Kind::no_session, {}});
    target_id = *all->current_session_id;
  }
  auto target = std::find_if(entries->begin(), entries->end(), [&](const MediaSessionEntry& e) { return e.id == target_id; });
  if (target == entries->end()) return std::unexpected(MediaProviderError{MediaProviderError::Kind::session_gone, target_id});

  // MPRIS has no "accepted" answer: what the player publishes it can do is asked first.
  auto props = (*bus)->player_properties(target->bus_name);
  if (!props) return std::unexpected(props.error());
  const auto values = mpris_session_values(*props, target->app_id, windows_ticks(state.clock->system_now()));
  // Only the record's presence and its can_ flags are used here, so 0 serves as the time.
  const auto record = build_media_session(target->id, values, 0);
  const std::string name(media_action_name(request.action));
  if (!record || !action_allowed(*record, request.action))
    return std::unexpected(MediaProviderError{MediaProviderError::Kind::declined, name});
  return (*bus)->call_action(target->bus_name, request.action);
}

namespace {

// Sends exactly one reply on either path, errors included.
void answer_sample(MediaWorkerState& state, MediaSampleRequest& sample) {
  auto bus = media_session_manager(state);
  if (!bus) {
    answer(sample.reply, std::expected<MediaData, MediaProviderError>(std::unexpected(bus.error())));
    return;
  }
  auto data = read_media_sessions(state, **bus);
  if (!data) state.manager.reset();  // the next request asks for a new connection
  answer(sample.reply, std::move(data));
}

}  // namespace

void run_media_worker(MediaChannel::Receiver requests, MediaBusConnector connect, runtime::Clock& clock) {
  MediaWorkerState state;
  state.connect = std::move(connect);
  state.clock = &clock;
  // Samples asked for ahead, by instant: one per sampler at most.
  std::multimap<std::chrono::steady_clock::time_point, MediaSampleRequest> ahead;
  for (;;) {
    std::optional<MediaWorkerRequest> request;
    if (ahead.empty()) {
      request = requests.recv();
      if (!request) return;
    } else {
      auto [waited, item] = requests.recv_until(ahead.begin()->first);
      // Samples still waiting in ahead are dropped unanswered, along with their reply slots.
      if (waited == ChannelWait::disconnected) return;
      if (waited == ChannelWait::timed_out) {
        auto due = ahead.extract(ahead.begin());
        if (due.mapped().reply.receiver_alive()) answer_sample(state, due.mapped());
        continue;
      }
      request = std::move(item);
    }
    if (auto* sample = std::get_if<MediaSampleRequest>(&*request)) {
      // Compared with the real steady clock, as the queue wait is, and not with the clock passed
      // in.
      if (sample->at && *sample->at > std::chrono::steady_clock::now()) {
        // Copied first, because the sample is moved away in the same call that needs the instant.
        const auto at = *sample->at;
        ahead.emplace(at, std::move(*sample));
        continue;
      }
      // Nobody waits for a sample whose requester left (one sent due arrives only at its instant).
      if (sample->reply.receiver_alive()) answer_sample(state, *sample);
    } else {
      // Unlike a sample, an action is carried out even if its requester has stopped waiting.
      auto& action = std::get<MediaActionRequest>(*request);
      answer(action.reply, perform_media_action(state, action));
    }
  }
}

MediaWorker::MediaWorker(Options options) : options_(std::move(options)) {
  if (!options_.body) {
    // Captures copies and not this, since the thread may outlive the handle. The clock is held by
    // pointer and must outlive the thread.
    options_.body = [connect = options_.connect, clock = options_.clock](MediaChannel::Receiver rx) {
      run_media_worker(std::move(rx), connect, *clock);
    };
  }
}

MediaWorker::~MediaWorker() {
  std::shared_ptr<ThreadEnd> end;
  {
    std::lock_guard lock(mutex_);
    // Dropping the sender closes the queue, which ends the worker's loop. The wait comes after the
    // lock is released.
    sender_ = MediaChannel::Sender();
    end = std::move(thread_end_);
  }
  if (end) end->wait_for(worker_end_bound);
}

std::expected<void, MediaProviderError> MediaWorker::start(MediaWorkerRequest request) {
  // A sample asked for ahead wakes the worker at its instant, not when it is asked for.
  std::optional<std::chrono::steady_clock::time_point> due;
  // Read before the request is moved into the queue.
  if (const auto* sample = std::get_if<MediaSampleRequest>(&request)) due = sample->at;
  std::lock_guard lock(mutex_);
  if (sender_) {
    auto sent = sender_.send(std::move(request), due);
    if (sent) return {};
    // A failed send hands the request back, so it can go to the new thread.
    request = std::move(sent.error());  // the worker ended: start a new one
  }
  // The alarm is two descriptors; a process out of them gets the start's failure, not a throw.
  std::optional<std::pair<MediaChannel::Sender, MediaChannel::Receiver>> channel;
  try {
    channel.emplace(MediaChannel::create_with_alarm());
  } catch (const std::system_error& e) {
    return std::unexpected(MediaProviderError::message(std::string("failed to start the media worker: ") + e.what()));
  }
  auto& [tx, rx] = *channel;
  auto end = std::make_shared<ThreadEnd>();
  // Shared ownership lets the lambda be copied without copying the receiver.
  auto receiver = std::make_shared<MediaChannel::Receiver>(std::move(rx));
  auto started = options_.start_thread("plivor-media", [body = options_.body, receiver, end]() mutable {
    {
      // Owned inside the inner block, so the receiving end is gone before end->mark() releases a
      // waiting destructor.
      MediaChannel::Receiver own = std::move(*receiver);
      receiver.reset();
      try {
        body(std::move(own));
      } catch (const std::exception& e) {
        logging::warn(media_log_target, "media worker ended", {{"error", std::string_view(e.what())}});
      }
    }
    end->mark();
  });
  if (!started)
    return std::unexpected(MediaProviderError::message("failed to start the media worker: " + started.error()));
  auto sent = tx.send(std::move(request), due);
  if (!sent) return std::unexpected(MediaProviderError::unavailable());
  // Set only once the request is queued, so a failed start leaves the members unchanged and the
  // next call tries again.
  sender_ = std::move(tx);
  thread_end_ = std::move(end);
  return {};
}

}  // namespace plivor::providers
