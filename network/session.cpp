// The session's states and the four blocking flows before play: logging in, entering the world with
// a character, creating one, deleting one.
#include "network/session.h"

#include <cstdlib>
#include <exception>
#include <string>

#include "config.h"
#include "game_state.h"
#include "network/handlers.h"
#include "network/session_local.h"
#include "systems/i18n.h"
#include "systems/speech.h"
#include "utils/console.h"

namespace network {

namespace {

// Spelled as UTF-8 bytes, so the text does not depend on the character set the compiler assumes
// for the source.
const std::string EM_DASH = "\xE2\x80\x94";

// Gives one log line for the three flows that report a refusal: with "Login", code "full" and
// detail "No room" it reads "[Net] Login rejected: full", then the dash and "No room".
std::string refusal_line(const char* what, const ServerError& e) {
    return std::string("[Net] ") + what + " rejected: " + e.first + " " + EM_DASH + " " + e.second;
}

}  // namespace

SessionWait SessionWait::real() {
    return {.take = [](Connection& c, double seconds) { return c.recv_wait(seconds); }};
}

// The connection is built from options_, not from the moved-from parameter. This relies on
// options_ being declared before conn_ in the class, since members are initialised in declaration
// order.
Session::Session(SessionOptions options) : options_(std::move(options)), conn_(options_.connection) {}

Session::~Session() = default;

std::vector<std::string> read_names(const Value& list) {
    std::vector<std::string> names;
    if (!list.present() || list.is_null()) return names;
    list.for_each([&](const Value& v) { names.emplace_back(v.str()); });
    return names;
}

// Missing fields get defaults: no name gives "", no slot gives 0, which lies outside 1 to
// MAX_CHARACTER_SLOTS and so takes no place in the search for a free slot. One entry that is not
// an object throws, and the whole list is given up.
std::vector<CharacterDetail> read_character_details(const Value& list) {
    std::vector<CharacterDetail> details;
    if (!list.present() || list.is_null()) return details;
    list.for_each([&](const Value& v) {
        if (!v.is_object()) throw BadMessage("a character detail is " + v.kind() + ", expected an object");
        CharacterDetail d;
        d.name = v["name"].str_or("");
        d.slot = v["slot"].int_or(0);
        // An absent or null playstyle leaves the field unset, which callers can tell apart from an
        // empty text.
        if (const Value p = v["playstyle"]; p.present() && !p.is_null()) d.playstyle = std::string(p.str());
        details.push_back(std::move(d));
    });
    return details;
}

void Session::read_character_lists(const Message& auth_ok) {
    // Both are read before either is replaced, so a malformed answer changes nothing.
    auto names = read_names(auth_ok["characters"]);
    auto details = read_character_details(auth_ok["characterDetails"]);
    characters_ = std::move(names);
    character_details_ = std::move(details);
}

// Waits in slices so that a dropped connection is noticed long before the deadline. The deadline
// is tested only between slices: a slice begun at 14.9 s of a 15 s wait may run to 15.9 s, and an
// answer arriving in it still counts. An "error" of whatever cause is taken as the answer to the
// flow that is waiting.
Session::Outcome Session::await_answer(std::string_view awaited, double timeout_s,
                                       const std::function<void(const Message&, bool)>& on_answer) {
    std::vector<Message> held;
    Outcome outcome = Outcome::TimedOut;
    const double deadline = now() + timeout_s;
    while (now() < deadline) {
        auto message = options_.wait.take(conn_, FLOW_SLICE_S);
        if (!message) {
            // The connection is checked only when a slice brought nothing, so a message handed
            // over just before a drop is still handled.
            if (!conn_.is_connected()) {
                outcome = Outcome::Dropped;
                break;
            }
            continue;
        }
        const std::string type(message->type());
        if (type != awaited && type != "error") {
            held.push_back(std::move(*message));  // for the game's first pump
            continue;
        }
        const bool is_error = type == "error";
        try {
            on_answer(*message, is_error);
            // Set only once the callback has returned; if it throws, the outcome becomes Malformed
            // instead.
            outcome = is_error ? Outcome::Refused : Outcome::Answered;
        } catch (const std::exception& e) {
            console::line("[Net] bad " + type + " message: " + e.what());
            outcome = Outcome::Malformed;
        }
        // One answer ends the wait, even a malformed one; there is no waiting on for a better one.
        break;
    }
    conn_.put_back(std::move(held));
    return outcome;
}

// Only an applied "auth_ok" moves the state on to "char_select". After a refusal, a time-out, a
// drop or a malformed answer it stays "connected" and the connection is not closed here, while
// select_character and the other flows refuse to run.
bool Session::connect_and_login(const std::string& account, const std::string& url) {
    console::line("[Net] Connecting to " + url + " ...");
    if (!conn_.connect(url, CONNECT_TIMEOUT_S)) {
        console::line("[Net] Could not connect to server.");
        return false;
    }
    state_ = STATE_CONNECTED;
    gs->myaccountname = account;
    nlohmann::ordered_json login;
    login["type"] = "login";
    login["account"] = account;
    login["version"] = config::BUILD_VERSION;
    conn_.send(login);
    console::line("[Net] Sent login as '" + account + "' (client build " + std::to_string(config::BUILD_VERSION) + ")");

    const Outcome outcome = await_answer("auth_ok", LOGIN_TIMEOUT_S, [this](const Message& m, bool is_error) {
        if (!is_error) {
            read_character_lists(m);
            // Comes after the lists are read: if reading throws, the state does not advance.
            state_ = STATE_CHAR_SELECT;
            return;
        }
        const ServerError e = read_server_error(m);
        console::line(refusal_line("Login", e));
        login_error_ = e;
        // This refusal alone is spoken as well as logged. The server's own detail is preferred,
        // and the translated text stands in when it is empty.
        if (e.first == "update_required") {
            speech::sayit(!e.second.empty() ? e.second
                                             : i18n::t("net.update_required",
                                                       "Your game is out of date. Please run the updater."));
        }
    });
    if (outcome == Outcome::Dropped) console::line("[Net] Connection dropped during login.");
    if (outcome == Outcome::TimedOut) console::line("[Net] Login timed out.");
    return outcome == Outcome::Answered;
}

// A refusal leaves the state as it was, so another character can be tried at once. Nothing here
// sets "in_game"; that is left to apply_game_start, which runs inside await_answer, where an
// exception from it turns into a false result.
bool Session::select_character(const std::string& name) {
    if (state_ != STATE_CHAR_SELECT) {
        console::line("[Net] Not in char-select state.");
        return false;
    }
    nlohmann::ordered_json select;
    select["type"] = "select";
    select["character"] = name;
    conn_.send(select);
    // Stored before the wait, so the name is already in place when apply_game_start runs.
    gs->mp_character_name = name;
    console::line("[Net] Selecting character '" + name + "' ...");
    const Outcome outcome = await_answer("game_start", SELECT_TIMEOUT_S, [this](const Message& m, bool is_error) {
        if (!is_error) return detail::apply_game_start(*this, m);
        console::line(refusal_line("Select", read_server_error(m)));
    });
    if (outcome == Outcome::Dropped) console::line("[Net] Connection dropped during character select.");
    if (outcome == Outcome::TimedOut) console::line("[Net] Character select timed out.");
    return outcome == Outcome::Answered;
}

// The old create_error_ is cleared first, so after a false result it holds a value only if this
// attempt was refused or found no free slot. A time-out, a drop or a wrong state leaves it empty.
// A slot given by the caller is sent as it is, without a check against the used ones.
bool Session::select_character_new(const std::string& name, const std::string& playstyle, std::optional<int> slot) {
    create_error_.reset();
    if (state_ != STATE_CHAR_SELECT) {
        console::line("[Net] Not in char-select state.");
        return false;
    }
    if (!slot) slot = next_free_slot();
    // Reached with no slot only when 1 to 5 are all taken; the refusal is then made up locally and
    // nothing is sent.
    if (!slot) {
        create_error_ = ServerError{"full", "This account already has 5 characters."};
        return false;
    }
    nlohmann::ordered_json create;
    create["type"] = "new_character";
    create["name"] = name;
    create["slot"] = *slot;
    create["playstyle"] = playstyle;
    conn_.send(create);
    gs->mp_character_name = name;
    console::line("[Net] Creating " + playstyle + " character '" + name + "' in slot " + std::to_string(*slot) + " ...");
    // The server enters a new character into the world at once: "game_start", no "auth_ok" between.
    const Outcome outcome = await_answer("game_start", CREATE_TIMEOUT_S, [this](const Message& m, bool is_error) {
        if (!is_error) return detail::apply_game_start(*this, m);
        const ServerError e = read_server_error(m);
        console::line(refusal_line("Create", e));
        create_error_ = e;
    });
    if (outcome == Outcome::Dropped) console::line("[Net] Connection dropped during character creation.");
    if (outcome == Outcome::TimedOut) console::line("[Net] Character creation timed out.");
    return outcome == Outcome::Answered;
}

// The server answers a deletion with a fresh "auth_ok", whose lists replace both held ones, so
// next_free_slot sees the freed slot at once. A refusal leaves the lists untouched, and the state
// stays "char_select" either way.
bool Session::delete_character(const std::string& name) {
    if (state_ != STATE_CHAR_SELECT) return false;
    nlohmann::ordered_json del;
    del["type"] = "delete_character";
    del["name"] = name;
    conn_.send(del);
    // The character screen speaks the outcome; this flow prints nothing.
    const Outcome outcome = await_answer("auth_ok", DELETE_TIMEOUT_S, [this](const Message& m, bool is_error) {
        if (!is_error) read_character_lists(m);
    });
    return outcome == Outcome::Answered;
}

std::set<int> Session::used_slots() const {
    std::set<int> used;
    for (const CharacterDetail& d : character_details_) used.insert(d.slot);
    return used;
}

// Takes the lowest gap: with slots 1, 2 and 4 used it returns 3. Used numbers outside the range
// are ignored.
std::optional<int> Session::next_free_slot() const {
    const std::set<int> used = used_slots();
    for (int slot = 1; slot <= MAX_CHARACTER_SLOTS; ++slot)
        if (!used.contains(slot)) return slot;
    return std::nullopt;
}

}  // namespace network

std::string server_url() {
    const char* env = std::getenv(WS_URL_ENV);
    // The pointer is tested before it is read, since getenv returns null for an unset variable.
    if (env && *env) return env;
    return std::string(config::WS_URL);
}

// Uses the default options, so the flows wait on the real connection.
std::unique_ptr<GameSession> create_session() { return std::make_unique<network::Session>(); }
