// The one error type of the JSON layer: a message and, when the error came from text, where.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plivor::json {

struct Position {
  std::size_t line = 1;    // 1-based
  std::size_t column = 0;  // bytes since the last line feed (0 right after one)
  bool operator==(const Position&) const = default;
};

// The position reached after consuming the first `consumed` bytes of `text`. Computed only
// when an error is made, so parsing never tracks lines.
Position position_after(std::string_view text, std::size_t consumed);

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, std::optional<Position> position = std::nullopt)
      : message_(std::move(message)), position_(position) {}

  // The message without its position ("missing field `id`").
  const std::string& message() const { return message_; }
  const std::optional<Position>& position() const { return position_; }
  // The full text: "message at line L column C", or the bare message without a position.
  std::string to_string() const;
  std::string what() const { return to_string(); }

  bool operator==(const Error&) const = default;

 private:
  std::string message_;
  std::optional<Position> position_;
};

}  // namespace plivor::json
