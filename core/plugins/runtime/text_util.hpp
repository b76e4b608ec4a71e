// Small text helpers of the plugin runtime.
#pragma once

#include "core/text/unicode.hpp"

namespace plivor::plugins {

// Without Unicode white space at either end.
using ::plivor::text::trim_white_space;

}  // namespace plivor::plugins
