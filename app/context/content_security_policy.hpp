// The pages' content-security policy: directive name to source list, and the header text sent
// with an HTML page (script hashes appended to script-src).
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

namespace plivor::app::context {

using ContentSecurityPolicy = std::map<std::string, std::string>;

// The ten directives the application pages run under.
ContentSecurityPolicy default_content_security_policy();

// `script-src` gets "'self'" first (when missing) and then the hashes; a directive without
// additions stays as configured. Directives are joined with "; ".
std::string csp_header(const ContentSecurityPolicy& policy, std::span<const std::string> script_hashes);

}  // namespace plivor::app::context
