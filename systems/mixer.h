// The mixer library (SDL2_mixer) that plays the game's sounds and music, loaded when the sound engine
// first opens it rather than linked: it brings some forty libraries of its own (its decoders and
// synthesisers and theirs), which linked into the program would be mapped and linked at every start,
// the start-up screens' included, before the program's first line runs.
#pragma once

#include <SDL_mixer.h>

#include <string>

namespace mixer {

// The calls the game makes, under the library's names without "Mix_".
struct Calls {
    decltype(&Mix_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&Mix_QuerySpec) QuerySpec = nullptr;
    decltype(&Mix_AllocateChannels) AllocateChannels = nullptr;
    decltype(&Mix_LoadWAV_RW) LoadWAV_RW = nullptr;
    decltype(&Mix_FreeChunk) FreeChunk = nullptr;
    decltype(&Mix_PlayChannel) PlayChannel = nullptr;
    decltype(&Mix_Playing) Playing = nullptr;
    decltype(&Mix_HaltChannel) HaltChannel = nullptr;
    decltype(&Mix_FadeOutChannel) FadeOutChannel = nullptr;
    decltype(&Mix_Volume) Volume = nullptr;
    decltype(&Mix_RegisterEffect) RegisterEffect = nullptr;
    decltype(&Mix_UnregisterEffect) UnregisterEffect = nullptr;
    decltype(&Mix_LoadMUSType_RW) LoadMUSType_RW = nullptr;
    decltype(&Mix_FreeMusic) FreeMusic = nullptr;
    decltype(&Mix_PlayMusic) PlayMusic = nullptr;
    decltype(&Mix_HaltMusic) HaltMusic = nullptr;
    decltype(&Mix_VolumeMusic) VolumeMusic = nullptr;
};

// The library's calls, loaded on the first call (a caller meanwhile waits for it); null when the
// library cannot be loaded or lacks one of them, and then `load_error` says why. The game then runs
// as it does without an audio device.
const Calls* calls();
const char* load_error();

// A sound file decoded whole, or music opened to stream, from a regular file only: a FIFO named as a
// sound would stop the main thread at its first play, waiting for a writer. Null for any other file,
// a file that cannot be decoded, or without the library. Music is typed by its file's extension first,
// as the library's own loader by name does.
Mix_Chunk* load_chunk(const std::string& path);
Mix_Music* load_music(const std::string& path);

// Frees a sound the mixer decoded or one made in its layout (`Mix_Chunk` with `allocated` set, both
// buffers from SDL_malloc): the deleter of the engine's sounds.
void free_chunk(Mix_Chunk* chunk);

}  // namespace mixer
