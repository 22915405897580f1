// Decoding sounds through the mixer, the cache, and the pitched, mono and muffled variants.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string_view>

#include "systems/sound/sound_internal.h"
#include "utils/text.h"

namespace sound {
namespace {

// The other of ".ogg" and ".wav" for a path with one of them; "" otherwise.
std::string alternate_name(const std::string& p) {
    // Without this check a shorter name would make the size subtraction wrap and substr throw. The
    // match ignores case but the replacement is lower case, so "A.OGG" gives "A.wav".
    if (p.size() < 4) return "";
    const std::string ext = text::lower_ascii(std::string_view(p).substr(p.size() - 4));
    if (ext == ".ogg") return p.substr(0, p.size() - 4) + ".wav";
    if (ext == ".wav") return p.substr(0, p.size() - 4) + ".ogg";
    return "";
}

// Only a leading slash or backslash counts; a path that starts with a drive letter takes the
// relative route in resolve_on_disk, which tries the name as given first.
bool is_absolute(const std::string& p) { return !p.empty() && (p.front() == '/' || p.front() == '\\'); }

}  // namespace

namespace detail {

// Snaps a pitch to steps of 0.05 so that close requests share one cached variant: 1.03 becomes
// 20.6, rounds to 21 and gives 1.05, while 1.02 gives exactly 1.0. The negated test sends NaN to
// 1.0 along with zero and negative values.
double quantize_pitch(double freq) {
    if (!(freq > 0.0)) return 1.0;
    const double n = std::nearbyint(freq * 20.0);  // halves to even
    return std::clamp(n / 20.0, 0.25, 4.0);
}

// A view into the chunk's own buffer, not a copy, so the chunk must outlive it. The length is in
// samples, not bytes or frames.
std::span<const std::int16_t> chunk_samples(const Mix_Chunk& chunk) {
    return {reinterpret_cast<const std::int16_t*>(chunk.abuf), chunk.alen / sizeof(std::int16_t)};
}

// Copies the samples, so the caller's vector may go afterwards. Null means nothing to hold, a
// length the chunk's 32-bit size cannot express, or no memory; load_sound then falls back to the
// unprocessed sound.
Sound make_sound(const std::vector<std::int16_t>& samples) {
    const std::size_t bytes = samples.size() * sizeof(std::int16_t);
    if (bytes == 0 || bytes > std::numeric_limits<Uint32>::max()) return nullptr;
    // Allocated as the mixer allocates its own sounds, so that the mixer's free releases it.
    auto* chunk = static_cast<Mix_Chunk*>(SDL_malloc(sizeof(Mix_Chunk)));
    auto* buf = static_cast<Uint8*>(SDL_malloc(bytes));
    // Either allocation may have succeeded alone; SDL_free ignores null, so both can be passed.
    if (!chunk || !buf) {
        SDL_free(chunk);
        SDL_free(buf);
        return nullptr;
    }
    std::memcpy(buf, samples.data(), bytes);
    // Marks the buffer as owned by the chunk, so that freeing the chunk frees the samples too.
    chunk->allocated = 1;
    chunk->abuf = buf;
    chunk->alen = static_cast<Uint32>(bytes);
    chunk->volume = MIX_MAX_VOLUME;
    return Sound(chunk, &mixer::free_chunk);
}

// Picks the nearest earlier frame for each output position, with no interpolation. Six frames at
// 1.5 read positions 0, 1.5, 3 and 4.5, so frames 0, 1, 3 and 4 are kept and the sound is shorter
// and higher. Whole frames are copied to keep the channels interleaved.
std::optional<std::vector<std::int16_t>> resample_frames(std::span<const std::int16_t> samples, int channels,
                                                         double freq) {
    if (channels < 1 || !(freq > 0.0)) return std::nullopt;
    const std::size_t n = samples.size() / channels;
    if (n < 2) return std::nullopt;
    std::vector<std::int16_t> out;
    out.reserve(static_cast<std::size_t>(std::ceil(static_cast<double>(n) / freq)) * channels);
    for (std::size_t k = 0; static_cast<double>(k) * freq < static_cast<double>(n); ++k) {
        const std::size_t src = std::min(static_cast<std::size_t>(std::floor(static_cast<double>(k) * freq)), n - 1);
        out.insert(out.end(), samples.begin() + src * channels, samples.begin() + (src + 1) * channels);
    }
    return out;
}

// Averages each frame and writes the result to every output channel, so the sound keeps the output
// layout. Samples -3 and 0 average to -1.5 and give -1.
std::optional<std::vector<std::int16_t>> downmix_frames(std::span<const std::int16_t> samples, int channels) {
    if (channels < 2) return std::nullopt;
    const std::size_t n = samples.size() / channels;
    std::vector<std::int16_t> out(n * OUTPUT_CHANNELS);
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c) sum += samples[i * channels + c];
        const auto m = static_cast<std::int16_t>(std::trunc(sum / channels));  // toward zero
        for (int c = 0; c < OUTPUT_CHANNELS; ++c) out[i * OUTPUT_CHANNELS + c] = m;
    }
    return out;
}

}  // namespace detail

