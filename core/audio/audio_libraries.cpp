#include "core/audio/audio_libraries.hpp"

#include "core/runtime/shared_library.hpp"

namespace plivor::audio {

namespace {

#define PLIVOR_AUDIO_RESOLVE(f)                                           \
  if (auto found = library->function<decltype(&::f)>(#f); found) {        \
    api.f = *found;                                                       \
  } else {                                                                \
    return std::unexpected(std::move(found.error()));                     \
  }

std::expected<SdlApi, std::string> load_sdl() {
  auto library = runtime::SharedLibrary::open("libSDL2-2.0.so.0");
  if (!library) return std::unexpected(std::move(library.error()));
  SdlApi api;
  PLIVOR_SDL_FUNCTIONS(PLIVOR_AUDIO_RESOLVE)
  return api;
}

std::expected<SndfileApi, std::string> load_sndfile() {
  auto library = runtime::SharedLibrary::open("libsndfile.so.1");
  if (!library) return std::unexpected(std::move(library.error()));
  SndfileApi api;
  PLIVOR_SNDFILE_FUNCTIONS(PLIVOR_AUDIO_RESOLVE)
  return api;
}

#undef PLIVOR_AUDIO_RESOLVE

template <class Api>
std::expected<const Api*, std::string> table_of(const std::expected<Api, std::string>& loaded) {
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace

std::expected<const SdlApi*, std::string> sdl_api() {
  static const auto loaded = load_sdl();
  return table_of(loaded);
}

std::expected<const SndfileApi*, std::string> sndfile_api() {
  static const auto loaded = load_sndfile();
  return table_of(loaded);
}

}  // namespace plivor::audio
