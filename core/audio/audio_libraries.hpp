// The audio stack's libraries (SDL for the output, libsndfile with its codecs for decoding),
// loaded on the first sound rather than by the program's start: most sessions play none. The
// headers still give the types; each table holds the functions we call.
#pragma once

#include <SDL2/SDL.h>
#include <sndfile.h>

#include <expected>
#include <string>

#include "core/runtime/shared_library.hpp"

namespace plivor::audio {

#define PLIVOR_SDL_FUNCTIONS(X)                                                                        \
  X(SDL_SetHint) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_WasInit) X(SDL_Quit) X(SDL_GetError) \
  X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice) X(SDL_GetAudioDeviceStatus) X(SDL_CloseAudioDevice)

#define PLIVOR_SNDFILE_FUNCTIONS(X) X(sf_open_fd) X(sf_close) X(sf_readf_float) X(sf_seek) X(sf_strerror)

struct SdlApi {
  PLIVOR_SDL_FUNCTIONS(PLIVOR_FUNCTION_MEMBER)
};

struct SndfileApi {
  PLIVOR_SNDFILE_FUNCTIONS(PLIVOR_FUNCTION_MEMBER)
};

// Loaded on the first call, once; later calls give the same table or the same error
// ("could not load <library>: <reason>").
std::expected<const SdlApi*, std::string> sdl_api();
std::expected<const SndfileApi*, std::string> sndfile_api();

}  // namespace plivor::audio
