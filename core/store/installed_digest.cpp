#include "core/store/installed_digest.hpp"

namespace plivor::store {

bool digest_installed_plugin(const std::filesystem::path&, std::string_view, std::string_view) { return false; }

}  // namespace plivor::store
