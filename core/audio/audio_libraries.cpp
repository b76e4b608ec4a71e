/*
 * Fills each function table from its shared library on first use and hands out pointers into that
 * one cached result.
 */
#include "core/audio/audio_libraries.hpp"

namespace plivor::audio {

namespace {

std::expected<SdlApi, std::string> load_sdl() {
  return runtime::load_functions<SdlApi>("libSDL2-2.0.so.0", [](const auto& library, SdlApi& api, std::string& error) {
    return true PLIVOR_SDL_FUNCTIONS(PLIVOR_RESOLVE_FUNCTION);
  });
}

std::expected<SndfileApi, std::string> load_sndfile() {
  return runtime::load_functions<SndfileApi>("libsndfile.so.1", [](const auto& library, SndfileApi& api, std::string& error) {
    return true PLIVOR_SNDFILE_FUNCTIONS(PLIVOR_RESOLVE_FUNCTION);
  });
}

// The returned pointer refers into `loaded`, so the argument must outlive it; both callers pass a
// function-local static.
template <class Api>
std::expected<const Api*, std::string> table_of(const std::expected<Api, std::string>& loaded) {
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace

std::expected<const SdlApi*, std::string> sdl_api() {
  // The language guards this initialisation, so concurrent first callers wait for a single load.
  static const auto loaded = load_sdl();
  return table_of(loaded);
}

std::expected<const SndfileApi*, std::string> sndfile_api() {
  static const auto loaded = load_sndfile();
  return table_of(loaded);
}

}  // namespace plivor::audio
