/*
 * Keeps the session table and decides when an entry leaves it. The store guards its map with one
 * mutex and each Session guards its changing state with another; create and expire take a
 * session's lock while holding the store's, so session code must not call the store under its own
 * lock. A session that ends by remove, expire or giving way first leaves the map, then has its
 * ended() queue closed outside the store lock.
 */
#include "core/mcp/session_store.hpp"

#include "core/logging/log.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace plivor::mcp {

Session::Session(std::string id, McpServer server, std::chrono::steady_clock::time_point made)
    : id_(std::move(id)), server_(std::move(server)), made_(made), last_activity_(made) {}

SessionProtocol Session::protocol() const {
  std::lock_guard lock(mutex_);
  return protocol_;
}

void Session::set_protocol(SessionProtocol protocol) {
  std::lock_guard lock(mutex_);
  protocol_ = std::move(protocol);
}

void Session::begin_request() {
  std::lock_guard lock(mutex_);
  ++in_flight_;
  last_activity_ = std::chrono::steady_clock::now();
}

void Session::touch() {
  std::lock_guard lock(mutex_);
  last_activity_ = std::chrono::steady_clock::now();
}

// Must pair one to one with begin_request: after a missed call the count stays above zero, and
// neither expire nor a full store ends the session.
void Session::end_request() {
  std::lock_guard lock(mutex_);
  --in_flight_;
  last_activity_ = std::chrono::steady_clock::now();
}

bool Session::idle_since(std::chrono::steady_clock::time_point limit,
                         std::chrono::steady_clock::time_point start_limit) const {
  std::lock_guard lock(mutex_);
  // With the store's defaults and now at 1000 s, the limits are 700 and 940: a session with a
  // version goes if last active at 650, one without at 930. Activity exactly at the limit stays.
  return in_flight_ == 0 && last_activity_ < (protocol_.version ? limit : start_limit);
}

std::optional<std::chrono::steady_clock::time_point> Session::may_yield(std::chrono::steady_clock::time_point now) const {
  std::lock_guard lock(mutex_);
  // Not one that is only being made, nor one whose client is between its first messages.
  if (in_flight_ > 0 || now - made_ < kSessionYoung) return std::nullopt;
  return last_activity_;
}

void Session::cancel(const std::string& request_id) {
  std::lock_guard lock(mutex_);
  if (cancelled_.size() >= kMaxCancelledIds) cancelled_.erase(cancelled_.begin());
  cancelled_.insert(request_id);
}

bool Session::take_cancelled(const std::string& request_id) {
  std::lock_guard lock(mutex_);
  // Erasing tests and consumes the mark in one step, so a reused id is not taken for cancelled
  // again.
  return cancelled_.erase(request_id) > 0;
}

namespace {
constexpr std::string_view kSessionTarget = "plivor_core::mcp";
}

std::shared_ptr<Session> SessionStore::create(const McpServer& server, std::chrono::steady_clock::time_point now) {
  // random_generator seeds from the system's entropy source on construction.
  std::string id = boost::uuids::to_string(boost::uuids::random_generator()());
  auto session = std::make_shared<Session>(id, server, now);
  // Declared outside the locked block so that closing the queue, and perhaps destroying the
  // session, happens after the mutex is released.
  std::shared_ptr<Session> gone;
  {
    std::lock_guard lock(mutex_);
    if (sessions_.size() >= kMaxSessions) {
      auto chosen = sessions_.end();
      std::chrono::steady_clock::time_point idle_since;
      for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        auto since = it->second->may_yield(now);
        // Picks the oldest last activity; on a tie the one met first stays chosen.
        if (since && (chosen == sessions_.end() || *since < idle_since)) {
          chosen = it;
          idle_since = *since;
        }
      }
      if (chosen == sessions_.end()) {
        if (refused_++ == 0) {
          logging::warn(kSessionTarget, "refusing new MCP sessions: every session has a request in flight or was made moments ago",
                        {{"limit", static_cast<std::uint64_t>(kMaxSessions)}});
        }
        return nullptr;
      }
      if (made_room_++ == 0) {
        logging::warn(kSessionTarget,
                      "the MCP session table is full: the session idle longest gives way to each new one, "
                      "never one with a request in flight or made in the last second",
                      {{"limit", static_cast<std::uint64_t>(kMaxSessions)}});
      }
      gone = std::move(chosen->second);
      sessions_.erase(chosen);
    } else if (made_room_ > 0) {
      logging::info(kSessionTarget, "the MCP session table has room again", {{"ended", std::exchange(made_room_, 0)}});
    }
    // Reached only when the new session will be stored, so a refusal burst also ends when another
    // session gave way.
    if (refused_ > 0) {
      logging::info(kSessionTarget, "making new MCP sessions again after refusing some", {{"refused", std::exchange(refused_, 0)}});
    }
    // The id can be moved here because the session was built with its own copy.
    sessions_.emplace(std::move(id), session);
  }
  if (gone) gone->ended().close();
  (void)created_.try_send(0);  // a full queue already holds the token
  return session;
}

std::shared_ptr<Session> SessionStore::find(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(std::string(id));
  return it == sessions_.end() ? nullptr : it->second;
}

bool SessionStore::remove(std::string_view id) {
  std::shared_ptr<Session> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(std::string(id));
    if (it == sessions_.end()) return false;
    gone = std::move(it->second);
    sessions_.erase(it);
  }
  gone->ended().close();
  return true;
}

std::size_t SessionStore::expire(std::chrono::steady_clock::time_point now) {
  std::vector<std::shared_ptr<Session>> gone;
  {
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      // Both limits come from the same `now`, so the whole sweep judges sessions by one moment.
      if (it->second->idle_since(now - idle_, now - start_wait_)) {
        gone.push_back(std::move(it->second));
        // erase returns the next entry, which is why only the other branch advances the iterator.
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : gone) s->ended().close();
  return gone.size();
}

std::size_t SessionStore::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace plivor::mcp
