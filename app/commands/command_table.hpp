// The command surface: every command a window can call, with how it runs, the arguments it
// decodes by key, how it uses the calling window and the subsystem that owns its body. One
// table; read-only, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace plivor::app::commands {

// sync: runs on the delivering thread; async: a task on the runtime; here: answered by the
// dispatcher itself, synchronously.
enum class RunMode : std::uint8_t { sync, async, here };

enum class ArgType : std::uint8_t { string, boolean, integer, number, array, object, any };

struct ArgSpec {
  std::string_view key;
  ArgType type = ArgType::any;
  bool optional = false;
};

inline constexpr std::size_t max_args = 6;

struct CommandRow {
  std::string_view name;
  RunMode run = RunMode::sync;
  // "caller", the roles the body accepts ("bar,overlay"), or empty.
  std::string_view window;
  int sub = 0;
  std::array<ArgSpec, max_args> arg_slots{};
  std::uint8_t arg_count = 0;

  std::span<const ArgSpec> args() const { return {arg_slots.data(), arg_count}; }
};

inline constexpr std::size_t command_count = 80;

// In name order.
std::span<const CommandRow> command_table();

// The row of exactly this name: one length test and at most 13 comparisons, no allocation.
const CommandRow* find_command(std::string_view name) noexcept;

std::string_view run_mode_name(RunMode mode);

}  // namespace plivor::app::commands
