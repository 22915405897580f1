#pragma once
// The session's implementation, shared by the units of the network module (the flows, the pump and
// its handlers, the reports and the requests). Nothing outside network/ and its tests includes it.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "network/connection.h"
#include "network/message.h"
#include "network/session.h"
#include "systems/world_clock.h"

namespace network {

// How the flows wait for the server's answer, a slice at a time. The flows' deadlines, the deferred
// chat lines and the times the handlers stamp read the one clock (world_clock); tests wait on a clock
// of their own that a slice without a message moves on, so a 15-second time-out takes no 15 seconds.
struct SessionWait {
    // Takes the connection's next message, waiting at most `seconds` (the flows' 1-second slices).
    std::function<std::optional<Message>(Connection&, double seconds)> take;
    static SessionWait real();
};

struct SessionOptions {
    ConnectionOptions connection;
    SessionWait wait = SessionWait::real();
};

// The flows' time-outs in seconds, and the slice of each wait.
inline constexpr double LOGIN_TIMEOUT_S = 15.0;
inline constexpr double SELECT_TIMEOUT_S = 20.0;
inline constexpr double CREATE_TIMEOUT_S = 20.0;
inline constexpr double DELETE_TIMEOUT_S = 10.0;
inline constexpr double FLOW_SLICE_S = 1.0;
// The connection's opening waits at most this long.
inline constexpr double CONNECT_TIMEOUT_S = 8.0;
// `disconnect` lets the final inventory report this long to leave before the socket closes.
inline constexpr double FINAL_REPORT_WAIT_S = 1.0;
// The delay between a player's chat cue and its speech (`_CHAT_SPEAK_DELAY`).
inline constexpr double CHAT_SPEAK_DELAY_S = 0.4;

class Session final : public GameSession {
public:
    explicit Session(SessionOptions options = {});
    ~Session() override;

    // ---- GameSession ----
    WSConnection& conn() override { return conn_; }
    std::string state() const override { return state_; }
    std::optional<std::pair<std::string, std::string>> login_error() const override { return login_error_; }
    bool connect_and_login(const std::string& account) override { return connect_and_login(account, server_url()); }
    bool connect_and_login(const std::string& account, const std::string& url);
    std::vector<std::string> characters() const override { return characters_; }
    std::vector<CharacterDetail> character_details() const override { return character_details_; }
    std::optional<ServerError> create_error() const override { return create_error_; }
    bool select_character(const std::string& name) override;
    bool select_character_new(const std::string& name, const std::string& playstyle = "human",
                              std::optional<int> slot = std::nullopt) override;
    bool delete_character(const std::string& name) override;
    std::set<int> used_slots() const override;
    std::optional<int> next_free_slot() const override;

    void process_messages() override;
    void disconnect() override;

    void send_move() override;
    void maybe_sync_inventory() override;
    // One inventory snapshot ("inv_sync"); `final` marks the one sent when the game ends.
    void send_inventory_sync(bool final = false);

    void send_drop_crate() override;
    void send_radio_listen(bool on) override;
    void send_vote(int option) override;
    void send_transport_hire(const std::string& dest) override;
    void send_chat(const std::string& text) override;
    void send_voice_mute(const std::string& name, bool mute) override;
    void send_pickup(const LootId& loot_id) override;
    void request_player_count() override;
    void request_swarm_count() override;
    void send_burrow() override;
    void send_safezone_interact() override;
    void send_track(int target_id = 0, const std::string& name = "") override;
    void send_voice(double loudness, const std::string& data_b64) override;
    void send_voiceprompt(int voice, const std::string& clip) override;
    void send_text_mute(const std::string& name, bool mute) override;
    void send_mute_list() override;
    void send_reload() override;
    void send_nest_teleport(int nest_id) override;
    void send_shoot(double damage, const std::string& hit_type, double noise, const std::string& weapon,
                    const weapons::WeaponDefinition* row, const std::string& mode = "", double charge = 0.0) override;
    void send_weapon_sound(const std::string& sound, const std::string& folder = "", double pitch = 1.0) override;

    // ---- For the handlers ----
    Connection& connection() { return conn_; }
    void set_state(std::string_view state) { state_ = std::string(state); }
    // The clock's monotonic seconds and media milliseconds.
    double now() const { return world_clock::monotonic_s(); }
    std::int64_t media_ms() const { return world_clock::media_ms(); }
    // Queues a chat line to be spoken by the first pump at or after `due` (monotonic seconds).
    void defer_chat(double due, std::string text) { deferred_chat_.emplace_back(due, std::move(text)); }
    std::size_t deferred_chat_count() const { return deferred_chat_.size(); }
    void set_characters(std::vector<std::string> names) { characters_ = std::move(names); }
    // Calls the handler of the message's type under the guard (see pump.cpp).
    void dispatch(const Message& message);

private:
    enum class Outcome { Answered, Refused, Malformed, Dropped, TimedOut };
    // The wait common to the flows: the awaited type's message or an "error" is handed to `on_answer`
    // (under the guard of a malformed message), anything else is held aside and put back, in arrival
    // order, at the head of the queue when the wait ends.
    Outcome await_answer(std::string_view awaited, double timeout_s,
                         const std::function<void(const Message&, bool is_error)>& on_answer);
    // Sends `msg` while the state is "in_game".
    void send_in_game(const nlohmann::ordered_json& msg);
    void drain_deferred_chat();
    void read_character_lists(const Message& auth_ok);

    SessionOptions options_;
    Connection conn_;
    std::string state_{STATE_OFFLINE};
    std::vector<std::string> characters_;
    std::vector<CharacterDetail> character_details_;
    std::optional<ServerError> login_error_;
    std::optional<ServerError> create_error_;
    int move_ticks_ = 0;
    int move_interval_ = 3;
    int inv_sync_ticks_ = 0;
    int inv_sync_interval_ = 150;
    std::deque<std::pair<double, std::string>> deferred_chat_;
};

// The server's refusal carried by an "error" message: code (absent: "unknown") and detail (absent: "").
ServerError read_server_error(const Message& error);
// A list of names (absent or null: empty).
std::vector<std::string> read_names(const Value& list);
// The character records of an "auth_ok" (absent or null: empty).
std::vector<CharacterDetail> read_character_details(const Value& list);
// The tracked-target record of a "tracked" object (a tick's member or a lone message).
TrackTarget read_track_target(const Value& tracked);

}  // namespace network
