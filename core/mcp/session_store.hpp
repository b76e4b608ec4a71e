#pragma once
// The transport's sessions: one per `initialize`, named by a random UUID, each with its own
// copy of the server state. A session ends on DELETE or when no message passed in either
// direction for the idle time; a request in flight counts as activity, and so does a notification
// or an answer of the client. Clients often go without a DELETE, so a full store makes room: the
// session idle longest gives way, never one made moments ago (its client may not have sent its
// next message yet) nor one with a request in flight; when none may, the new one is refused.
// Both are logged once per burst, and the burst's count when it ends.
//
// Threads: every member may be called from any thread.

#include "core/mcp/dispatch.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/runtime/queue.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace plivor::mcp {

inline constexpr std::size_t kMaxSessions = 1024;
inline constexpr std::size_t kMaxCancelledIds = 256;
inline constexpr std::chrono::seconds kSessionStartWait{60};
// A session this young never gives way in a full store.
inline constexpr std::chrono::seconds kSessionYoung{1};

class Session {
 public:
  Session(std::string id, McpServer server,
          std::chrono::steady_clock::time_point made = std::chrono::steady_clock::now());

  const std::string& id() const { return id_; }
  const McpServer& server() const { return server_; }

  SessionProtocol protocol() const;
  void set_protocol(SessionProtocol protocol);

  // A request begins or ends; both count as activity, as does any other message.
  void begin_request();
  void end_request();
  void touch();
  // Nothing in flight, and no activity since `limit` (`start_limit` while no `initialize`
  // has been answered: the start wait, counted from the last use so a metadata session in use
  // stays).
  bool idle_since(std::chrono::steady_clock::time_point limit, std::chrono::steady_clock::time_point start_limit) const;
  // Its last activity, when it may give way in a full store at `now`: made at least kSessionYoung
  // before, and nothing in flight.
  std::optional<std::chrono::steady_clock::time_point> may_yield(std::chrono::steady_clock::time_point now) const;

  // The answer of a cancelled request is dropped; a later request may reuse the id.
  void cancel(const std::string& request_id);
  bool take_cancelled(const std::string& request_id);

  std::uint64_t next_event_id() { return event_ids_++; }

  // Closed when the session ends; open streams wait on it.
  runtime::BoundedQueue<int>& ended() { return ended_; }

 private:
  const std::string id_;
  const McpServer server_;
  const std::chrono::steady_clock::time_point made_;
  mutable std::mutex mutex_;
  SessionProtocol protocol_;
  std::chrono::steady_clock::time_point last_activity_;
  int in_flight_ = 0;
  std::set<std::string> cancelled_;
  std::uint64_t event_ids_ = 0;
  runtime::BoundedQueue<int> ended_{1};
};

class SessionStore {
 public:
  explicit SessionStore(std::chrono::seconds idle = std::chrono::seconds(300),
                        std::chrono::seconds start_wait = kSessionStartWait)
      : idle_(idle), start_wait_(start_wait) {}

  // A new session with a copy of `server`, in the place of another when the store is full;
  // empty when none may give way at `now`.
  std::shared_ptr<Session> create(const McpServer& server,
                                  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  std::shared_ptr<Session> find(std::string_view id) const;
  bool remove(std::string_view id);
  // Ends every session idle for longer than the idle time, and every session without an
  // answered `initialize` unused for longer than the start wait. Returns how many ended.
  std::size_t expire(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  std::size_t size() const;
  // Holds a token after a create; the expiry sweep waits on it while the store is empty.
  runtime::BoundedQueue<int>& created() { return created_; }

 private:
  const std::chrono::seconds idle_;
  const std::chrono::seconds start_wait_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;
  std::uint64_t made_room_ = 0;  // sessions ended for new ones since the store last had room
  std::uint64_t refused_ = 0;    // new sessions refused since one was last made
  runtime::BoundedQueue<int> created_{1};
};

}  // namespace plivor::mcp