std::vector<std::int16_t> lowpass_samples(std::span<const std::int16_t> samples, int channels, int taps) {
    if (taps < 2 || channels < 1) return {samples.begin(), samples.end()};
    const std::size_t n = samples.size() / static_cast<std::size_t>(channels);
    std::vector<std::int16_t> out(n * channels);
    for (int c = 0; c < channels; ++c) {
        // Trailing window over the current frame and the taps - 1 before it, the first frame repeated
        // before the start; a running 64-bit sum, so the cost does not depend on the width.
        const auto x = [&](long long i) -> std::int64_t { return samples[(i < 0 ? 0 : i) * channels + c]; };
        // Seeds the window as if the first frame had been playing before the start, which avoids a
        // fade-in. With 3 taps, samples 3, 6, 9 start from a sum of 6 and give 3, 4, 6.
        std::int64_t sum = x(0) * (taps - 1);
        for (std::size_t i = 0; i < n; ++i) {
            sum += x(static_cast<long long>(i));  // now frames i - taps + 1 .. i
            std::int64_t q = sum / taps;
            // Integer division truncates, so -7 over 4 gives -1 with a remainder and is lowered to
            // -2.
            if ((sum % taps != 0) && (sum < 0)) --q;  // the quotient goes down, not toward zero
            out[i * channels + c] = static_cast<std::int16_t>(q);
            // Drops the oldest frame, leaving taps - 1 frames in the sum for the next pass.
            sum -= x(static_cast<long long>(i) - taps + 1);
        }
    }
    return out;
}

// Both maps hold answers about which files exist, so they are dropped together once the pack
// generation moves. Clearing them ends any reference mono_sibling handed out.
void SoundManagerImpl::check_resolved_generation() const {
    if (resolved_generation_ == detail::pack_generation()) return;
    resolved_.clear();
    mono_siblings_.clear();
    resolved_generation_ = detail::pack_generation();
}

// A failed search is stored as well, so a missing name is not looked for again until the
// generation changes.
std::optional<std::string> SoundManagerImpl::resolve_path(const std::string& filename) const {
    check_resolved_generation();
    const auto known = resolved_.find(filename);
    if (known != resolved_.end()) return known->second;
    return resolved_.emplace(filename, resolve_on_disk(filename)).first->second;
}

std::optional<std::string> SoundManagerImpl::resolve_on_disk(const std::string& filename) const {
    if (is_absolute(filename)) {
        if (auto p = detail::existing_path(filename)) return p;
        const std::string alt = alternate_name(filename);
        if (!alt.empty()) return detail::existing_path(alt);
        return std::nullopt;
    }
    // The name as given wins over the one under sound_path_, and the other extension is tried
    // last, only under sound_path_.
    if (auto p = detail::existing_path(filename)) return p;
    const std::string full = (std::filesystem::path(sound_path_) / filename).string();
    if (auto p = detail::existing_path(full)) return p;
    const std::string alt = alternate_name(full);
    if (!alt.empty()) return detail::existing_path(alt);
    return std::nullopt;
}

// The sibling is looked for beside the resolved path, so it follows a name that was resolved to
// the other extension. Having none is remembered too.
const std::optional<std::string>& SoundManagerImpl::mono_sibling(const std::string& filename) const {
    check_resolved_generation();
    const auto known = mono_siblings_.find(filename);
    if (known != mono_siblings_.end()) return known->second;
    std::optional<std::string> sibling;
    if (const auto full = resolve_path(filename)) {
        const auto [base, ext] = detail::split_extension(*full);
        sibling = detail::existing_path(base + "M" + ext);
    }
    return mono_siblings_.emplace(filename, std::move(sibling)).first->second;
}

