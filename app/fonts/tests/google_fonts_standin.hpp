// Starts google_fonts_standin.py for a test: the two Google hosts over loopback HTTPS, reached
// through the client's seam. The server ends with this object (its standard input closes), and
// also when the test process dies.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/http_util/http_client.hpp"
#include "app/http_util/tests/standin_process.hpp"
#include "core/files/temp_dir.hpp"
#include "tools/source_dir/source_dir.hpp"


namespace plivor::app::fonts::testing {

class GoogleFontsStandIn {
 public:
  GoogleFontsStandIn()
      : process_({std::string(plivor::source_dir()) + "/app/fonts/tests/google_fonts_standin.py", "--dir",
                  work_.path().string(), "--woff2-dir", woff2_dir()},
                 120000) {
    if (std::sscanf(process_.first_line().c_str(), "ready %d %d", &https_port_, &http_port_) != 2) {
      throw std::runtime_error("the stand-in did not start: " + process_.first_line());
    }
    for (const char* host : {"fonts.googleapis.com", "fonts.gstatic.com"}) {
      seam_.connect_to.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(https_port_));
      seam_.connect_to.push_back(std::string(host) + ":80:127.0.0.1:" + std::to_string(http_port_));
    }
    seam_.ca_file = (work_.path() / "ca.pem").string();
  }

  GoogleFontsStandIn(const GoogleFontsStandIn&) = delete;
  GoogleFontsStandIn& operator=(const GoogleFontsStandIn&) = delete;

  const http_util::Seam& seam() const { return seam_; }
  int https_port() const { return https_port_; }
  const std::filesystem::path& dir() const { return work_.path(); }

  void set_mode(const nlohmann::json& mode) const { std::ofstream(work_.path() / "mode.json") << mode.dump(); }

  // Every request since the last clear, in arrival order.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(work_.path() / "requests.log");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  void clear_requests() const { std::filesystem::remove(work_.path() / "requests.log"); }

 private:
  // Generating the WOFF2 files the first time takes a few seconds; the build folder keeps them.
  std::string woff2_dir() const {
    const char* binary_dir = std::getenv("PLIVOR_BINARY_DIR");
    return binary_dir != nullptr ? std::string(binary_dir) + "/font-standin-woff2" : (work_.path() / "woff2").string();
  }

  files::TempDir work_{"plivor-font-standin"};
  http_util::testing::StandInProcess process_;
  int https_port_ = 0;
  int http_port_ = 0;
  http_util::Seam seam_;
};

// Tests of one suite share one stand-in, set back to its plain answers before each test.
class StandInTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { standin_ = new GoogleFontsStandIn(); }
  static void TearDownTestSuite() {
    delete standin_;
    standin_ = nullptr;
  }
  void SetUp() override {
    standin_->set_mode(nlohmann::json::object());
    standin_->clear_requests();
  }
  static inline GoogleFontsStandIn* standin_ = nullptr;
};

}  // namespace plivor::app::fonts::testing
