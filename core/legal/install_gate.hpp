#pragma once
// The refusal of every install while the terms of use are not accepted, wherever the install
// starts (the settings window or an agent's store tool).

#include <string_view>

namespace plivor::legal {

inline constexpr std::string_view terms_not_accepted_text =
    "the terms of use are not accepted yet; accept them under Settings \u203a Legal, then install again";

}  // namespace plivor::legal
