// What the program tells its module in the web processes as each one starts: a dictionary
// (a{sv}) given as the module's initialization data.
#pragma once

namespace plivor::app::host::web_extension {

// "b": the windows draw with software rendering.
inline constexpr const char* software_rendering_key = "software-rendering";

}  // namespace plivor::app::host::web_extension
