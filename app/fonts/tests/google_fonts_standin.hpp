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
#include "core/files/temp_dir.hpp"

extern char** environ;

namespace plivor::app::fonts::testing {

class GoogleFontsStandIn {
 public:
  GoogleFontsStandIn() {
    const std::string script = std::string(PLIVOR_SOURCE_DIR) + "/app/fonts/tests/google_fonts_standin.py";
    const char* binary_dir = std::getenv("PLIVOR_BINARY_DIR");
    const std::string woff2_dir = binary_dir != nullptr ? std::string(binary_dir) + "/font-standin-woff2"
                                                        : (work_.path() / "woff2").string();
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string dir = work_.path().string();
    std::vector<std::string> args = {"python3", script, "--dir", dir, "--woff2-dir", woff2_dir};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start the stand-in");
    }
    const std::string line = read_line(out[0]);
    ::close(out[0]);
    if (std::sscanf(line.c_str(), "ready %d %d", &https_port_, &http_port_) != 2) {
      throw std::runtime_error("the stand-in did not start: " + line);
    }
    for (const char* host : {"fonts.googleapis.com", "fonts.gstatic.com"}) {
      seam_.connect_to.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(https_port_));
      seam_.connect_to.push_back(std::string(host) + ":80:127.0.0.1:" + std::to_string(http_port_));
    }
    seam_.ca_file = (work_.path() / "ca.pem").string();
  }

  ~GoogleFontsStandIn() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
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
  // Generating the WOFF2 files the first time takes a few seconds.
  static std::string read_line(int fd) {
    std::string line;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 120000) <= 0) return line;
      char c;
      const ssize_t n = ::read(fd, &c, 1);
      if (n <= 0 || c == '\n') return line;
      line += c;
    }
  }

  files::TempDir work_{"plivor-font-standin"};
  pid_t pid_ = -1;
  int stdin_ = -1;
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
