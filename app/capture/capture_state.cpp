/*
 * Pairs each request sent to a window with the coroutine that waits for its answer, and turns the
 * window's JSON answer into a BarReply. A requester registers first, sends the id to the window,
 * then awaits the receiver; the `bar_reply` command decodes the answer and passes it to deliver,
 * which finds the sender by that id. An entry leaves the table through deliver or forget, so a
 * late or repeated answer finds nothing to complete.
 */
#include "app/capture/capture_state.hpp"

#include "app/commands/arguments.hpp"
#include "app/commands/dispatcher.hpp"
#include "core/json/typed_read.hpp"
#include "core/runtime/timeout.hpp"

namespace plivor::app::capture_port {

namespace {

using nlohmann::json;

std::expected<bool, std::string> flag(const json& v, std::string_view key) {
  if (!v.is_boolean()) return std::unexpected("invalid type: `" + std::string(key) + "` must be a boolean");
  return v.get<bool>();
}

std::expected<std::optional<std::string>, std::string> optional_text(const json& v, std::string_view key) {
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return std::unexpected("invalid type: `" + std::string(key) + "` must be a string or null");
  return std::optional<std::string>(v.get<std::string>());
}

std::expected<std::optional<platform::Rect>, std::string> optional_rect(const json& v) {
  // Null is a success that holds an empty optional, so the caller can tell "no rectangle" from a
  // malformed one, which is the error.
  if (v.is_null()) return std::optional<platform::Rect>();
  auto rect = plivor::json::from_value<platform::Rect>(v);
  if (!rect) return std::unexpected("`rect`: " + std::string(rect.error().what()));
  return std::optional<platform::Rect>(*rect);
}

std::expected<std::vector<std::string>, std::string> texts(const json& v) {
  if (!v.is_array()) return std::unexpected(std::string("invalid type: `targets` must be an array of strings"));
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string()) return std::unexpected(std::string("invalid type: every element of `targets` must be a string"));
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Each of the six fields from its JSON value; the same rules for both forms.
std::expected<void, std::string> read_field(BarReply& r, std::size_t index, const json& v) {
  switch (index) {
    case 0:
      // The parser marks a non-negative integer as unsigned, while a value built in code from an
      // int is signed; both are taken when not below zero. -1, 1.5 and null are refused.
      if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
        return std::unexpected(std::string("invalid value: `id` must be an unsigned 64-bit integer"));
      r.id = v.get<std::uint64_t>();
      return {};
    case 1: {
      auto rect = optional_rect(v);
      if (!rect) return std::unexpected(rect.error());
      r.rect = *rect;
      return {};
    }
    // The two flags share one path, the index choosing both the name in the message and the member
    // written. Null is not a boolean, so it is refused here, unlike for `rect` and `error`.
    case 2:
    case 3: {
      auto b = flag(v, index == 2 ? "expanded" : "clipped");
      if (!b) return std::unexpected(b.error());
      (index == 2 ? r.expanded : r.clipped) = *b;
      return {};
    }
    case 4: {
      auto e = optional_text(v, "error");
      if (!e) return std::unexpected(e.error());
      r.error = *e;
      return {};
    }
    // Index 5, the targets. Both callers keep the index below six, so no other value lands here.
    default: {
      auto t = texts(v);
      if (!t) return std::unexpected(t.error());
      r.targets = std::move(*t);
      return {};
    }
  }
}

// The position of a name is its index in read_field and its place in the array form; the three
// must change together.
constexpr std::array<std::string_view, 6> field_names{"id", "rect", "expanded", "clipped", "error", "targets"};

commands::CommandResult bar_reply(const commands::CallContext& call) {
  const commands::Args args{call.command, call.args, call.bytes_payload};
  auto member = commands::arg_member(args, {"reply", commands::ArgType::any, false});
  if (!member) return std::unexpected(member.error());
  auto reply = decode_bar_reply(**member);
  if (!reply) return std::unexpected(commands::invalid_args("reply", call.command, reply.error()));
  // The state is looked up after decoding, so a malformed reply is reported as an invalid argument
  // and leaves the table untouched.
  auto state = commands::state_arg<CaptureState>(call, "capture");
  if (!state) return std::unexpected(state.error());
  (*state)->deliver(std::move(*reply));
  return nlohmann::ordered_json();
}

}  // namespace

std::expected<BarReply, std::string> decode_bar_reply(const json& value) {
  BarReply r;
  if (value.is_array()) {
    // With five values the loop stops before index 5 and `targets` stays empty.
    if (value.size() != 5 && value.size() != 6)
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected 5 or 6 values");
    for (std::size_t i = 0; i < value.size(); ++i)
      if (auto read = read_field(r, i, value[i]); !read) return std::unexpected(read.error());
    return r;
  }
  if (!value.is_object()) return std::unexpected(std::string("invalid type: expected an object or an array"));
  // Without this check a reply lacking an id would keep the default 0, which is also the id of the
  // first request.
  if (!value.contains("id")) return std::unexpected(std::string("missing field `id`"));
  for (std::size_t i = 0; i < field_names.size(); ++i) {
    auto it = value.find(field_names[i]);
    if (it == value.end()) continue;
    // Absent and null are one for the optional members; the others keep their defaults only
    // when absent.
    if (auto read = read_field(r, i, *it); !read) return std::unexpected(read.error());
  }
  return r;
}

CaptureState::Pending CaptureState::register_pending() {
  // fetch_add returns the value before the addition, so the first id is 0, and it needs no lock.
  const std::uint64_t id = next_id_.fetch_add(1);
  auto [sender, receiver] = ReplySlot::create();
  std::lock_guard lock(mutex_);
  // The sender is in the table before the caller learns the id, so even an immediate answer finds
  // it.
  pending_.insert_or_assign(id, std::move(sender));
  return {id, std::move(receiver)};
}

void CaptureState::forget(std::uint64_t id) {
  // Declared before the lock and so destroyed after it: the slot closes, and may wake its waiter,
  // with the mutex already released.
  std::optional<ReplySlot::Sender> dropped;
  std::lock_guard lock(mutex_);
  if (auto it = pending_.find(id); it != pending_.end()) {
    dropped.emplace(std::move(it->second));
    pending_.erase(it);
  }
}

bool CaptureState::deliver(BarReply reply) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(reply.id);
  if (it == pending_.end()) return false;
  ReplySlot::Sender sender = std::move(it->second);
  // Erased before the send, so a second reply with the same id gets false.
  pending_.erase(it);
  sender.send(std::move(reply));
  return true;
}

