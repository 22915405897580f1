/*
 * Stands in for a live game session by turning requests into text lines and returning preset
 * answers. A test sets the public fields, hands the session to the code under test, then compares
 * the log. Requests are formatted to text and pass through one private helper, which appends them
 * in call order. Queries and the login return fixed or preset values and leave no line, so the log
 * shows what was asked to be sent, not what was looked up.
 */
#pragma once
// A session for tests of the session's callers: every request it is asked to send becomes one line of
// a log ("<prefix><request> <arguments>"), and the connection answers as the test sets it.
#include <functional>
#include <charconv>
#include <cstddef>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "network/session.h"

namespace tbtest {

// The getters read the public fields afresh at each call, so a test can drop the connection or
// fill the queue between two steps of the caller.
class FakeConnection final : public WSConnection {
public:
    bool connected = true;
    std::size_t queued = 0;
    double age_ms = -1.0;
    bool is_connected() const override { return connected; }
    std::size_t qsize() const override { return queued; }
    double msg_age_ms() const override { return age_ms; }
};

// The log pointer may refer to this object's own `lines`, so a copy would go on writing to the
// original's. Several sessions can share one outside log, which then keeps the order of requests
// across them, told apart by prefix.
class RecordingSession final : public GameSession {
public:
    // Lines go to `log` (the session's own `lines` when none is given), each after `prefix`.
    explicit RecordingSession(std::vector<std::string>* log = nullptr, std::string prefix = "")
        : log_(log ? log : &lines), prefix_(std::move(prefix)) {}

    // Stays empty when the constructor was given another log.
    std::vector<std::string> lines;
    FakeConnection connection;
    std::string session_state{STATE_IN_GAME};
    std::optional<std::string> send_voice_fails;  // set: `send_voice` throws this instead of sending

    WSConnection& conn() override { return connection; }
    std::string state() const override { return session_state; }
    std::optional<std::pair<std::string, std::string>> login_error() const override { return std::nullopt; }
    // Succeeds whatever it is given and leaves `session_state` as the test set it.
    bool connect_and_login(const std::string&) override { return true; }
    std::vector<std::string> characters() const override { return {}; }
    std::vector<CharacterDetail> character_details() const override { return {}; }
    std::optional<ServerError> create_error() const override { return std::nullopt; }
    bool select_character(const std::string& name) override {
        rec("select_character", name);
        return true;
    }
    bool select_character_new(const std::string& name, const std::string& playstyle, std::optional<int> slot) override {
        // Slot 2 gives "select_character_new A B 2" for name A and playstyle B; without a slot the
        // line ends after B.
        rec("select_character_new", name + " " + playstyle + (slot ? " " + std::to_string(*slot) : ""));
        return true;
    }
    bool delete_character(const std::string& name) override {
        rec("delete_character", name);
        return true;
    }
    std::set<int> used_slots() const override { return {}; }
    std::optional<int> next_free_slot() const override { return 1; }
    void process_messages() override {
        // Logged before the callback runs, so requests the callback makes come after this line.
        rec("process_messages");
        if (on_messages) on_messages();  // what the messages ask of the game
    }
    std::function<void()> on_messages;
    void disconnect() override { rec("disconnect"); }
    void send_move() override { rec("send_move"); }
    void maybe_sync_inventory() override { rec("maybe_sync_inventory"); }
    void send_drop_crate() override { rec("send_drop_crate"); }
    void send_radio_listen(bool on) override { rec("send_radio_listen", on ? "on" : "off"); }
    void send_vote(int option) override { rec("send_vote", std::to_string(option)); }
    void send_transport_hire(const std::string& dest) override { rec("send_transport_hire", dest); }
    void send_chat(const std::string& text) override { rec("send_chat", text); }
    void send_voice_mute(const std::string& name, bool mute) override {
        rec("send_voice_mute", name + (mute ? " true" : " false"));
    }
    void send_pickup(const LootId& id) override {
        // The text id "7" and the number 7 give the same line.
        rec("send_pickup", std::holds_alternative<std::string>(id) ? std::get<std::string>(id)
                                                                   : std::to_string(std::get<std::int64_t>(id)));
    }
    void request_player_count() override { rec("request_player_count"); }
    void request_swarm_count() override { rec("request_swarm_count"); }
    void send_burrow() override { rec("send_burrow"); }
    void send_safezone_interact() override { rec("send_safezone_interact"); }
    void send_track(int target_id, const std::string& name) override {
        rec("send_track", std::to_string(target_id) + (name.empty() ? "" : " " + name));
    }
    void send_voice(double loudness, const std::string& data_b64) override {
        // Thrown before recording, so a failed send leaves no line.
        if (send_voice_fails) throw std::runtime_error(*send_voice_fails);
        // Loudness has six fixed decimals here, 0.5 becoming "0.500000", where `num` would give
        // "0.5".
        rec("send_voice", std::to_string(loudness) + " " + data_b64);
    }
    void send_voiceprompt(int voice, const std::string& clip) override {
        rec("send_voiceprompt", std::to_string(voice) + " " + clip);
    }
    void send_text_mute(const std::string& name, bool mute) override {
        rec("send_text_mute", name + (mute ? " true" : " false"));
    }
    void send_mute_list() override { rec("send_mute_list"); }
    void send_reload() override { rec("send_reload"); }
    void send_nest_teleport(int nest_id) override { rec("send_nest_teleport", std::to_string(nest_id)); }
    void send_shoot(double damage, const std::string& hit_type, double noise, const std::string& weapon,
                    const weapons::WeaponDefinition*, const std::string& mode, double charge) override {
        // The weapon definition is not logged. Damage 12.5, hit "body", noise 30, weapon "bow",
        // mode "single" and charge 1 give "send_shoot 12.5 body 30 bow [single] 1".
        rec("send_shoot", num(damage) + " " + hit_type + " " + num(noise) + " " + weapon + " [" + mode + "] " +
                              num(charge));
    }
    void send_weapon_sound(const std::string& sound, const std::string& folder, double pitch) override {
        rec("send_weapon_sound", sound + " " + folder + " " + num(pitch));
    }

private:
    // A number as the log writes it: the shortest form that reads back the same.
    static std::string num(double v) {
        // The shortest form of a double needs at most 24 characters, so the conversion cannot run
        // out of room.
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        // `to_chars` writes no terminating zero, so the end comes from `r.ptr`. Large round values
        // may take exponent form: 100000 becomes "1e+05".
        return std::string(buf, r.ptr);
    }
    void rec(const std::string& request, const std::string& args = "") {
        // Empty arguments add no trailing space, so an empty chat text logs just "send_chat". The
        // prefix is joined without a separator and must bring its own.
        log_->push_back(prefix_ + request + (args.empty() ? "" : " " + args));
    }
    // Not owned: a log passed in must outlive the session.
    std::vector<std::string>* log_;
    std::string prefix_;
};

}  // namespace tbtest
