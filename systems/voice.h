#pragma once
// Voice chat: push-to-talk capture, relay through the session, positional playback.
class GameSession;

namespace voice {

// The single voice system. Crossing into the menus and the game, it is an abstract interface
// implemented in this module.
class VoiceSystem {
public:
    virtual ~VoiceSystem() = default;
    // One primary tick: opens the audio streams on the first call (once only, even when that fails),
    // sends queued microphone frames and refreshes each speaker's positional gains.
    virtual void pump(GameSession* session) = 0;
    // Push-to-talk; takes effect only while available.
    virtual void set_talking(bool on) = 0;
    // The microphone self-test; returns the state that took effect.
    virtual bool set_monitor(bool on) = 0;
    virtual bool talking() const = 0;
    virtual bool monitor() const = 0;
    virtual bool available() const = 0;
    // The server id of the player whose voice frame arrived last; 0 until one arrives.
    virtual int last_speaker_id() const = 0;
    // Stops and closes both audio streams.
    virtual void shutdown() = 0;
};

// Created on first use; creating it opens no audio stream.
VoiceSystem& get_voice();

}  // namespace voice
