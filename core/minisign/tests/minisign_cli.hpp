// Keys and signatures made by the minisign program itself, the peer whose files the verifier
// reads, in a temporary folder that goes with the object. For tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/files/temp_dir.hpp"

namespace plivor::minisign::testing {

class MinisignCli {
 public:
  // A key pair named `name`: <dir>/<name>.pub and <dir>/<name>.key, without a password.
  void make_key(const std::string& name) const {
    run("minisign -G -W -p " + pub_path(name).string() + " -s " + (dir_.path() / (name + ".key")).string());
  }

  // The signature text of `data` by key `name`; legacy with `legacy`.
  std::string sign(std::string_view data, const std::string& name, bool legacy = false,
                   const std::string& trusted = "timestamp:1 file:package") const {
    const auto file = dir_.path() / "data.bin";
    write(file, data);
    std::filesystem::remove(dir_.path() / "data.bin.minisig");
    run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + (dir_.path() / (name + ".key")).string() +
        " -m " + file.string() + " -t '" + trusted + "'");
    return read(dir_.path() / "data.bin.minisig");
  }

  std::filesystem::path pub_path(const std::string& name) const { return dir_.path() / (name + ".pub"); }
  std::string pub_file(const std::string& name) const { return read(pub_path(name)); }
  const std::filesystem::path& dir() const { return dir_.path(); }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void write(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

 private:
  static void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
  }

  files::TempDir dir_{"plivor-minisign"};
};

}  // namespace plivor::minisign::testing
