/*
 * Defines how an InstallOutcome is written as JSON: each member is tied to its key, so
 * replaced_version becomes "replacedVersion", together with the descriptions of the record.
 */
#include "core/store/install_outcome.hpp"

namespace plivor::json {

using store::InstallOutcome;

const Record<InstallOutcome>& RecordOf<InstallOutcome>::record() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. C++ guarantees that concurrent first calls initialise it once.
  static const Record<InstallOutcome> r =
      Record<InstallOutcome>("InstallOutcome")
          .required("id", &InstallOutcome::id)
          .required("version", &InstallOutcome::version)
          .optional("replacedVersion", &InstallOutcome::replaced_version, {.write_null = true})
          .required("status", &InstallOutcome::status)
          .optional("error", &InstallOutcome::error, {.write_null = true})
          .required("settled", &InstallOutcome::settled,
                    {.description = "A terminal status arrived within the wait; `false` means the plugin\n"
                                    "is still starting."})
          .optional("backup", &InstallOutcome::backup, {.write_null = true})
          .describe("What an install or update produced.")
          .ignore_unknown();
  return r;
}

}  // namespace plivor::json
