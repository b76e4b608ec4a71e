// Starts icon_standin.py for a test: two loopback HTTPS servers answering from a table of routes
// keyed by Host header and path, with their own CA; they end with this object.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/http_util/http_client.hpp"
#include "app/http_util/tests/standin_process.hpp"
#include "core/files/temp_dir.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace plivor::app::icons::testing {

class IconStandIn {
 public:
  IconStandIn()
      : process_({std::string(plivor::source_dir()) + "/app/icons/tests/icon_standin.py", "--dir", work_.path().string()}, 60000) {
    if (std::sscanf(process_.first_line().c_str(), "ready %d %d", &a_, &b_) != 2)
      throw std::runtime_error("the stand-in did not start: " + process_.first_line());
  }

  int port_a() const { return a_; }
  int port_b() const { return b_; }
  // Every host of `hosts` on port 443 reaches server a.
  http_util::Seam seam(const std::vector<std::string>& hosts) const {
    http_util::Seam seam;
    for (const auto& host : hosts) seam.connect_to.push_back(host + ":443:127.0.0.1:" + std::to_string(a_));
    seam.ca_file = (work_.path() / "ca.pem").string();
    return seam;
  }
  void set_routes(const nlohmann::json& routes) const { std::ofstream(work_.path() / "routes.json") << routes.dump(); }
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(work_.path() / "requests.log");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

 private:
  files::TempDir work_{"plivor-icon-standin"};
  http_util::testing::StandInProcess process_;
  int a_ = 0;
  int b_ = 0;
};

}  // namespace plivor::app::icons::testing
