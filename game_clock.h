#pragma once
// The main loop's timing: the ticks a frame owes, the frame limiter and the key repeat of play.
//
// Times are milliseconds of the media clock (SDL's tick counter), read from the one clock
// (`world_clock::media_ms`), which tests step in their registry.
#include <SDL.h>

#include <cstdint>
#include <deque>
#include <functional>

#include "systems/world_clock.h"

namespace game_clock {

using Millis = std::int64_t;

// What one frame does for one of the two fixed-step ticks.
struct TickRun {
    int ticks = 0;     // how many ticks to run now
    Millis owed = 0;   // the time still owed afterwards
    bool operator==(const TickRun&) const = default;
};
// Adds the frame's `elapsed` time to what was `owed`, runs at most `cap` ticks of `step` ms, and
// forgets what is still owed when it is `cap` ticks' worth or more, so that a stall never replays
// a burst of ticks.
TickRun ticks_for_frame(Millis owed, Millis elapsed, Millis step, int cap);

// The frame limiter and its frame-rate measure.
class FrameClock {
public:
    using Sleep = std::function<void(Millis)>;
    // `sleep` waits the given milliseconds (SDL_Delay when empty; tests move their clock instead).
    explicit FrameClock(Sleep sleep = {});
    // Waits as long as needed for at most `max_fps` frames a second since the previous call.
    void tick(int max_fps);
    // The measured frames a second over the last ten frames; 0 before two frames.
    double get_fps() const;

private:
    static constexpr std::size_t FPS_WINDOW = 10;  // frames averaged
    Sleep sleep_;
    Millis last_ = -1;
    double due_ = 0.0;  // when the previous frame was due, in fractional milliseconds
    std::deque<Millis> frame_ms_;
};

// Key repeat while playing. SDL2 offers no way to set the repeat rate; the platform's own repeat
// events are dropped and the last physical key held is repeated at the game's rate instead: a
// press event (with the key's scan code, so the input routing counts it as a repeat) `delay` ms
// after the press, then every `interval` ms, until the key is released. Posted key presses (scan
// code 0: the controller's simulated keys, which have no release) never repeat. The platform's
// repeats are dropped from the moment this object exists; the game's repeat starts with `enable`.
// A key whose release has already arrived never repeats, however long the game stalled before
// reading it: one press acts once. One instance at a time: it owns SDL's event filter.
class KeyRepeat {
public:
    KeyRepeat();
    ~KeyRepeat();
    KeyRepeat(const KeyRepeat&) = delete;
    KeyRepeat& operator=(const KeyRepeat&) = delete;

    void enable(Millis delay, Millis interval);
    // Posts the repeat that has come due (at most one a call, so a stall causes no burst), unless the
    // key's release is waiting in the queue. It first takes in what the platform has delivered, so a
    // release typed during a stall is found. The main loop calls it once a frame after it has handled
    // the events: a repeat is posted behind everything the frame read.
    void pump();

private:
    // Key releases looked at in the queue: far more than a player types during any stall (and each
    // release the platform delivers also passes the filter, which ends the hold).
    static constexpr int RELEASES_PEEKED = 64;
    static int SDLCALL filter(void* self, SDL_Event* event);
    // True when a release of the held key waits in SDL's queue.
    bool release_queued() const;
    Millis delay_ = 0;     // 0: off
    Millis interval_ = 0;
    bool held_ = false;
    SDL_Keysym key_{};
    Millis due_ = 0;
    bool posting_ = false;
};

}  // namespace game_clock
