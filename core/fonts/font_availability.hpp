// Which family names of a CSS font-family list this machine cannot draw. The web engine skips
// such a name itself, but only after walking the font configuration's alias rules once for every
// size and weight the page uses, tens of milliseconds on a first paint; a page that leaves the
// names out up front draws the same text. Any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plivor::fonts {

// The family names of a CSS font-family value, in order: unquoted, escapes resolved, blanks
// around each name removed. An empty entry is left out.
std::vector<std::string> css_font_family_names(std::string_view value);

// serif, sans-serif, system-ui and the other keywords the engine resolves itself.
bool is_css_generic_family(std::string_view name);

// The names the font configuration neither lists as an installed family nor binds to another
// family (as an alias such as "Helvetica" is bound to a metric twin), in the order given. A
// generic keyword is never among them.
std::vector<std::string> unavailable_font_families(std::span<const std::string> names);

// Loads the process's font configuration if no thread has yet. Call it on the thread that starts
// the others before they may use fonts: two threads loading it at once race inside the library.
void load_font_configuration();

}  // namespace plivor::fonts
