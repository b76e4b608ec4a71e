// Setup's store step: the store key, the store's HTTP handle and the opening of the store client,
// in that order, after the supervisor exists. plivor-dev opens the client the same way.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "app/http_util/http_client.hpp"
#include "app/lifecycle/startup.hpp"
#include "core/runtime/runtime.hpp"
#include "core/store/client/store_client.hpp"

namespace plivor::app::lifecycle {

struct StoreStepInputs {
  std::filesystem::path data_dir;
  StoreEndpoint endpoint;
  std::string_view public_key;  // the key line; the build's own unless plivor-dev gives one
  std::set<std::string> builtin_plugins{};
  std::shared_ptr<config::ConfigWatcher> config{};
  std::shared_ptr<plugins::PluginSupervisor> supervisor{};
  std::shared_ptr<plugins::SupervisorTaskList> plugin_tasks{};
  http_util::Seam seam{};  // plivor-dev and tests only
};

// The opened client, or the step's error text ("cannot start the Community Store client: ..."
// when the opening failed).
std::expected<store::StoreClientHandle, std::string> open_store_step(runtime::Runtime& runtime, StoreStepInputs inputs);

}  // namespace plivor::app::lifecycle
