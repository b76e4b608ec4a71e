// The font family names of the bundled themes that this machine cannot draw, judged on a thread
// of their own while the toolkit starts. Each window's page leaves them out of the font lists it
// applies: the engine would skip them too, but only after a walk of the font configuration for
// every size and weight, which the first paint waits for.
#pragma once

#include <future>
#include <string>
#include <vector>

namespace plivor::app::lifecycle {

std::shared_future<std::vector<std::string>> judge_theme_fonts();

}  // namespace plivor::app::lifecycle
