// Error values of the platform layer: a message with an optional chain of causes.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace plivor::app::platform {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  // The message and every cause after it, joined with ": ".
  std::string full_text() const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

using Result = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(std::string message, Error cause) {
  return std::unexpected(Error(std::move(message), std::move(cause)));
}

}  // namespace plivor::app::platform
