#include "systems/mixer.h"

#include "utils/dynamic_library.h"

namespace mixer {
namespace {

constexpr const char* LIBRARY = "libSDL2_mixer-2.0.so.0";

using dynamic_library::bind;

const dynamic_library::Loaded<Calls>& loaded() {
    static const auto* const l = dynamic_library::load<Calls>(LIBRARY, [](void* library, Calls& c) {
        return bind(library, c.OpenAudioDevice, "Mix_OpenAudioDevice") &&
               bind(library, c.QuerySpec, "Mix_QuerySpec") &&
               bind(library, c.AllocateChannels, "Mix_AllocateChannels") && bind(library, c.LoadWAV, "Mix_LoadWAV") &&
               bind(library, c.FreeChunk, "Mix_FreeChunk") && bind(library, c.PlayChannel, "Mix_PlayChannel") &&
               bind(library, c.Playing, "Mix_Playing") && bind(library, c.HaltChannel, "Mix_HaltChannel") &&
               bind(library, c.FadeOutChannel, "Mix_FadeOutChannel") && bind(library, c.Volume, "Mix_Volume") &&
               bind(library, c.RegisterEffect, "Mix_RegisterEffect") &&
               bind(library, c.UnregisterEffect, "Mix_UnregisterEffect") && bind(library, c.LoadMUS, "Mix_LoadMUS") &&
               bind(library, c.FreeMusic, "Mix_FreeMusic") && bind(library, c.PlayMusic, "Mix_PlayMusic") &&
               bind(library, c.HaltMusic, "Mix_HaltMusic") && bind(library, c.VolumeMusic, "Mix_VolumeMusic");
    });
    return *l;
}

}  // namespace

const Calls* calls() { return loaded().table(); }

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
