#pragma once
// The media layer's audio device and the mixer on it are one per process, shared by every copy of the
// sound library a test process loads, and the sound engine keeps them open for the life of the
// process. A test that opened them closes them for good: the mixer left open counts the next opening
// as its own without a device of the next test's choosing, and after SDL_Quit it plays into a device
// that no longer runs; a child process a later test forks inherits the open mixer without its thread.
#include <SDL.h>
#include <SDL_mixer.h>

namespace tbtest {

inline void close_audio_device() {
    int rate = 0, channels = 0;
    Uint16 format = 0;
    while (Mix_QuerySpec(&rate, &format, &channels)) Mix_CloseAudio();
    while (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace tbtest
