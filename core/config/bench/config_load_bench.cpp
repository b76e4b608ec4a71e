// Loads configuration files of about 2 MB whose one object holds 50,000 members (plugin
// settings, token overrides, per-plugin volumes, as a script or a hand edit could leave them),
// through load_config and through the store's start, and prints the time of each. Each must stay
// well under a second; before the reader was linear the first took 54 s.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "core/config/config_store.hpp"
#include "core/files/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

std::string wide(const std::string& prefix, const std::string& suffix, const std::function<std::string(int)>& member) {
  std::string out = prefix;
  for (int i = 0; i < 50000; ++i) out += (i ? ",\n    " : "\n    ") + member(i);
  return out + suffix;
}

double seconds(const std::function<bool()>& run) {
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return -1;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  const struct {
    const char* name;
    std::string text;
  } documents[] = {
      {"plugins", wide("{\n  \"plugins\": {", "\n  }\n}\n",
                       [](int i) { return "\"plugin-" + std::to_string(i) + "\": {\"interval\": " + std::to_string(i) + "}"; })},
      {"appearance.tokens", wide("{\n  \"appearance\": {\"tokens\": {", "\n  }}\n}\n",
                                 [](int i) { return "\"--ext-token-" + std::to_string(i) + "\": \"#12345" + std::to_string(i % 10) + "\""; })},
      {"audio.plugins", wide("{\n  \"audio\": {\"plugins\": {", "\n  }}\n}\n",
                             [](int i) { return "\"plugin-" + std::to_string(i) + "\": {\"volume\": " + std::to_string(i % 100) + "}"; })},
  };
  int status = 0;
  for (const auto& doc : documents) {
    plivor::files::TempDir dir("plivor-config-bench");
    std::ofstream(dir.path() / "config.json", std::ios::binary) << doc.text;
    const double load = seconds([&] {
      auto loaded = plivor::config::load_config(dir.path());
      if (!loaded) std::fprintf(stderr, "%s: %s\n", doc.name, loaded.error().message().c_str());
      return loaded.has_value();
    });
    const double spawn = seconds([&] { return plivor::config::ConfigWatcher::spawn(dir.path()).has_value(); });
    std::printf("%-18s %.2f MB  load_config %7.3f s  store start %7.3f s\n", doc.name,
                static_cast<double>(doc.text.size()) / 1e6, load, spawn);
    if (load < 0 || spawn < 0) status = 1;
  }
  return status;
}
