// Which events pass: a list of directives, the most specific matching one decides.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging/log.hpp"

namespace plivor::logging {

// Target prefix of the MCP protocol and transport layer; the default filter holds it at warn.
inline constexpr std::string_view kMcpProtocolTarget = "plivor_core::mcp::protocol";

// Name of the environment variable whose directives replace the default filter.
inline constexpr const char* kFilterEnvVar = "PLIVOR_LOG";

enum class LevelFilter : std::uint8_t { trace, debug, info, warn, error, off };

struct Directive {
  std::string target;  // empty: every target
  LevelFilter level;
};

class Filter {
 public:
  Filter() = default;  // no directives: nothing passes
  explicit Filter(std::vector<Directive> directives);

  // Comma-separated directives: a bare level, or "module::path=level". Levels are
  // trace, debug, info, warn, error, off (any case). Empty directives are ignored, so an empty
  // text gives a filter without directives. nullopt when any directive does not parse.
  static std::optional<Filter> parse(std::string_view text);
  // info for everything, warn for kMcpProtocolTarget.
  static Filter defaults();
  // The value of PLIVOR_LOG (nullptr: unset): used when it is valid UTF-8 and parses, else the
  // default.
  static Filter from_env_value(const char* value);
  static Filter from_env();

  bool enabled(Level level, std::string_view target) const;
  // The most verbose level any target can pass at; nullopt when nothing can pass.
  std::optional<Level> most_verbose() const;

  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
};

}  // namespace plivor::logging
