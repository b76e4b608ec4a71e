// The audio parameter readers and the path rule on arbitrary JSON text: never a crash, and an
// accepted source path never names a parent, the root or a drive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/audio/audio_protocol.hpp"
#include "core/json/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plivor::audio;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = plivor::json::parse(text);
  if (!value) return 0;
  (void)read_volume(*value);
  (void)read_seek(*value);
  (void)read_control(*value);
  auto play = read_audio_play(*value);
  if (play) {
    const std::string& path = play->source.path;
    if (plain_relative_path(path) &&
        (path.starts_with('/') || path == ".." || path.starts_with("../") || path.ends_with("/..") ||
         path.find("/../") != std::string::npos || path.find_first_of(std::string_view(":\\\0", 3)) != std::string::npos)) {
      std::abort();
    }
    (void)valid_playback_id(play->playback_id);
  }
  return 0;
}