std::size_t SoundManagerImpl::KeyHash::operator()(const KeyView& k) const {
    // Sounds of one name differ in a field or two: each field moves the name's hash.
    std::size_t h = std::hash<std::string_view>{}(k.name);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(static_cast<std::size_t>(k.kind));
    mix(std::hash<double>{}(k.pitch));
    mix(static_cast<std::size_t>(k.mono));
    mix(static_cast<std::size_t>(k.taps));
    return h;
}

Sound SoundManagerImpl::cached(const KeyView& key) const {
    const auto it = sounds_.find(key);
    return it == sounds_.end() ? nullptr : it->second;
}

// A KeyView only borrows its name, so the stored key takes its own copy of the string. An existing
// entry is replaced.
Sound SoundManagerImpl::remember(const KeyView& key, Sound sound) {
    const auto it = sounds_.find(key);
    if (it != sounds_.end()) return it->second = std::move(sound);
    return sounds_.emplace(Key{key.kind, std::string(key.name), key.pitch, key.mono, key.taps}, std::move(sound))
        .first->second;
}

// Builds variants in layers, each calling back for the one beneath: muffled over mono over pitched
// over plain. Only the plain layer decodes a file, and each layer looks in the cache before it
// does its work. A muffle below 2 is ignored, since a one-frame window changes nothing.
Sound SoundManagerImpl::load_sound(const std::string& filename, double freq, bool mono, int muffle) {
    const double q = detail::quantize_pitch(freq);
    if (muffle >= 2) {
        const KeyView key{Kind::muffled, filename, q, mono, muffle};
        if (auto s = cached(key)) return s;
        Sound base = load_sound(filename, freq, mono, 0);
        if (!base) return nullptr;
        Sound filtered = detail::make_sound(lowpass_samples(detail::chunk_samples(*base), OUTPUT_CHANNELS, muffle));
        // When the filter yields nothing, the unfiltered sound is stored under the muffled key, so
        // the work is not repeated.
        return remember(key, filtered ? filtered : base);
    }
    if (mono) {
        // A separate mono file is preferred to a downmix, and is cached under its own path as a
        // plain or pitched sound.
        if (const auto& sibling = mono_sibling(filename)) {
            const std::string named = *sibling;  // kept apart: loading it may forget the names resolved
            return load_sound(named, freq);
        }
        const KeyView key{Kind::mono, filename, q, false, 0};
        if (auto s = cached(key)) return s;
        Sound base = load_sound(filename, freq);
        if (!base) return nullptr;
        Sound mixed;
        if (auto frames = detail::downmix_frames(detail::chunk_samples(*base), OUTPUT_CHANNELS))
            mixed = detail::make_sound(*frames);
        return remember(key, mixed ? mixed : base);
    }
    // The exact comparison works because quantize_pitch returns 20 / 20 for normal pitch.
    if (q != 1.0) {
        const KeyView key{Kind::pitched, filename, q, false, 0};
        if (auto s = cached(key)) return s;
        Sound base = load_sound(filename);
        if (!base) return nullptr;
        Sound pitched;
        // Resamples by the quantized pitch, the one in the key, so the result does not depend on
        // which nearby request came first.
        if (auto frames = detail::resample_frames(detail::chunk_samples(*base), OUTPUT_CHANNELS, q))
            pitched = detail::make_sound(*frames);
        if (!pitched) return base;  // not cached: the next request tries again
        return remember(key, pitched);
    }
    const KeyView key{Kind::plain, filename, 1.0, false, 0};
    if (auto s = cached(key)) return s;
    // A name that has failed is refused here without another search or decode for as long as it
    // stays in the set.
    if (sound_fails_.contains(filename)) return nullptr;
    const auto full = resolve_path(filename);
    Mix_Chunk* chunk = full && audio_available_ ? mixer::load_chunk(*full) : nullptr;
    if (!chunk) {
        sound_fails_.insert(filename);
        return nullptr;
    }
    return remember(key, Sound(chunk, &mixer::free_chunk));
}

}  // namespace sound
