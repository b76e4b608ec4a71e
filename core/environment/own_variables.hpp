#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plivor::environment {

// Sets a variable that one of this program's own libraries reads (the web engine's switches),
// unless the environment already has it: a value the user set wins. A variable set here is the
// program's alone and is left out of the environment of every program it starts, so an
// application opened from the bar does not run with the bar's engine switches.
// Call it before other threads exist, as any setenv.
void set_own(const std::string& name, const std::string& value);

// The variables set by set_own, in the order they were set.
std::vector<std::string> own_names();

// The environment for a program this one starts: this process's environment without the
// variables set by set_own, as NAME=VALUE entries.
std::vector<std::string> for_children();

// Pointers into `entries`, ending with a null one, as execve and posix_spawn take them.
std::vector<char*> entry_pointers(std::vector<std::string>& entries);

}  // namespace plivor::environment
