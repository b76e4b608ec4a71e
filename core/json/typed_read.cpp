#include "core/json/record.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "core/json/value.hpp"

namespace plivor::json::detail {

std::string expected_names(const std::vector<std::string_view>& names, std::string_view none) {
  auto quoted = [](std::string_view n) {
    std::string out;
    out.reserve(n.size() + 2);
    out.push_back('`');
    out.append(n);
    out.push_back('`');
    return out;
  };
  switch (names.size()) {
    case 0: return std::string(none);
    case 1: return "expected " + quoted(names[0]);
    case 2: return "expected " + quoted(names[0]) + " or " + quoted(names[1]);
    default: {
      std::string out = "expected one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += quoted(names[i]);
      }
      return out;
    }
  }
}

std::string demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

std::string last_component(std::string_view full_name) {
  const auto at = full_name.rfind("::");
  return std::string(at == std::string_view::npos ? full_name : full_name.substr(at + 2));
}

nlohmann::json integer_form(bool is_signed, std::size_t bytes, std::string_view format) {
  const std::string word = format.empty() ? std::string(is_signed ? "int" : "uint") + std::to_string(bytes * 8) : std::string(format);
  nlohmann::json out{{"format", word}, {"type", "integer"}};
  if (!is_signed) out["minimum"] = 0;
  if (!is_signed && bytes == 1) out["maximum"] = 255;
  if (!is_signed && bytes == 2) out["maximum"] = 65535;
  return out;
}

std::string integer_name(bool is_signed, std::size_t bytes) {
  std::string out(1, is_signed ? 'i' : 'u');
  out.append(std::to_string(bytes * 8));
  return out;
}

nlohmann::ordered_json to_ordered_value(const nlohmann::json& value) {
  using nlohmann::detail::value_t;
  switch (value.type()) {
    case value_t::array: {
      nlohmann::ordered_json out = nlohmann::ordered_json::array();
      for (const auto& element : value) out.push_back(to_ordered_value(element));
      return out;
    }
    case value_t::object: {
      nlohmann::ordered_json out = nlohmann::ordered_json::object();
      for (const auto& [key, v] : value.get_ref<const nlohmann::json::object_t&>()) {
        append_new_member(out, key, to_ordered_value(v));
      }
      return out;
    }
    case value_t::boolean: return value.get<bool>();
    case value_t::number_integer: return value.get<std::int64_t>();
    case value_t::number_unsigned: return value.get<std::uint64_t>();
    case value_t::number_float: return value.get<double>();
    case value_t::string: return value.get_ref<const std::string&>();
    default: return nullptr;
  }
}

}  // namespace plivor::json::detail
