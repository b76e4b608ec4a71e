// How a request to a plugin fails, with the texts the user and the agent see.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace plivor::plugins {

inline constexpr std::size_t max_in_flight = 32;

struct RpcError {
  enum class Kind { remote, timeout, too_many_in_flight, closed };
  explicit RpcError(Kind k, std::string remote = {}) : kind(k), remote_text(std::move(remote)) {}
  Kind kind;
  std::string remote_text;             // remote
  std::chrono::nanoseconds timeout{};  // timeout
  std::size_t limit = max_in_flight;   // too_many_in_flight
  std::string text() const;
};

// "10s", "1.5s", "250ms": the shortest unit form of a duration.
std::string format_duration(std::chrono::nanoseconds d);

using RpcResult = std::expected<nlohmann::json, RpcError>;

}  // namespace plivor::plugins
