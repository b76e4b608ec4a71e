/*
 * Helpers for schema output: readable type names and the inline form of integers.
 */
#include "core/json/typed_schema.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace plivor::json::detail {

std::string demangle(const char* mangled) {
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as the deleter. On failure the
  // mangled name is returned.
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

std::string last_component(std::string_view full_name) {
  const auto at = full_name.rfind("::");
  return std::string(at == std::string_view::npos ? full_name : full_name.substr(at + 2));
}

nlohmann::json integer_form(bool is_signed, std::size_t bytes, std::string_view format) {
  // `format` replaces only the word; the limits below still follow from signedness and size, so an
  // unsigned 4-byte integer gets a minimum and no maximum.
  const std::string word = format.empty() ? std::string(is_signed ? "int" : "uint") + std::to_string(bytes * 8) : std::string(format);
  nlohmann::json out{{"format", word}, {"type", "integer"}};
  if (!is_signed) out["minimum"] = 0;
  if (!is_signed && bytes == 1) out["maximum"] = 255;
  if (!is_signed && bytes == 2) out["maximum"] = 65535;
  return out;
}

}  // namespace plivor::json::detail
