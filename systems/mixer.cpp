/*
 * Loads SDL2_mixer at run time and hands out its functions as one table, with helpers on top that
 * open and free sounds and music. Each helper fetches the table first and copes with its absence:
 * the loaders return null before touching the file, and freeing falls back to SDL's own allocator.
 * A file passes from descriptor to C stream to SDL stream, and each step takes over ownership from
 * the one before.
 */
#include "systems/mixer.h"

#include <unistd.h>

#include <cstdio>

#include "utils/dynamic_library.h"
#include "utils/files.h"
#include "utils/text.h"

namespace mixer {
namespace {

constexpr const char* LIBRARY = "libSDL2_mixer-2.0.so.0";

using dynamic_library::bind;

const dynamic_library::Loaded<Calls>& loaded() {
    // The static runs the load once, and a failure is kept as well, so later calls don't try
    // again. The first name that can't be bound ends the chain with false.
    static const auto* const l = dynamic_library::load<Calls>(LIBRARY, [](void* library, Calls& c) {
        return bind(library, c.OpenAudioDevice, "Mix_OpenAudioDevice") &&
               bind(library, c.QuerySpec, "Mix_QuerySpec") &&
               bind(library, c.AllocateChannels, "Mix_AllocateChannels") && bind(library, c.LoadWAV_RW, "Mix_LoadWAV_RW") &&
               bind(library, c.FreeChunk, "Mix_FreeChunk") && bind(library, c.PlayChannel, "Mix_PlayChannel") &&
               bind(library, c.Playing, "Mix_Playing") && bind(library, c.HaltChannel, "Mix_HaltChannel") &&
               bind(library, c.FadeOutChannel, "Mix_FadeOutChannel") && bind(library, c.Volume, "Mix_Volume") &&
               bind(library, c.RegisterEffect, "Mix_RegisterEffect") &&
               bind(library, c.UnregisterEffect, "Mix_UnregisterEffect") && bind(library, c.LoadMUSType_RW, "Mix_LoadMUSType_RW") &&
               bind(library, c.FreeMusic, "Mix_FreeMusic") && bind(library, c.PlayMusic, "Mix_PlayMusic") &&
               bind(library, c.HaltMusic, "Mix_HaltMusic") && bind(library, c.VolumeMusic, "Mix_VolumeMusic");
    });
    return *l;
}

// The file as the library's stream, when it is a regular file.
SDL_RWops* open_regular(const std::string& path) {
    const int fd = files::open_regular(path);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    // SDL_TRUE makes closing the SDL stream close `file` and its descriptor too; only when no
    // stream was made must `file` be closed here.
    SDL_RWops* stream = SDL_RWFromFP(file, SDL_TRUE);
    if (!stream) std::fclose(file);
    return stream;
}

// The library's guess from a file name's extension (none: from the file's first bytes).
Mix_MusicType music_type(const std::string& path) {
    const auto dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a folder: "v1.2/track" has no extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return MUS_NONE;
    const std::string ext = text::lower_ascii(std::string_view(path).substr(dot + 1));
    if (ext == "wav") return MUS_WAV;
    if (ext == "ogg") return MUS_OGG;
    if (ext == "opus") return MUS_OPUS;
    if (ext == "flac") return MUS_FLAC;
    if (ext == "mp3" || ext == "mpg" || ext == "mpeg" || ext == "mad") return MUS_MP3;
    if (ext == "mid" || ext == "midi" || ext == "kar") return MUS_MID;
    return MUS_NONE;
}

}  // namespace

const Calls* calls() { return loaded().table(); }

Mix_Chunk* load_chunk(const std::string& path) {
    const Calls* c = calls();
    if (!c) return nullptr;
    SDL_RWops* stream = open_regular(path);
    // The 1 hands the stream to the library, which closes it even when decoding fails.
    return stream ? c->LoadWAV_RW(stream, 1) : nullptr;
}

Mix_Music* load_music(const std::string& path) {
    const Calls* c = calls();
    if (!c) return nullptr;
    SDL_RWops* stream = open_regular(path);
    return stream ? c->LoadMUSType_RW(stream, music_type(path), 1) : nullptr;
}

const char* load_error() { return loaded().error.c_str(); }

void free_chunk(Mix_Chunk* chunk) {
    if (!chunk) return;
    if (const Calls* c = calls()) {
        c->FreeChunk(chunk);
        return;
    }
    // `allocated` tells whether the chunk owns its sample buffer; a borrowed buffer is left alone.
    if (chunk->allocated) SDL_free(chunk->abuf);
    SDL_free(chunk);
}

}  // namespace mixer
