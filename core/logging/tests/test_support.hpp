// Temp folders and a settable wall clock for the logging tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "core/files/temp_dir.hpp"
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace plivor::logging::testing {

// Atomic because the writer thread reads the clock while a test or its before_write hook sets it.
inline std::atomic<std::int64_t> g_fake_now_us{0};

// A plain function over a global, since WallClock is a bare function pointer and a capturing
// lambda would not convert to it.
inline std::chrono::system_clock::time_point fake_clock() {
  return std::chrono::system_clock::time_point(std::chrono::microseconds(g_fake_now_us.load()));
}

// Microseconds since the epoch of a UTC civil time.
inline std::int64_t utc_us(int y, unsigned mo, unsigned d, int h, int mi, int s, int us = 0) {
  using namespace std::chrono;
  // The day type needs its full name here: the variable being declared already hides it in its own
  // initializer.
  const sys_days day = year{y} / month{mo} / std::chrono::day{d};
  const auto t = day + hours(h) + minutes(mi) + seconds(s) + microseconds(us);
  return duration_cast<microseconds>(t.time_since_epoch()).count();
}

inline void set_fake_now(std::int64_t us) { g_fake_now_us.store(us); }

class TempDir : public files::TempDir {
 public:
  TempDir() : files::TempDir("plivor-log") {}
};

// A file that cannot be opened reads as an empty string.
inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// "a\nb\n" gives two elements; the final newline adds no third.
inline std::vector<std::string> read_lines(const std::filesystem::path& p) {
  std::vector<std::string> out;
  std::istringstream in(read_text(p));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace plivor::logging::testing
