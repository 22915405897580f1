// The sound manager: the output device, the channel registry, playing and controlling sounds, and the
// radar's channel.
#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "game_state.h"
#include "systems/hrtf.h"
#include "systems/sound/sound_internal.h"
#include "systems/volume_overrides.h"
#include "systems/world_clock.h"
#include "utils/console.h"
#include "utils/text.h"

namespace sound {
namespace {

// What the exception being handled says ("unknown error" when it is not a standard exception).
std::string failure_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The mixer library's customary buffer when nothing is asked of it (the third opening attempt).
constexpr int DEFAULT_CHUNK_FRAMES = 2048;

// Scales one channel's interleaved 16-bit stereo samples by the gains the engine set. Runs in the
// mixer's thread: it touches only the buffer and two atomics.
void gain_effect(int, void* stream, int len, void* udata) {
    const auto* g = static_cast<const detail::ChannelGain*>(udata);
    const float left = g->left.load(std::memory_order_relaxed);
    const float right = g->right.load(std::memory_order_relaxed);
    const auto n = static_cast<std::size_t>(std::max(0, len)) / sizeof(std::int16_t);
    detail::scale_samples({static_cast<std::int16_t*>(stream), n}, left, right);
}

std::int16_t scaled(std::int16_t sample, float gain) {
    // lrint rounds in the default mode, to the nearest value with halves to even; truncation would
    // leave every quiet channel up to a whole step low (0.11 dB at -50 dB).
    const long v = std::lrint(static_cast<float>(sample) * gain);
    return static_cast<std::int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
}

// One opening attempt; the device is always signed 16-bit stereo (only the rate may differ on the third).
bool open_device(int attempt) {
    const mixer::Calls* mix = mixer::calls();
    if (!mix) {
        SDL_SetError("%s", mixer::load_error());
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    int rc = -1;
    switch (attempt) {
        case 1:
            rc = mix->OpenAudioDevice(config::SAMPLE_RATE, AUDIO_S16SYS, OUTPUT_CHANNELS, config::AUDIO_BUFFER,
                                      nullptr, 0);
            break;
        case 2:
            rc = mix->OpenAudioDevice(44100, AUDIO_S16SYS, OUTPUT_CHANNELS, 2048, nullptr, 0);
            break;
        default:
            rc = mix->OpenAudioDevice(MIX_DEFAULT_FREQUENCY, AUDIO_S16SYS, OUTPUT_CHANNELS, DEFAULT_CHUNK_FRAMES,
                                      nullptr, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
            break;
    }
    if (rc == 0) return true;
    const std::string error = Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_SetError("%s", error.c_str());
    return false;
}

// The lowest-numbered idle channel after the radar's, -1 when every one plays. A flood of sounds keeps
// every channel playing: one count of the playing channels answers that before asking each in turn.
int idle_channel(const mixer::Calls& mix, int mixing_channels) {
    // The radar first: a channel that ends between the two questions can only lower the count.
    const int radar = mix.Playing(RADAR_CHANNEL);
    if (mix.Playing(-1) - radar >= mixing_channels - (RADAR_CHANNEL + 1)) return -1;
    for (int ch = RADAR_CHANNEL + 1; ch < mixing_channels; ++ch)
        if (!mix.Playing(ch)) return ch;
    return -1;
}

}  // namespace

namespace detail {

void scale_samples(std::span<std::int16_t> samples, float left, float right) {
    for (std::size_t i = 0; i + 1 < samples.size(); i += OUTPUT_CHANNELS) {
        samples[i] = scaled(samples[i], left);
        samples[i + 1] = scaled(samples[i + 1], right);
    }
}

}  // namespace detail

SoundManagerImpl::SoundManagerImpl(std::string sound_path, int mixing_channels) : sound_path_(std::move(sound_path)) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (open_device(attempt)) {
            audio_available_ = true;
            int rate = 0, channels = 0;
            Uint16 format = 0;
            mixer::calls()->QuerySpec(&rate, &format, &channels);
            const int bits = static_cast<int>(SDL_AUDIO_BITSIZE(format)) * (SDL_AUDIO_ISSIGNED(format) ? -1 : 1);
            console::errorf("[Sound] audio initialized (attempt %d): (%d, %d, %d)", attempt, rate, bits, channels);
            break;
        }
        console::errorf("[Sound] Audio init attempt %d failed: %s", attempt, Mix_GetError());
    }
    if (!audio_available_) {
        console::errorf("[Sound] All audio init attempts failed - no usable output device. Continuing without game "
                        "audio (the app opens NO audio session, so it won't appear in the desktop's volume mixer).");
        next_channel_id_ = 1;
        return;
    }
    mixing_channels_ = std::max(0, mixing_channels);
    mixer::calls()->AllocateChannels(mixing_channels_);
    gains_ = std::make_unique<detail::ChannelGain[]>(static_cast<std::size_t>(std::max(1, mixing_channels_)));
    owners_.assign(static_cast<std::size_t>(mixing_channels_), 0);
    next_channel_id_ = 1;
}

SoundManagerImpl::~SoundManagerImpl() {
    // The gain effects point into this manager: halting a channel removes its effects, and an idle
    // channel keeps one only where its start failed.
    if (!audio_available_) return;
    const mixer::Calls& mix = *mixer::calls();
    mix.HaltChannel(-1);
    for (int ch = 0; ch < mixing_channels_; ++ch)
        if (gains_[ch].effect_kept) mix.UnregisterEffect(ch, &gain_effect);
}

std::pair<double, double> SoundManagerImpl::channel_levels(int channel) const {
    if (!gains_ || channel < 0 || channel >= mixing_channels_) return {0.0, 0.0};
    return {gains_[channel].left.load(), gains_[channel].right.load()};
}

std::vector<ChannelId> SoundManagerImpl::channel_ids() const {
    std::vector<ChannelId> ids;
    ids.reserve(channels_.size());
    for (const auto& [id, entry] : channels_) ids.push_back(id);
    return ids;
}

namespace detail {

std::pair<double, double> pan_to_stereo(double volume, double pan) {
    volume = std::clamp(volume, 0.0, 1.0);
    pan = std::clamp(pan, -1.0, 1.0);
    if (pan <= 0.0) return {volume, (1.0 + pan) * volume};
    return {(1.0 - pan) * volume, volume};
}

}  // namespace detail

void SoundManagerImpl::set_levels(int channel, double volume, double pan) {
    if (!gains_ || channel < 0 || channel >= mixing_channels_) return;
    const auto [left, right] = detail::pan_to_stereo(volume, pan);
    auto& g = gains_[channel];
    g.left.store(static_cast<float>(left), std::memory_order_relaxed);
    g.right.store(static_cast<float>(right), std::memory_order_relaxed);
    g.level = std::max(left, right);
}

void SoundManagerImpl::start_on_channel(int channel, const Sound& sound, int loops, double volume, double pan) {
    // The levels and their effect are in place before the channel starts, so no sample plays unscaled.
    // Starting an idle channel keeps its effects; a channel that ends or is halted loses them, so the
    // effect is still there only where the last start failed. (Unregistering where there is none is
    // no harm, but the library formats an error message for it: most of a play's cost in a flood.)
    set_levels(channel, volume, pan);
    const mixer::Calls& mix = *mixer::calls();
    detail::ChannelGain& gain = gains_[channel];
    mix.Volume(channel, MIX_MAX_VOLUME);
    if (gain.effect_kept) mix.UnregisterEffect(channel, &gain_effect);
    mix.RegisterEffect(channel, &gain_effect, nullptr, &gain);
    gain.effect_kept = mix.PlayChannel(channel, sound.get(), loops) < 0;
}

ChannelId SoundManagerImpl::play(const std::string& filename, double volume, double pan, int status, bool loop,
                                 bool no_steal, double freq, bool mono, int muffle) {
    const std::optional<double> angle = detail::hrtf_take();
    if (gs && gs->debug_mode)
        console::linef("[SND] %s  vol=%.2f  pan=%.2f", filename.c_str(), volume, pan);

    const std::string* sibling = nullptr;
    if (mono)
        if (const auto& known = mono_sibling(filename)) sibling = &*known;
    const double pct = volume_overrides::volume_percent(sibling ? *sibling : filename);
    if (pct != 100.0) {
        volume = std::clamp(volume * pct / 100.0, 0.0, 1.0);
        if (volume <= 0.0) return 0;
    }

    // The 3-D route: a sound placed by the positional model while 3-D audio is up.
    if (angle && hrtf_active()) {
        if (const auto path = resolve_path(filename)) {
            if (const auto source = hrtf::play(*path, volume, *angle, loop, freq, no_steal, muffle)) {
                cleanup_once_per_tick();
                // The back-end hands out the sources of ended or taken-over voices again.
                std::erase_if(channels_, [&](const auto& kv) { return kv.second.al == source; });
                return register_channel({.al = source, .sound = {}, .filename = filename, .status = status,
                                         .volume = volume, .pan = pan});
            }
        }
    }

    Sound sound = load_sound(filename, freq, mono, muffle);
    if (!sound) return 0;
    const mixer::Calls& mix = *mixer::calls();
    int channel = idle_channel(mix, mixing_channels_);
    // The registry holds each mixer channel's last sound alone: while every channel plays, none of
    // them has ended, and only 3-D voices could be swept (none start while 3-D audio is off). A flood
    // then spares the clock.
    if (channel >= 0 || (gs && gs->hrtf_enabled)) cleanup_once_per_tick();
    if (channel < 0) {
        if (no_steal) return 0;
        // Take over the quietest channel by the levels this engine set; the lowest-numbered of equals.
        double bound = 2.0;
        for (int ch = RADAR_CHANNEL + 1; ch < mixing_channels_; ++ch) {
            if (gains_[ch].level < bound) {
                bound = gains_[ch].level;
                channel = ch;
            }
        }
        if (channel < 0) return 0;
        mix.HaltChannel(channel);
    }
    // The sound this channel played before (ended since the last sweep, or taken over) leaves the
    // registry now, so that its id does not answer for the new one; its record serves the new sound.
    auto reused = channels_.extract(owners_[channel]);
    if (reused) reused.mapped().sound.reset();
    start_on_channel(channel, sound, loop ? -1 : 0, volume, pan);
    if (reused) {
        ChannelEntry& e = reused.mapped();
        e.channel = channel;
        e.al.reset();
        e.sound = std::move(sound);
        e.filename.assign(filename);  // in the room the last name took: a flood allocates nothing here
        e.status = status;
        e.volume = volume;
        e.pan = pan;
        owners_[channel] = reused.key() = next_channel_id_++;
        channels_.insert(channels_.end(), std::move(reused));  // the newest id goes last
        return owners_[channel];
    }
    owners_[channel] = register_channel({.channel = channel, .al = std::nullopt, .sound = std::move(sound),
                                         .filename = filename, .status = status, .volume = volume, .pan = pan});
    return owners_[channel];
}

ChannelId SoundManagerImpl::register_channel(ChannelEntry entry) {
    const ChannelId id = next_channel_id_++;
    channels_.emplace_hint(channels_.end(), id, std::move(entry));  // the newest id goes last
    return id;
}

void SoundManagerImpl::update_channel(ChannelId channel_id, std::optional<double> volume, std::optional<double> pan) {
    const std::optional<double> angle = detail::hrtf_take();
    const auto it = channels_.find(channel_id);
    if (it == channels_.end()) return;
    ChannelEntry& entry = it->second;
    if (volume) {
        double v = *volume;
        const double pct = volume_overrides::volume_percent(entry.filename);
        if (pct != 100.0) v = std::clamp(v * pct / 100.0, 0.0, 1.0);  // 0 leaves the sound running silent
        entry.volume = v;
    }
    if (pan) entry.pan = *pan;
    if (entry.al) {
        // The back-end places a voice by its angle alone; a new pan is only recorded.
        hrtf::update(*entry.al, volume ? std::optional<double>(entry.volume) : std::nullopt, angle);
        return;
    }
    set_levels(entry.channel, entry.volume, entry.pan);
}

void SoundManagerImpl::kill(const ChannelEntry& entry) {
    try {
        if (entry.al)
            hrtf::stop(*entry.al);
        else
            mixer::calls()->HaltChannel(entry.channel);
    } catch (...) {
        console::errorf("[Sound] %s would not stop: %s", entry.filename.c_str(), failure_text().c_str());
    }
}

void SoundManagerImpl::stop(ChannelId channel_id) {
    const auto it = channels_.find(channel_id);
    if (it == channels_.end()) return;
    kill(it->second);
    channels_.erase(it);
}

void SoundManagerImpl::fadeout(ChannelId channel_id, int ms) {
    const auto it = channels_.find(channel_id);
    if (it == channels_.end()) return;
    try {
        if (it->second.al)
            hrtf::stop(*it->second.al);  // the back-end has no fade
        else
            mixer::calls()->FadeOutChannel(it->second.channel, ms);
    } catch (...) {
        console::errorf("[Sound] %s would not fade out: %s", it->second.filename.c_str(), failure_text().c_str());
    }
    channels_.erase(it);
}

void SoundManagerImpl::stop_by_status(int status) {
    for (const auto& [id, entry] : channels_)
        if (entry.status == status) kill(entry);
    std::erase_if(channels_, [&](const auto& kv) { return kv.second.status == status; });
}

void SoundManagerImpl::cleanup() {
    std::erase_if(channels_, [](const auto& kv) {
        const ChannelEntry& e = kv.second;
        try {
            return e.al ? !hrtf::is_playing(*e.al) : mixer::calls()->Playing(e.channel) == 0;
        } catch (...) {
            return true;
        }
    });
}

void SoundManagerImpl::cleanup_once_per_tick() {
    // Asking the back-ends whether each sound still plays costs a lock per 3-D voice; once per tick
    // keeps the registry as short, and a play that reuses a channel or a voice drops its old entry.
    const std::int64_t now = world_clock::monotonic_ns();
    constexpr std::int64_t tick_ns = static_cast<std::int64_t>(config::TICK_MS) * 1'000'000;
    if (last_cleanup_ns_ && now - *last_cleanup_ns_ < tick_ns && now >= *last_cleanup_ns_) return;
    last_cleanup_ns_ = now;
    cleanup();
}

bool SoundManagerImpl::is_playing(ChannelId channel_id) {
    const auto it = channels_.find(channel_id);
    if (it == channels_.end()) return false;
    try {
        if (it->second.al) return hrtf::is_playing(*it->second.al);
        return mixer::calls()->Playing(it->second.channel) != 0;
    } catch (...) {
        return false;
    }
}

bool SoundManagerImpl::play_radar(const std::string& filename, double volume, double pan) {
    detail::hrtf_take();  // the radar never plays in 3-D, and leaves no angle behind
    if (!audio_available_ || mixing_channels_ <= RADAR_CHANNEL) return false;
    if (mixer::calls()->Playing(RADAR_CHANNEL)) {
        set_levels(RADAR_CHANNEL, volume, pan);
        return false;
    }
    const Sound sound = load_sound(filename);
    if (!sound) return false;
    radar_sound_ = sound;
    start_on_channel(RADAR_CHANNEL, sound, 0, volume, pan);
    return true;
}

void SoundManagerImpl::stop_radar() {
    if (audio_available_ && mixing_channels_ > RADAR_CHANNEL) mixer::calls()->HaltChannel(RADAR_CHANNEL);
}

bool SoundManagerImpl::is_radar_playing() {
    return audio_available_ && mixing_channels_ > RADAR_CHANNEL && mixer::calls()->Playing(RADAR_CHANNEL) != 0;
}

}  // namespace sound
