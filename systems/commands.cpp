/*
 * Turns a typed line beginning with a slash into an action on the client, and tells the caller
 * whether it did. The entry points at the end all lead to one dispatcher, which trims and
 * lowercases the line, tries the commands in a fixed order and passes the matching one its
 * argument, if any. Most settings commands then follow the same path: check the argument, write
 * the field in the shared game state, save, and speak the result. A line that no command takes
 * comes back as false, so the caller can send it as chat.
 */
#include "systems/commands.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_state.h"
#include "session_interface.h"
#include "systems/i18n.h"
#include "systems/keyconfig.h"
#include "systems/speech.h"
#include "systems/tracker.h"
#include "systems/usersettings.h"
#include "systems/voiceprompt.h"
#include "systems/volume_overrides.h"
#include "utils/console.h"
#include "utils/text.h"

namespace commands {

// This table feeds the menu and has no part in dispatch: a new row only becomes a local command
// once handle has a branch for it. Rows such as /w or /me have no branch there and so end up as
// chat, while /language works without a row. The views point at string literals, which live for
// the whole run.
const std::vector<SlashCommand> SLASH_COMMANDS = {
    {"/alarm", "slashcmd.alarm", "Hear nest and safe-zone alerts; on or off.", true},
    {"/beacons", "slashcmd.beacons", "Open the beacons menu.", false},
    {"/channel", "slashcmd.channel", "Switch your chat channel 1 to 99, or report it.", false},
    {"/draw", "slashcmd.draw", "Equip a weapon you are carrying, by name.", true},
    {"/graphics", "slashcmd.graphics", "Set the colour and contrast mode, 0 to 3.", true},
    {"/keys", "slashcmd.keys", "Reload your key bindings from keyconfig.", false},
    {"/loot", "slashcmd.loot", "Cycle the on-screen loot size.", false},
    {"/me", "slashcmd.me", "Emote an action to your channel (also /e).", true},
    {"/ping", "slashcmd.ping", "Tracker looping-ping rate, 1 slow to 10 rapid.", true},
    {"/mute", "slashcmd.mute", "Mute a player's text chat, by name.", true},
    {"/mutes", "slashcmd.mutes", "Open the mute menu.", false},
    {"/no h", "slashcmd.no_h", "Mute other players' footsteps.", false},
    {"/no me", "slashcmd.no_me", "Mute your own footsteps.", false},
    {"/no z", "slashcmd.no_z", "Mute zombie footsteps.", false},
    {"/quiet", "slashcmd.quiet", "Mute a player's voice chat, by name.", true},
    {"/r", "slashcmd.r", "Reply to the last player who whispered you.", true},
    {"/sapi", "slashcmd.sapi", "Set the speech volume, 5 to 100.", true},
    {"/track", "slashcmd.track", "Track a player by name; alone, stop tracking.", false},
    {"/unmute", "slashcmd.unmute", "Unmute a player's text chat, by name.", true},
    {"/unquiet", "slashcmd.unquiet", "Unmute a player's voice chat, by name.", true},
    {"/voice", "slashcmd.voice", "Choose your quick-voice number.", true},
    {"/voices", "slashcmd.voices", "Turn other players' voice chatter on or off.", true},
    {"/vol-refresh", "slashcmd.vol_refresh", "Reload the per-sound volume rules.", false},
    {"/vol-", "slashcmd.vol_add", "Add a per-sound volume rule.", true},
    {"/w", "slashcmd.w", "Whisper a private message to one player.", true},
    {"/yes h", "slashcmd.yes_h", "Unmute other players' footsteps.", false},
    {"/yes me", "slashcmd.yes_me", "Unmute your own footsteps.", false},
    {"/yes z", "slashcmd.yes_z", "Unmute zombie footsteps.", false},
    {"/zones", "slashcmd.zones", "Turn spoken zone names on or off.", true},
};

// Gives one row per catalogue entry, in the same order. The rows own their strings, so a list
// already handed out keeps its old wording after a language change and has to be requested again.
std::vector<LocalizedSlashCommand> localized_slash_commands() {
    std::vector<LocalizedSlashCommand> rows;
    rows.reserve(SLASH_COMMANDS.size());
    for (const SlashCommand& c : SLASH_COMMANDS)
        rows.push_back({std::string(c.token), i18n::t(c.key, c.summary), c.needs_argument});
    return rows;
}

namespace {

// Answers interrupt and stay out of the message history.
void say(const std::string& text) { speech::sayit(text, true, false); }

// Saving errors are reported by the settings file itself and otherwise ignored: the value stays in gs.
void save() {
    // The setting commands save before they speak, so an exception let through here would swallow
    // the spoken answer and leave the dispatcher too.
    try {
        usersettings::save();
    } catch (const std::exception& e) {
        console::linef("[Commands] settings save failed: %s", e.what());
    }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// An optional sign and decimal digits, else none. Numbers too large for the type are held at its ends,
// which every caller then holds within its own range.
std::optional<long long> whole_number(std::string_view s) {
    // The empty string is tested twice, here before front() is read and again after the sign is
    // removed, so a lone "-" is no number instead of zero.
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    constexpr long long LIMIT = 1'000'000'000'000LL;  // far beyond every range a command takes
    long long value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        // Digits stop counting once the value reaches LIMIT, so the multiplication cannot
        // overflow: twenty nines stop at 9,999,999,999,999. The loop still runs on to the end, so
        // a stray letter after a long number is refused.
        if (value < LIMIT) value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Needs lo <= hi. Callers narrow the result to int, which is sound only because the range fits
// one.
long long held(long long v, long long lo, long long hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One typed command line, after the leading "//" is reduced to "/".
struct Line {
    // Both strings must have the same byte length, because argument() finds the token in lower and
    // cuts text at that same offset. Keeping the typed case matters for names and rules that are
    // passed on or spoken back.
    std::string text;   // trimmed, letter case as typed
    std::string lower;  // the same, lower case

    // Matches the whole line, so "/keys now" is not "/keys" and falls through to chat.
    bool alone(std::string_view token) const { return lower == token; }
    // The argument after the token and a blank, trimmed; none when the line is not the token with one.
    std::optional<std::string> argument(std::string_view token) const {
        // The blank after the token is what separates commands that share a beginning: "/voices
        // on" is not "/voice" with an argument, since an "s" follows the token. The length test
        // comes first so that the index stays inside the string.
        if (lower.size() <= token.size() || !lower.starts_with(token) || !is_blank(lower[token.size()]))
            return std::nullopt;
        return std::string(text::strip(std::string_view(text).substr(token.size())));
    }
};

std::string on_off_word(const std::string& arg) { return text::lower(text::strip(arg)); }

void ping(const Line&, const std::optional<std::string>& arg) {
    if (!arg) {
        say(i18n::t("command.ping_current", "Ping rate {rate}. Say ping 1, slow, through 10, rapid.",
                    {{"rate", static_cast<long long>(gs->ping_rate)}}));
        return;
    }
    // Out-of-range rates are refused, not pulled into range as /voice does: 11 gets the error and
    // the old rate stays. The cast to int below relies on this check.
    const auto n = whole_number(*arg);
    if (!n || *n < 1 || *n > 10) {
        say(i18n::t("command.ping_invalid", "Ping rate must be 1 through 10."));
        return;
    }
    gs->ping_rate = static_cast<int>(*n);
    save();
    say(i18n::t("command.ping_set", "Ping rate {rate}.", {{"rate", *n}}));
}

void language(const std::optional<std::string>& arg) {
    if (!arg) {
        std::string langs;
        for (const std::string& code : i18n::available_languages()) {
            if (!langs.empty()) langs += ", ";
            langs += code + ", " + i18n::language_name(code);
        }
        say(i18n::t("command.language_current", "Language {current}. Say language then a code. Available: {langs}.",
                    {{"current", i18n::language_name()}, {"langs", langs}}));
        return;
    }
    const std::string code = text::lower(*arg);
    // The language is switched first and recorded only if that worked, so an unknown code leaves
    // both the setting and the saved file as they were. The confirmation comes after the switch
    // and is therefore looked up in the new language.
    if (i18n::set_language(code)) {
        gs->language = code;
        save();
        say(i18n::t("command.language_set", "Language set to {name}.", {{"name", i18n::language_name(code)}}));
    } else {
        say(i18n::t("command.language_none", "No language file for {code}. Say language for the list.",
                    {{"code", code}}));
    }
}

void graphics(const std::optional<std::string>& arg) {
    static constexpr std::string_view NAMES[] = {"off, default colors", "inverted colors", "high contrast",
                                                 "inverted high contrast"};
    if (!arg) {
        const int mode = gs->tilecontrast;
        // The field may hold a number outside the table, for which "off" is spoken instead of
        // reading past NAMES.
        const std::string name = mode >= 0 && mode <= 3 ? std::string(NAMES[mode]) : "off";
        say(i18n::t("command.graphics_current", "Graphics {mode}. Say graphics 0 through 3.", {{"mode", name}}));
        return;
    }
    // Exactly one character is accepted, so "02" and "+1" are refused here although whole_number
    // would take them. The character minus '0' is then a valid index into NAMES.
    if (arg->size() != 1 || (*arg)[0] < '0' || (*arg)[0] > '3') {
        say(i18n::t("command.graphics_invalid", "Graphics must be 0, 1, 2, or 3."));
        return;
    }
    const int mode = (*arg)[0] - '0';
    gs->tilecontrast = mode;
    save();
    say(i18n::t("command.graphics_set", "Graphics {mode}.", {{"mode", std::string(NAMES[mode])}}));
}

void loot(const std::optional<std::string>& arg) {
    static constexpr std::string_view NAMES[] = {"default size", "large", "extra large squares"};
    if (!arg) {
        // Without an argument the size steps 1, 2, 3 and back to 1. Anything outside 1 to 2, an
        // unset 0 included, also goes to 1, so the NAMES lookup below always gets an index from 0
        // to 2.
        gs->lootsize = gs->lootsize >= 1 && gs->lootsize < 3 ? gs->lootsize + 1 : 1;
    } else if (arg->size() != 1 || (*arg)[0] < '1' || (*arg)[0] > '3') {
        say(i18n::t("command.loot_invalid", "Loot size must be 1, 2, or 3."));
        return;
    } else {
        gs->lootsize = (*arg)[0] - '0';
    }
    save();
    say(i18n::t("command.loot_set", "Loot {size}.", {{"size", std::string(NAMES[gs->lootsize - 1])}}));
}

// "/zones" and "/voices": a field switched on or off.
struct Switch {
    // A pointer to member, so one function can serve several settings; the texts beside it are
    // pairs of localisation key and English wording.
    int GameState::*field;
    std::string_view on_key, on_text, off_key, off_text, usage_key, usage_text;
};

void on_off(const Switch& s, const std::optional<std::string>& arg) {
    // A missing argument becomes an empty word, which is neither "on" nor "off", so the bare
    // command gives the usage and leaves the field unchanged.
    const std::string word = arg ? on_off_word(*arg) : std::string();
    if (word != "on" && word != "off") {
        say(i18n::t(s.usage_key, s.usage_text));
        return;
    }
    const bool on = word == "on";
    gs->*s.field = on ? 1 : 0;
    save();
    say(on ? i18n::t(s.on_key, s.on_text) : i18n::t(s.off_key, s.off_text));
}

void voice(const std::optional<std::string>& arg) {
    const text::Params max = {{"max", static_cast<long long>(voiceprompt::VOICE_COUNT)}};
    if (!arg) {
        say(i18n::t("command.voice_current",
                    "Your quick voice is number {number}. Say, slash voice, and a number from 1 to {max}.",
                    {{"number", static_cast<long long>(gs->myvoice)}, max[0]}));
        return;
    }
    const auto n = whole_number(*arg);
    if (!n) {
        say(i18n::t("command.voice_invalid", "Voice must be a number from 1 to {max}.", max));
        return;
    }
    // A number outside the range is moved to the nearest end: 0 selects voice 1. The answer reads
    // the stored field, so the player hears the number really chosen, not the one typed.
    gs->myvoice = static_cast<int>(held(*n, 1, voiceprompt::VOICE_COUNT));
    save();
    say(i18n::t("command.voice_set", "Voice {number}.", {{"number", static_cast<long long>(gs->myvoice)}}));
    voiceprompt::preview(gs->myvoice);
}

// "/no me", "/yes z" and the rest: a footsteps channel to 0 or 100 percent.
bool footsteps(const Line& line) {
    struct Channel {
        std::string_view who;
        int GameState::*field;
        std::string_view what;
    };
    static constexpr Channel CHANNELS[] = {
        {"me", &GameState::stepsvolume2, "Your footsteps"},
        {"h", &GameState::stepsvolume, "Other footsteps"},
        {"z", &GameState::stepsvolume3, "Zombie footsteps"},
    };
    for (const Channel& c : CHANNELS) {
        // Each channel is tried with both words, giving six exact lines such as "/no me" and "/yes
        // z". Two blanks between the words, or anything after them, do not match.
        for (const bool yes : {false, true}) {
            if (!line.alone(std::string(yes ? "/yes " : "/no ") + std::string(c.who))) continue;
            gs->*c.field = yes ? 100 : 0;
            save();
            const text::Params what = {{"what", std::string(c.what)}};
            say(yes ? i18n::t("command.footsteps_on", "{what} on.", what)
                    : i18n::t("command.footsteps_off", "{what} off.", what));
            return true;
        }
    }
    return false;
}

void sapi(const std::string& arg) {
    const auto n = whole_number(arg);
    if (!n) {
        say(i18n::t("command.sapi_invalid", "SAPI volume must be a number from 5 to 100."));
        return;
    }
    // The volume spoken is the one the speech module returns, which need not be the number typed.
    const int set = speech::set_sapi_volume(*n);
    save();
    say(i18n::t("command.sapi_set", "SAPI volume {volume}.", {{"volume", static_cast<long long>(set)}}));
}

void keys() {
    std::vector<std::string> found;
    try {
        keyconfig::load();
        // The conflicts are gathered inside the same try, so a failure in either call gives the
        // one failure message and nothing is queued.
        found = keyconfig::conflicts();
    } catch (const std::exception& e) {
        console::linef("[Keys] reload failed: %s", e.what());
        say(i18n::t("command.keys_failed", "Could not reload the key configuration."));
        return;
    }
    say(i18n::t("command.keys_reloaded", "Keys reloaded from keyconfig."));
    // Queued behind the confirmation, one after another, and kept for review: each interrupting the last
    // would leave only the final one heard.
    for (const std::string& sentence : found) speech::sayit(sentence, false, true);
}

void vol_refresh() {
    const int n = volume_overrides::load_volume_overrides();
    say(i18n::t("command.vol_refreshed", "Sound volumes reloaded. {count} rule{plural}.",
                {{"count", static_cast<long long>(n)}, {"plural", std::string(n == 1 ? "" : "s")}}));
}

void vol_rule(const Line& line) {
    // Skips the five characters of "/vol-", so "/vol-door=50" hands over "door=50". The caller has
    // already matched that prefix, which keeps the offset within the line.
    const auto rule = volume_overrides::add_rule(std::string_view(line.text).substr(5));
    if (!rule) {
        say(i18n::t("command.vol_rule_invalid", "Format is, slash vol dash, a match, equals, a percent."));
        return;
    }
    say(i18n::t("command.vol_rule_set", "Volume rule set. {match} to {percent} percent.",
                {{"match", rule->match}, {"percent", static_cast<long long>(rule->percent)}}));
}

// The weapons' equip, connected by the program.
bool (*g_equip_weapon)(int slot) = nullptr;

void draw(const std::string& name) {
    // Slots count from 1, which leaves 0 free to mean that nothing matched.
    const int slot = detail::find_item_slot(name);
    if (slot == 0) {
        say(i18n::t("command.draw_not_found", "You aren't carrying a {name}.", {{"name", name}}));
        return;
    }
    if (g_equip_weapon) g_equip_weapon(slot);
}

// Only leaves a request in the game state; no menu is opened during the command itself.
void request_menu(const char* name) { gs->menu_open_request = MenuOpenRequest{name, std::nullopt}; }

// The session is passed on to the tracking commands alone and may be null. True means the line was
// consumed, even when its argument was refused and only an error was spoken.
bool handle(const std::string& typed, GameSession* session) {
    std::string_view trimmed = text::strip(typed);
    if (!trimmed.starts_with("/")) return false;
    // One slash is dropped, no more: "//ping" runs as "/ping", while "///ping" becomes "//ping",
    // matches nothing and returns false.
    if (trimmed.starts_with("//")) trimmed.remove_prefix(1);
    const Line line{std::string(trimmed), text::lower_ascii(trimmed)};

    // Testing both forms lets the bare command through with no argument, which the handler answers
    // with the current rate. Something like "/pings" fits neither form.
    if (line.alone("/ping") || line.argument("/ping")) {
        ping(line, line.argument("/ping"));
        return true;
    }
    for (const char* token : {"/language", "/lang"}) {
        if (line.alone(token) || line.argument(token)) {
            language(line.argument(token));
            return true;
        }
    }
    if (line.alone("/beacons")) {
        request_menu("beacons");
        return true;
    }
    if (line.alone("/mutes")) {
        request_menu("mutes");
        return true;
    }
    if (line.alone("/graphics") || line.argument("/graphics")) {
        graphics(line.argument("/graphics"));
        return true;
    }
    if (line.alone("/loot") || line.argument("/loot")) {
        loot(line.argument("/loot"));
        return true;
    }
    if (line.alone("/zones") || line.argument("/zones")) {
        on_off({&GameState::speakzones, "command.zones_on", "Zones spoken.", "command.zones_off", "Zones hidden.",
                "command.zones_usage", "Say, zones on, or zones off."},
               line.argument("/zones"));
        return true;
    }
    if (line.alone("/voices") || line.argument("/voices")) {
        on_off({&GameState::playvoices, "command.voices_on", "Voice chatter on.", "command.voices_off",
                "Voice chatter off.", "command.voices_usage", "Say, voices on, or voices off."},
               line.argument("/voices"));
        return true;
    }
    if (line.alone("/voice") || line.argument("/voice")) {
        voice(line.argument("/voice"));
        return true;
    }
    if (footsteps(line)) return true;
    // Only the form with an argument is taken; a bare "/sapi" runs on to the end and returns
    // false, as does a bare "/draw".
    if (const auto arg = line.argument("/sapi")) {
        sapi(*arg);
        return true;
    }
    if (line.alone("/keys")) {
        keys();
        return true;
    }
    // Must stay ahead of the "/vol-" test, which looks only at the beginning of the line and would
    // otherwise read "refresh" as a rule.
    if (line.alone("/vol-refresh")) {
        vol_refresh();
        return true;
    }
    if (line.lower.starts_with("/vol-")) {
        vol_rule(line);
        return true;
    }
    if (const auto arg = line.argument("/draw")) {
        draw(*arg);
        return true;
    }
    // The bare word stops tracking and the word with a name starts it, so the two forms need
    // separate branches.
    if (line.alone("/track")) {
        tracker::stop_tracking(session);
        return true;
    }
    if (const auto arg = line.argument("/track")) {
        tracker::track_by_name(*arg, session);
        return true;
    }
    return false;
}

}  // namespace

namespace detail {

int find_item_slot(std::string_view name) {
    const std::string wanted = text::lower(text::strip(name));
    // Caps the item count at the last valid index, so a count larger than the array cannot lead
    // past its end. With no items the loop does not run and the result is 0.
    const int last = std::min(gs->items, ITEM_SLOTS - 1);
    for (int slot = 1; slot <= last; ++slot) {
        const std::string_view item = text::strip(gs->item[slot]);
        // Empty slots are skipped, so a blank name finds nothing instead of the first empty slot.
        // When two slots hold the same item, the lower one is returned.
        if (!item.empty() && text::lower(item) == wanted) return slot;
    }
    return 0;
}

}  // namespace detail

bool handle_local_command(const std::string& text, GameSession* session) { return handle(text, session); }

bool handle_local_command_without_game(const std::string& text) { return handle(text, nullptr); }

void run_slash_command(const std::string& name, GameSession* session) {
    // Local handling comes first, so a command the client carries out is not sent to the server as
    // well.
    if (handle(name, session)) return;
    if (session) session->send_chat(name);
}

// Keeps a single pointer: a later call replaces the earlier one, and null disconnects it, after
// which /draw finds the item but equips nothing.
void connect_weapons(bool (*equip_weapon)(int slot)) { g_equip_weapon = equip_weapon; }

const Api& api() {
    // Built on the first call and shared from then on, so the reference stays valid for the rest
    // of the run. The size and version fields take their defaults from the struct.
    static const Api table{.handle_local_command = handle_local_command};
    return table;
}

}  // namespace commands
