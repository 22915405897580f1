#include "game_clock.h"

#include <algorithm>

namespace game_clock {

TickRun ticks_for_frame(Millis owed, Millis elapsed, Millis step, int cap) {
    TickRun run{0, owed + elapsed};
    while (run.owed >= step && run.ticks < cap) {
        run.owed -= step;
        ++run.ticks;
    }
    if (run.owed >= cap * step) run.owed = 0;
    return run;
}

FrameClock::FrameClock(Sleep sleep) : sleep_(std::move(sleep)) {
    if (!sleep_) sleep_ = [](Millis ms) { SDL_Delay(static_cast<Uint32>(ms)); };
}

void FrameClock::tick(int max_fps) {
    Millis now = world_clock::media_ms();
    if (last_ >= 0 && max_fps > 0) {
        // Frames are due on a schedule of exact fractions of a millisecond (16 2/3 ms at 60), so
        // the whole-millisecond waits average out to the asked rate instead of rounding every frame
        // down to 16 ms (62.5 a second). A late frame starts the schedule afresh.
        const double due = due_ + 1000.0 / max_fps;
        if (static_cast<double>(now) < due) {
            const auto wait = static_cast<Millis>(due - static_cast<double>(now));
            if (wait > 0) {
                sleep_(wait);
                now = world_clock::media_ms();
            }
            due_ = due;
        } else {
            due_ = static_cast<double>(now);
        }
    } else {
        due_ = static_cast<double>(now);
    }
    if (last_ >= 0) {
        frame_ms_.push_back(now - last_);
        if (frame_ms_.size() > FPS_WINDOW) frame_ms_.pop_front();
    }
    last_ = now;
}

double FrameClock::get_fps() const {
    if (frame_ms_.empty()) return 0.0;
    Millis total = 0;
    for (Millis ms : frame_ms_) total += ms;
    if (total <= 0) return 0.0;
    return 1000.0 * static_cast<double>(frame_ms_.size()) / static_cast<double>(total);
}

KeyRepeat::KeyRepeat() { SDL_SetEventFilter(&KeyRepeat::filter, this); }

KeyRepeat::~KeyRepeat() {
    SDL_EventFilter current = nullptr;
    void* data = nullptr;
    if (SDL_GetEventFilter(&current, &data) && current == &KeyRepeat::filter && data == this)
        SDL_SetEventFilter(nullptr, nullptr);
}

void KeyRepeat::enable(Millis delay, Millis interval) {
    delay_ = std::max<Millis>(delay, 1);
    interval_ = std::max<Millis>(interval, 1);
    if (held_) due_ = world_clock::media_ms() + delay_;
}

bool KeyRepeat::release_queued() const {
    SDL_Event queued[RELEASES_PEEKED];
    const int n = SDL_PeepEvents(queued, RELEASES_PEEKED, SDL_PEEKEVENT, SDL_KEYUP, SDL_KEYUP);
    for (int i = 0; i < n; ++i)
        if (queued[i].key.keysym.scancode == key_.scancode) return true;
    return false;
}

void KeyRepeat::pump() {
    if (!delay_ || !held_) return;
    const Millis now = world_clock::media_ms();
    if (now < due_) return;
    // What the platform delivered during a stall passes the filter now; a release already queued,
    // read or not, means the key was let go before this repeat would have come.
    SDL_PumpEvents();
    if (!held_ || now < due_ || release_queued()) return;
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = 1;
    e.key.keysym = key_;
    // The modifiers as they are at the repeat, which follows every event queued so far (SDL's state
    // moves as events enter the queue), the simulated Shift included.
    e.key.keysym.mod = static_cast<Uint16>(SDL_GetModState());
    posting_ = true;
    SDL_PushEvent(&e);
    posting_ = false;
    due_ += interval_;
    if (due_ <= now) due_ = now + interval_;
}

int SDLCALL KeyRepeat::filter(void* self, SDL_Event* event) {
    auto& r = *static_cast<KeyRepeat*>(self);
    if (r.posting_) return 1;
    if (event->type == SDL_KEYDOWN) {
        if (event->key.repeat) return 0;  // the platform's own repeat
        if (event->key.keysym.scancode == SDL_SCANCODE_UNKNOWN) return 1;  // a posted key
        r.held_ = true;
        r.key_ = event->key.keysym;
        r.due_ = world_clock::media_ms() + r.delay_;
    } else if (event->type == SDL_KEYUP) {
        if (r.held_ && event->key.keysym.scancode == r.key_.scancode) r.held_ = false;
    }
    return 1;
}

}  // namespace game_clock
