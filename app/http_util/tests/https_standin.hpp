// Starts https_standin.py for a test: a loopback HTTPS server over a folder of files, with its own
// CA; it ends with this object.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/http_util/tests/standin_process.hpp"
#include "core/files/temp_dir.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace plivor::app::http_util::testing {

class HttpsStandIn {
 public:
  HttpsStandIn()
      : process_({std::string(plivor::source_dir()) + "/app/http_util/tests/https_standin.py", "--dir", work_.path().string()},
                 60000) {
    if (std::sscanf(process_.first_line().c_str(), "ready %d", &port_) != 1)
      throw std::runtime_error("the stand-in did not start: " + process_.first_line());
  }

  HttpsStandIn(const HttpsStandIn&) = delete;
  HttpsStandIn& operator=(const HttpsStandIn&) = delete;

  int port() const { return port_; }
  std::string ca_file() const { return (work_.path() / "ca.pem").string(); }
  // "https://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const { return "https://127.0.0.1:" + std::to_string(port_) + std::string(path); }

  // Serves `bytes` at `path` (which begins with "/").
  void put(std::string_view path, std::string_view bytes) const {
    const auto file = work_.path() / "site" / std::filesystem::path(path).relative_path();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  void set_mode(const nlohmann::json& mode) const { std::ofstream(work_.path() / "mode.json") << mode.dump(); }

  // Every request since the last clear, in arrival order: {"method", "path", "headers"}.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(work_.path() / "requests.log");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  void clear_requests() const { std::filesystem::remove(work_.path() / "requests.log"); }

 private:
  files::TempDir work_{"plivor-https-standin"};
  StandInProcess process_;
  int port_ = 0;
};

}  // namespace plivor::app::http_util::testing
