// A semantic version (SemVer 2.0): three numbers, optional pre-release identifiers after "-" and
// optional build identifiers after "+". Ordering is SemVer precedence: numbers first, a
// pre-release before its release, identifiers compared one by one (numeric ones as numbers and
// before alphanumeric ones), build identifiers ignored. Plain value; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace plivor::semver {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // "rc.1" is {"rc", "1"}; empty for a release
  std::vector<std::string> build;        // kept for to_string(), ignored by comparisons

  // "1.5.0", "2.0.0-rc.1+build.7"; nothing around it (no "v", no white space). The error says
  // why the text is not a version ("the minor version is missing").
  static std::expected<SemVer, std::string> parse(std::string_view text);

  // The text it was parsed from (numbers in plain decimal).
  std::string to_string() const;
  bool is_pre_release() const { return !pre_release.empty(); }

  // Precedence: equal when only the build differs.
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

}  // namespace plivor::semver
