/*
 * Flattens an error chain into one string, walking its causes from outermost to innermost.
 */
#include "app/platform/error.hpp"

namespace plivor::app::platform {

std::string Error::full_text() const {
  std::string text = message_;
  for (const Error* c = cause(); c; c = c->cause()) text += ": " + c->message();
  return text;
}

}  // namespace plivor::app::platform
