#include "app/platform/autostart.hpp"

#include <exception>

#include "core/config/config_store.hpp"
#include "core/json/reader.hpp"
#include "core/logging/log.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::app::platform::autostart {

namespace {

constexpr std::string_view not_confirmed = "autostart change was not confirmed by the operating system";
constexpr std::string_view poisoned_error = "autostart unavailable; restart plivor";
constexpr std::string_view worker_stopped = "autostart worker stopped; retry in Settings > System";

}  // namespace

std::string status_json(const AutostartStatus& status) {
  switch (status.state) {
    case State::unavailable: return R"({"state":"unavailable"})";
    case State::ready: return std::string(R"({"state":"ready","registered":)") + (*status.registered ? "true}" : "false}");
    case State::failed:
      if (!status.registered) return R"({"state":"failed","registered":null})";
      return std::string(R"({"state":"failed","registered":)") + (*status.registered ? "true}" : "false}");
  }
  return R"({"state":"unavailable"})";
}

std::expected<AutostartStatus, std::string> parse_status(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error().to_string());
  if (!value->is_object()) return std::unexpected("invalid type: expected internally tagged enum AutostartStatus");
  const auto state = value->find("state");
  if (state == value->end()) return std::unexpected(std::string("missing field `state`"));
  if (!state->is_string()) return std::unexpected(std::string("invalid type: `state` is not a string"));
  const std::string name = state->get<std::string>();
  const auto registered = value->find("registered");
  if (name == "unavailable") return AutostartStatus{State::unavailable, std::nullopt};
  if (name != "ready" && name != "failed") {
    return std::unexpected("unknown variant `" + name + "`, expected one of `unavailable`, `ready`, `failed`");
  }
  const State tag = name == "ready" ? State::ready : State::failed;
  if (registered == value->end()) return std::unexpected(std::string("missing field `registered`"));
  if (registered->is_null() && tag == State::failed) return AutostartStatus{tag, std::nullopt};
  if (!registered->is_boolean()) return std::unexpected(std::string("invalid type: `registered`, expected a boolean"));
  return AutostartStatus{tag, registered->get<bool>()};
}

CheckItemState check_item_state(const AutostartStatus& status) {
  if (status.state == State::unavailable || !status.registered) return {false, false};
  return {true, *status.registered};
}

void log_autostart_failure(std::string_view operation, std::string_view error) {
  logging::error(log_target,
                 "autostart operation failed; retry in Settings > System or check your operating system's login settings",
                 {{"operation", operation}, {"error", error}});
}

std::expected<bool, std::string> mark_autostart_initialized(config::ConfigWatcher& config) {
  struct NoError {};
  auto result = config.update([](const config::PlivorConfig& current)
                                  -> std::expected<std::pair<config::PlivorConfig, bool>, NoError> {
    config::PlivorConfig next = current;
    next.autostart_initialized = true;
    return std::pair{std::move(next), !current.autostart_initialized};
  });
  if (!result) {
    return std::unexpected("could not save the autostart initialization marker: " +
                           std::get<config::ConfigError>(result.error()).message());
  }
  return *result;
}

Autostart::Autostart(std::shared_ptr<AutostartBackend> backend, MarkInitialized mark, EmitChanged emit,
                     bool init_failed, AutostartStatus status)
    : backend_(std::move(backend)), mark_(std::move(mark)), emit_(std::move(emit)), init_failed_(init_failed),
      status_(status) {}

std::expected<void, std::string> Autostart::change_to(bool want) {
  auto marked = mark_();
  if (!marked) return std::unexpected(std::move(marked.error()));
  auto now = backend_->is_registered();
  if (!now) return std::unexpected(std::move(now.error()));
  if (*now != want) {
    if (auto changed = backend_->set_registered(want); !changed) return std::unexpected(std::move(changed.error()));
    now = backend_->is_registered();
    if (!now) return std::unexpected(std::move(now.error()));
    if (*now != want) return std::unexpected(std::string(not_confirmed));
  }
  return {};
}

