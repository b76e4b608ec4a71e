// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
#pragma once

#include <expected>
#include <string>

#include "app/context/app_context.hpp"

namespace plivor::app::lifecycle {

// The error is the one line for standard error; the process then ends with 101.
std::expected<context::AppContext, std::string> build_context_on_thread();

}  // namespace plivor::app::lifecycle
