#include "systems/tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "session_interface.h"
#include "systems/i18n.h"
#include "systems/radar/radar.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "systems/world_clock.h"
#include "utils/math.h"
#include "utils/text.h"

namespace tracker {
namespace {

// A bot's goal while it follows a player.
constexpr int GOAL_FOLLOWING = 7;
// Ping rates outside this range are held to it; 0 means the default.
constexpr int MIN_RATE = 1;
constexpr int MAX_RATE = 10;
constexpr int DEFAULT_RATE = 5;

struct State {
    int selected_id = 0; // 0 none, -1 resolving a typed name
    std::string selected_name;
    bool loop = false;
    bool auto_walk = false;
    double next_ping = 0.0;
};
State st;

double now() { return world_clock::monotonic_s(); }

// Tracker lines stay out of the message history.
void say(const std::string& text) { speech::sayit(text, true, false); }

struct Point {
    double x;
    double y;
};

const MpPlayer* entry_of(int id) {
    if (id == 0 || id == -1) return nullptr;
    const auto it = gs->mp_players.find(id);
    return it == gs->mp_players.end() ? nullptr : &it->second;
}

// "Zombie NAME" / "Human NAME" while this player is a zombie, so a zombie hears which side it follows.
std::string display_name(const std::string& name, bool target_is_zombie) {
    if (!gs->is_zombie || name.empty()) return name;
    return std::string(target_is_zombie ? "Zombie" : "Human") + " " + name;
}

std::string selected_display_name() {
    const MpPlayer* e = entry_of(st.selected_id);
    return display_name(st.selected_name, e && e->zombie);
}

// The players this player may select, by ascending id: a human never sees zombie players, and a bot
// counts only while it follows this player.
std::vector<std::pair<int, const MpPlayer*>> candidates() {
    std::vector<std::pair<int, const MpPlayer*>> out;
    for (const auto& [id, p] : gs->mp_players) {
        if (p.name.empty()) continue;
        if (p.bot) {
            if (p.goal != GOAL_FOLLOWING || !p.mine) continue;
        } else if (p.zombie && !gs->is_zombie) {
            continue;
        }
        out.emplace_back(id, &p);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// Whether the server's latest push is about the selection. A push for another id is the server
// still feeding the previous target.
bool push_counts() {
    const auto& tt = gs->track_target;
    if (!tt) return false;
    return st.selected_id == -1 || !tt->id || *tt->id == st.selected_id;
}

std::optional<Point> target_position() {
    if (push_counts() && !gs->track_target->gone) return Point{gs->track_target->x, gs->track_target->y};
    if (const MpPlayer* e = entry_of(st.selected_id)) return Point{e->x, e->y};
    return std::nullopt;
}

std::optional<int> target_floor() {
    if (push_counts() && !gs->track_target->gone && gs->track_target->floor) return *gs->track_target->floor;
    if (const MpPlayer* e = entry_of(st.selected_id)) return e->floor;
    return std::nullopt;
}

std::string floor_word_to(std::optional<int> target) {
    return target ? math::floor_word(gs->floor, *target, i18n::floor_words()) : std::string();
}

// A ping at the target; false when no position is known (a missing sound file still counts as a ping).
bool do_ping() {
    const auto pos = target_position();
    if (!pos) return false;
    const std::string path = sound::find_sound(config::SOUND_PATH + "/Radar/Tag.ogg");
    if (!path.empty()) {
        sound::makesound_positional(path, pos->x, pos->y, gs->mya, gs->myb, gs->mytheda + gs->turrettheda, -1,
                                    PING_RANGE);
    }
    return true;
}

// Every stop: the selection, the loop and auto-walk end, the server is told.
void stop(GameSession* session) {
    const bool was_walking = st.auto_walk;
    st.selected_id = 0;
    st.selected_name.clear();
    st.loop = false;
    st.auto_walk = false;
    if (was_walking) gs->goingforward = 0;
    gs->track_target.reset();
    if (session) session->send_track(0);
}

void select(GameSession* session, int id, const MpPlayer& p) {
    st.selected_id = id;
    st.selected_name = p.name;
    if (session) session->send_track(id);
    say(i18n::t("tracker.following", "Following {name}{floor}.",
                {{"name", display_name(p.name, p.zombie)},
                 {"floor", math::floor_word(gs->floor, p.floor, i18n::floor_words())}}));
    do_ping();
    st.next_ping = now() + detail::ping_interval();
}

void follow(GameSession* session, int direction) {
    const auto cands = candidates();
    if (cands.empty()) {
        stop(session);
        say(i18n::t("tracker.alone", "You are alone."));
        return;
    }
    const long long n = static_cast<long long>(cands.size());
    long long index = direction > 0 ? 0 : n - 1;
    for (long long i = 0; i < n; ++i) {
        if (cands[i].first == st.selected_id) {
            index = math::floor_mod(i + direction, n);
            break;
        }
    }
    select(session, cands[index].first, *cands[index].second);
}

// Rounded to one decimal as the exact binary value says, halves to the even digit (2.25 -> 2.2, but
// 3.45, stored a little above 3.45, -> 3.5). Scaling by 10 first would round twice.
double round_one_decimal(double v) {
    const int len = std::snprintf(nullptr, 0, "%.1f", v);
    if (len <= 0) return v;
    std::string buf(static_cast<std::size_t>(len) + 1, '\0');
    std::snprintf(buf.data(), buf.size(), "%.1f", v);
    return std::strtod(buf.c_str(), nullptr);
}

// The forward movement auto-walk held is let go.
void end_auto_walk() {
    st.auto_walk = false;
    gs->goingforward = 0;
}

}  // namespace

void follow_next(GameSession* session) { follow(session, +1); }
void follow_prev(GameSession* session) { follow(session, -1); }

void track_by_name(const std::string& name, GameSession* session) {
    if (name.empty()) {
        stop(session);
        return;
    }
    const std::string wanted = text::lower(name);
    for (const auto& [id, p] : gs->mp_players) {
        if (text::lower(p.name) != wanted) continue;
        if (p.zombie && !gs->is_zombie) {
            say(i18n::t("tracker.zombie_untrackable", "{name} is a zombie and cannot be tracked.", {{"name", p.name}}));
            return;
        }
        select(session, id, p);
        return;
    }
    // Not in our snapshot: the server resolves the name and answers with a push.
    st.selected_id = -1;
    st.selected_name = name;
    if (session) session->send_track(0, name);
    say(i18n::t("tracker.tracking", "Tracking {name}.", {{"name", name}}));
    st.next_ping = now() + detail::ping_interval();
}

void stop_tracking(GameSession* session) {
    if (st.selected_id == 0) {
        say(i18n::t("tracker.not_tracking", "Not tracking anyone."));
        return;
    }
    const std::string name = selected_display_name();
    stop(session);
    if (name.empty()) {
        say(i18n::t("tracker.off", "Tracking off."));
    } else {
        say(i18n::t("tracker.stopped", "Stopped tracking {name}.", {{"name", name}}));
    }
}

void ping(GameSession*) {
    if (st.selected_id == 0) {
        say(i18n::t("tracker.not_tracking", "Not tracking anyone."));
        return;
    }
    if (!do_ping()) say(i18n::t("tracker.no_fix", "No fix yet."));
}

void toggle_loop(GameSession*) {
    if (st.selected_id == 0) {
        say(i18n::t("tracker.not_tracking", "Not tracking anyone."));
        return;
    }
    st.loop = !st.loop;
    if (st.loop) {
        st.next_ping = 0.0;  // the next tick pings
        say(i18n::t("tracker.loop_on", "Loop on."));
    } else {
        say(i18n::t("tracker.loop_off", "Loop off."));
    }
}

void announce_location(GameSession*) {
    if (st.selected_id == 0) {
        say(i18n::t("tracker.not_tracking", "Not tracking anyone."));
        return;
    }
    const auto pos = target_position();
    if (!pos) {
        say(i18n::t("tracker.no_fix", "No fix yet."));
        return;
    }
    const double bearing = math::whole_part(math::gettheda(gs->mya, gs->myb, pos->x, pos->y));
    const std::string direction = radar::get_direction_names(static_cast<int>(bearing)).first;
    const double dx = pos->x - gs->mya;
    const double dy = pos->y - gs->myb;
    const double dist = round_one_decimal(std::sqrt(dx * dx + dy * dy));
    std::string name = selected_display_name();
    if (name.empty()) name = "Target";
    say(i18n::t("tracker.location", "{name}, Go {direction} {dist} tiles{floor}.",
                {{"name", name}, {"direction", direction}, {"dist", dist}, {"floor", floor_word_to(target_floor())}}));
}

void toggle_auto_walk(GameSession*) {
    if (st.selected_id == 0) {
        say(i18n::t("tracker.not_tracking", "Not tracking anyone."));
        return;
    }
    if (st.auto_walk) {
        end_auto_walk();
        say(i18n::t("tracker.autowalk_off", "Auto walk off."));
    } else {
        st.auto_walk = true;
        say(i18n::t("tracker.autowalk_on", "Auto walk on."));
    }
}

bool cancel_auto_walk() {
    if (!st.auto_walk) return false;
    end_auto_walk();
    say(i18n::t("tracker.autowalk_off", "Auto walk off."));
    return true;
}

bool auto_walk_step() {
    if (!st.auto_walk || st.selected_id == 0) return false;
    const auto pos = target_position();
    if (!pos) return false;
    const double dx = pos->x - gs->mya;
    const double dy = pos->y - gs->myb;
    if (std::sqrt(dx * dx + dy * dy) <= ARRIVAL_DISTANCE) {
        end_auto_walk();
        if (st.selected_name.empty()) {
            say(i18n::t("tracker.arrived", "Arrived."));
        } else {
            say(i18n::t("tracker.reached", "Reached {name}.", {{"name", st.selected_name}}));
        }
        return false;
    }
    // Straight at the target; no way is found around walls. The target facing moves with it, or
    // turning would ease the facing back to where the player last turned by hand on every tick.
    const double bearing = math::whole_part(math::gettheda(gs->mya, gs->myb, pos->x, pos->y));
    gs->mytheda = bearing;
    gs->mytheda2 = bearing;
    gs->goingforward = 1;
    return true;
}

void tick(GameSession* session) {
    if (st.selected_id == 0) return;
    if (push_counts()) {
        const TrackTarget& tt = *gs->track_target;
        if (tt.gone) {
            const std::string name = st.selected_name;
            stop(session);
            if (name.empty()) {
                say(i18n::t("tracker.lost", "Target lost."));
            } else {
                say(i18n::t("tracker.lost_name", "Lost {name}.", {{"name", name}}));
            }
            return;
        }
        if (st.selected_id == -1 && tt.id && *tt.id != 0) st.selected_id = *tt.id;
        if (!tt.name.empty()) st.selected_name = tt.name;
    }
    const double t = now();
    if (st.loop && t >= st.next_ping) {
        do_ping();  // a failed ping is silent here
        st.next_ping = t + detail::ping_interval();
    }
}

namespace detail {

void reset() { st = State{}; }
int selected_id() { return st.selected_id; }
const std::string& selected_name() { return st.selected_name; }
bool loop_on() { return st.loop; }
bool auto_walk_on() { return st.auto_walk; }
double next_ping_time() { return st.next_ping; }

double ping_interval() {
    int rate = gs->ping_rate == 0 ? DEFAULT_RATE : gs->ping_rate;
    rate = std::clamp(rate, MIN_RATE, MAX_RATE);
    return PING_INTERVAL_S * DEFAULT_RATE / rate;
}

}  // namespace detail

const Api& api() {
    static const Api table{.cancel_auto_walk = cancel_auto_walk,
                           .follow_next = follow_next,
                           .follow_prev = follow_prev,
                           .ping = ping,
                           .toggle_loop = toggle_loop,
                           .announce_location = announce_location,
                           .toggle_auto_walk = toggle_auto_walk,
                           .auto_walk_step = auto_walk_step,
                           .tick = tick};
    return table;
}

}  // namespace tracker
