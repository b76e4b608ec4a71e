#pragma once
// FOR THE INTEGRATOR: a result record the registrations name whose declaration belongs to the
// tool catalogue (with the store's install records) but had not landed when the registrations
// were written. It follows the published schema of its tool; delete it here and in
// registrations_pending.cpp as soon as the catalogue's own one lands.

#include <string>

#include "core/json/record.hpp"
#include "core/mcp/record_of.hpp"

namespace plivor::mcp {

struct ThemeInstallOutcome {
  std::string name;
  std::string version;
  std::string path;
  bool active = false;
};

}  // namespace plivor::mcp

namespace plivor::json {

PLIVOR_MCP_DECLARE_RECORD(ThemeInstallOutcome);

}  // namespace plivor::json
