// An error as the program reports it: a message, with the underlying errors beneath it in order
// (outermost first). Shown as the message followed by each cause after ": ".
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace plivor::app::http_util {

struct ErrorChain {
  std::string message;
  std::vector<std::string> causes;

  ErrorChain() = default;
  explicit ErrorChain(std::string m) : message(std::move(m)) {}
  ErrorChain(std::string m, std::string cause) : message(std::move(m)), causes{std::move(cause)} {}
  // `m` with `inner` and everything beneath it as its causes.
  ErrorChain(std::string m, const ErrorChain& inner) : message(std::move(m)) {
    causes.push_back(inner.message);
    causes.insert(causes.end(), inner.causes.begin(), inner.causes.end());
  }

  // "message: cause: cause".
  std::string text() const {
    std::string out = message;
    for (const std::string& c : causes) out += ": " + c;
    return out;
  }

  bool operator==(const ErrorChain&) const = default;
};

}  // namespace plivor::app::http_util