std::size_t CaptureState::pending_count() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

boost::asio::awaitable<std::expected<BarReply, CaptureError>> await_bar_reply(CaptureState& state, std::uint64_t id,
                                                                              ReplySlot::Receiver reply,
                                                                              runtime::Clock& clock) {
  // The time starts when the coroutine first runs, which is when the caller awaits it.
  const auto deadline = clock.now() + bar_reply_deadline;
  auto waiting = runtime::with_deadline(clock, deadline, reply.recv());
  auto outcome = co_await std::move(waiting);
  // Two layers: an empty outer value is the deadline, an empty inner one a sender dropped without
  // sending. A delivered reply needs no forget, since deliver has already erased the entry.
  if (!outcome) {
    state.forget(id);
    co_return std::unexpected(CaptureError::timed_out(bar_reply_deadline));
  }
  if (!*outcome) {
    state.forget(id);
    co_return std::unexpected(CaptureError::not_running());
  }
  co_return std::move(**outcome);
}

CaptureError capture_error_from_reply(const std::string& error, const std::string& target,
                                      const std::vector<std::string>& targets) {
  if (error == "unknown-target") return CaptureError::no_such_target(target, targets);
  return CaptureError::failed(error);
}

void bind_capture_commands(commands::Dispatcher& dispatcher) { dispatcher.bind_sync("bar_reply", bar_reply); }

}  // namespace plivor::app::capture_port
