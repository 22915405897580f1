#include "systems/mixer.h"

#include <dlfcn.h>

#include <string>

#include "utils/dynamic_library.h"

namespace mixer {
namespace {

constexpr const char* LIBRARY = "libSDL2_mixer-2.0.so.0";

using dynamic_library::bind;

struct Loaded {
    Calls calls;
    std::string error;  // empty when every call was bound
};

const Loaded& loaded() {
    static const Loaded* const l = [] {
        auto* out = new Loaded;  // never freed: the library stays loaded for the run
        // Bound lazily, as the loader binds the libraries a program is linked with: its libraries'
        // thousands of calls are looked up as they are first made, not all of them here.
        void* library = dynamic_library::open(LIBRARY, RTLD_LAZY, out->error);
        if (!library) return out;
        Calls& c = out->calls;
        const bool all =
            bind(library, c.OpenAudioDevice, "Mix_OpenAudioDevice") && bind(library, c.QuerySpec, "Mix_QuerySpec") &&
            bind(library, c.AllocateChannels, "Mix_AllocateChannels") && bind(library, c.LoadWAV, "Mix_LoadWAV") &&
            bind(library, c.FreeChunk, "Mix_FreeChunk") && bind(library, c.PlayChannel, "Mix_PlayChannel") &&
            bind(library, c.Playing, "Mix_Playing") && bind(library, c.HaltChannel, "Mix_HaltChannel") &&
            bind(library, c.FadeOutChannel, "Mix_FadeOutChannel") && bind(library, c.Volume, "Mix_Volume") &&
            bind(library, c.RegisterEffect, "Mix_RegisterEffect") &&
            bind(library, c.UnregisterEffect, "Mix_UnregisterEffect") && bind(library, c.LoadMUS, "Mix_LoadMUS") &&
            bind(library, c.FreeMusic, "Mix_FreeMusic") && bind(library, c.PlayMusic, "Mix_PlayMusic") &&
            bind(library, c.HaltMusic, "Mix_HaltMusic") && bind(library, c.VolumeMusic, "Mix_VolumeMusic");
        if (!all) out->error = std::string(LIBRARY) + " lacks a call the game makes";
        return out;
    }();
    return *l;
}

}  // namespace

const Calls* calls() {
    const Loaded& l = loaded();
    return l.error.empty() ? &l.calls : nullptr;
}

const char* load_error() { return loaded().error.c_str(); }

void free_chunk(Mix_Chunk* chunk) {
    if (!chunk) return;
    if (const Calls* c = calls()) {
        c->FreeChunk(chunk);
        return;
    }
    if (chunk->allocated) SDL_free(chunk->abuf);
    SDL_free(chunk);
}

}  // namespace mixer
