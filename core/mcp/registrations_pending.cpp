// FOR THE INTEGRATOR: see registrations_pending.hpp.
#include "core/mcp/registrations_pending.hpp"

namespace plivor::json {

using namespace mcp;

// The record is built once, on the first call, and C++ makes that step safe across threads;
// callers may keep the reference. Each key is tied to a member pointer, so renaming a field leaves
// its key unchanged.
const Record<ThemeInstallOutcome>& RecordOf<ThemeInstallOutcome>::record() {
  using O = ThemeInstallOutcome;
  static const Record<O> r = Record<O>("ThemeInstallOutcome")
                                 .required("name", &O::name)
                                 .required("version", &O::version)
                                 .required("path", &O::path)
                                 .required("active", &O::active, {.description = "The installed theme is the active one."})
                                 .describe("What a theme install produced.")
                                 .ignore_unknown();
  return r;
}

}  // namespace plivor::json
