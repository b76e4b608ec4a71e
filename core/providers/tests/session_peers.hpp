// Real peers for the media and audio worker tests: a private session bus, the test media
// player on it, and a user sound server with a null sink in a temporary runtime folder. Each is
// started as a child process of its own and stopped (by its pid) when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace plivor::providers::testing {

// A child with its standard output on a pipe; killed and reaped on destruction.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (rc != 0) {
      ::close(out_);
      throw std::runtime_error("cannot start " + argv[0]);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  // The next line of its output, waiting at most `bound`.
  std::optional<std::string> read_line(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::string line;
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
      char c;
      const auto n = ::read(out_, &c, 1);
      if (n == 1) {
        if (c == '\n') return line;
        line += c;
      } else if (n == 0) {
        return std::nullopt;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return std::nullopt;
  }
  void signal(int sig) const { ::kill(pid_, sig); }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// dbus-daemon --session on an address of its own, made this process's session bus.
class PrivateSessionBus {
 public:
  PrivateSessionBus() : daemon_({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}) {
    auto address = daemon_.read_line();
    if (!address || address->empty()) throw std::runtime_error("dbus-daemon gave no address");
    address_ = *address;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateSessionBus() { ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/plivor-test-bus", 1); }
  const std::string& address() const { return address_; }

 private:
  Child daemon_;
  std::string address_;
};

inline std::string source_dir() {
  const char* dir = std::getenv("PLIVOR_SOURCE_DIR");
  return dir ? dir : ".";
}

// The test player under org.mpris.MediaPlayer2.<name>, ready once the name is owned.
class TestPlayer {
 public:
  explicit TestPlayer(const std::string& name, std::vector<std::string> options = {})
      : child_(argv(name, std::move(options))) {
    if (child_.read_line() != "ready") throw std::runtime_error("test player " + name + " did not start");
  }
  void pause_process() const { child_.signal(SIGSTOP); }
  void resume_process() const { child_.signal(SIGCONT); }

 private:
  static std::vector<std::string> argv(const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> out{"/usr/bin/python3", source_dir() + "/core/providers/tests/fixtures/mpris_test_player.py", name};
    out.insert(out.end(), options.begin(), options.end());
    return out;
  }
  Child child_;
};

// pulseaudio with a null sink in a temporary runtime folder, made this process's server.
class PrivateSoundServer {
 public:
  PrivateSoundServer() : dir_(make_dir()), daemon_(argv(dir_)) {
    socket_ = dir_ + "/pulse/native";
    for (int i = 0; i < 500 && !std::filesystem::exists(socket_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(socket_)) throw std::runtime_error("pulseaudio did not start");
    ::setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
  }
  ~PrivateSoundServer() {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/plivor-test-pulse", 1);
    daemon_.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void stop() { daemon_.stop(); }
  // Output of a pactl command against this server.
  std::string pactl(const std::string& args) const {
    std::string out;
    const std::string command = "PULSE_SERVER=unix:" + socket_ + " pactl " + args + " 2>&1";
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
      ::pclose(p);
    }
    return out;
  }

 private:
  static std::string make_dir() {
    char pattern[] = "/tmp/plivor-pulse-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }
  static std::vector<std::string> argv(const std::string& dir) {
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    ::setenv("PULSE_RUNTIME_PATH", (dir + "/pulse").c_str(), 1);
    ::setenv("HOME", dir.c_str(), 1);
    // The server would announce itself on the session bus: never on the machine's.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/plivor-test-bus", 1);
    return {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
            "--load=module-native-protocol-unix auth-anonymous=1",
            "--load=module-null-sink sink_name=plivor_null sink_properties=\"device.description='Plivor Test Sink'\""};
  }
  std::string dir_;
  Child daemon_;
  std::string socket_;
};

}  // namespace plivor::providers::testing
