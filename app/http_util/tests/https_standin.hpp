// Starts https_standin.py for a test: a loopback HTTPS server over a folder of files, with its own
// CA. The server ends with this object (its standard input closes), and also when the test
// process dies.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/files/temp_dir.hpp"

extern char** environ;

namespace plivor::app::http_util::testing {

class HttpsStandIn {
 public:
  HttpsStandIn() {
    const std::string script = std::string(PLIVOR_SOURCE_DIR) + "/app/http_util/tests/https_standin.py";
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {"python3", script, "--dir", work_.path().string()};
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
      throw std::runtime_error("cannot start the HTTPS stand-in");
    }
    const std::string line = read_line(out[0]);
    ::close(out[0]);
    if (std::sscanf(line.c_str(), "ready %d", &port_) != 1) throw std::runtime_error("the stand-in did not start: " + line);
  }

  ~HttpsStandIn() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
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
  static std::string read_line(int fd) {
    std::string line;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) return line;
      char c;
      const ssize_t n = ::read(fd, &c, 1);
      if (n <= 0 || c == '\n') return line;
      line += c;
    }
  }

  files::TempDir work_{"plivor-https-standin"};
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace plivor::app::http_util::testing