std::shared_ptr<Autostart> Autostart::first_start(std::shared_ptr<AutostartBackend> backend, MarkInitialized mark,
                                                  EmitChanged emit) {
  bool init_failed = false;
  auto registration = [&]() -> std::expected<void, std::string> {
    auto first = mark();
    if (!first) return std::unexpected(std::move(first.error()));
    if (!*first) return {};
    auto now = backend->is_registered();
    if (!now) return std::unexpected(std::move(now.error()));
    if (*now) return {};
    if (auto changed = backend->set_registered(true); !changed) return std::unexpected(std::move(changed.error()));
    now = backend->is_registered();
    if (!now) return std::unexpected(std::move(now.error()));
    if (!*now) return std::unexpected(std::string(not_confirmed));
    return {};
  }();
  if (!registration) {
    log_autostart_failure("initialize", registration.error());
    init_failed = true;
  }
  AutostartStatus status;
  if (auto now = backend->is_registered(); !now) {
    log_autostart_failure("read", now.error());
    status = {State::failed, std::nullopt};
  } else {
    status = {init_failed ? State::failed : State::ready, *now};
  }
  return std::make_shared<Autostart>(std::move(backend), std::move(mark), std::move(emit), init_failed, status);
}

std::shared_ptr<Autostart> Autostart::unavailable() {
  return std::make_shared<Autostart>(nullptr, nullptr, nullptr, false, AutostartStatus{State::unavailable, std::nullopt});
}

std::expected<AutostartStatus, std::string> Autostart::run_operation(AutostartRequest request) {
  auto guard = mutex_.lock();
  if (!guard) {
    logging::error(log_target, "autostart state is poisoned; restart plivor", {{"error", "poisoned lock: another task failed inside"}});
    return std::unexpected(std::string(poisoned_error));
  }
  if (!backend_) return status_;
  State candidate = init_failed_ ? State::failed : State::ready;
  if (request.kind != AutostartRequest::Kind::read) {
    auto outcome = [&]() -> std::expected<bool, std::string> {
      bool want = request.enabled;
      if (request.kind == AutostartRequest::Kind::toggle) {
        auto now = backend_->is_registered();
        if (!now) return std::unexpected(std::move(now.error()));
        want = !*now;
      }
      if (auto changed = change_to(want); !changed) return std::unexpected(std::move(changed.error()));
      return want;
    }();
    if (outcome) {
      init_failed_ = false;
      logging::info(log_target, "autostart registration confirmed", {{"registered", *outcome}});
      candidate = State::ready;
    } else {
      log_autostart_failure("set", outcome.error());
      candidate = State::failed;
    }
  }
  AutostartStatus next;
  if (auto now = backend_->is_registered(); !now) {
    log_autostart_failure("read", now.error());
    next = {State::failed, std::nullopt};
  } else {
    next = {candidate, *now};
  }
  if (request.kind != AutostartRequest::Kind::read || next != status_) {
    auto sent = emit_ ? emit_(status_json(next)) : std::expected<void, std::string>();
    if (!sent) {
      logging::warn(log_target, "could not refresh autostart controls; reopen Settings > System", {{"error", sent.error()}});
    }
  }
  status_ = next;
  return next;
}

std::optional<AutostartStatus> Autostart::current_status() {
  auto guard = mutex_.lock();
  if (!guard) return std::nullopt;
  return status_;
}

void Autostart::set_emitter(EmitChanged emit) {
  auto guard = mutex_.lock();
  if (guard) emit_ = std::move(emit);
}

boost::asio::awaitable<std::expected<AutostartStatus, std::string>> request(runtime::Runtime& runtime,
                                                                            std::shared_ptr<Autostart> record,
                                                                            AutostartRequest req) {
  // The operation's own failure is caught on the worker, so only an aborted wait reaches the
  // coroutine as an exception.
  using Answer = std::expected<AutostartStatus, std::string>;
  auto body = [record, req]() -> std::expected<Answer, std::string> {
    try {
      return record->run_operation(req);
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    } catch (...) {
      return std::unexpected(std::string("the worker ended without an answer"));
    }
  };
  std::expected<Answer, std::string> outcome = std::unexpected(std::string("the worker was cancelled"));
  try {
    outcome = co_await runtime.run_blocking(body);
  } catch (const std::exception& e) {
    outcome = std::unexpected(std::string(e.what()));
  }
  if (outcome) co_return std::move(*outcome);
  const std::string failure = std::move(outcome.error());
  logging::error(log_target, worker_stopped, {{"error", failure}});
  co_return std::unexpected(std::string(worker_stopped));
}

}  // namespace plivor::app::platform::autostart
