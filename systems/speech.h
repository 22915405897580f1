#pragma once
// Speech: the already localised text, spoken through the active speech mode, with the message and
// chat histories the player reviews and the chat log "Chatlog.txt".
//
// Modes: "SAPI" (the speech engine, on the worker thread "sapi-tts"), "NVDA", "NVDA11" (NVDA without
// interrupting) and "JAWS"; the screen readers are called on the speaking thread and fall back to
// SAPI whenever they cannot take a text. Speech never raises to its caller. Main thread only, except
// the SAPI worker.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

namespace speech {

// Whether COM automation is available; without it SAPI prints "[SPEECH] {text}" instead of speaking.
// The platform layer stands in for it here, so it always is.
inline constexpr bool USE_WIN32 = true;

namespace detail {
struct SapiSettings;  // the rate and volume the SAPI worker reads
struct SapiChannel;   // the worker's queue
}

class ScreenReaderManager {
    // Shared with the SAPI worker, which outlives its manager; declared first, as the references
    // below point into it.
    std::shared_ptr<detail::SapiSettings> sapi_settings_;

public:
    static constexpr std::array<const char*, 4> modes{"SAPI", "NVDA", "NVDA11", "JAWS"};
    // Each history keeps the newest lines only.
    static constexpr std::size_t max_history = 50;
    static constexpr std::size_t max_chat_history = 50;
    // The SAPI worker's queue keeps at most this many texts and this many bytes of them, the oldest
    // dropped first (with one console line while it drops). Each text costs the worker a round trip
    // to the speech engine, so a server flooding its lines would otherwise grow the queue without end
    // and be heard long after. At the engine's pace of about a line every two seconds, 200 lines are
    // several minutes of speech, far beyond any burst of the game's own; older lines are stale.
    static constexpr std::size_t max_queued_texts = 200;
    static constexpr std::size_t max_queued_bytes = 1024 * 1024;
    // NVDA's running test is repeated at most this often; between tests its last answer stands.
    static constexpr double NVDA_CHECK_INTERVAL_S = 5.0;
    // An interrupting NVDA text waits this long after cancelling, so the cancel is not lost.
    static constexpr int NVDA_CANCEL_WAIT_MS = 50;

    ScreenReaderManager();
    ScreenReaderManager(const ScreenReaderManager&) = delete;
    ScreenReaderManager& operator=(const ScreenReaderManager&) = delete;

    int current_mode_index = 0;  // into `modes`; 0 = SAPI
    // Read by the SAPI worker before each text; the main thread sets them.
    std::atomic<int>& sapi_rate;    // -10..10, 4 at creation
    std::atomic<int>& sapi_volume;  // 100 at creation; held within 5..100 by set_sapi_volume
    std::string last_message;
    std::deque<std::string> message_history;  // newest first
    int selected_message = -1;                // review cursor; -1 before the first review
    std::deque<std::string> chat_history;     // newest first
    int selected_chat_message = -1;

    std::string current_mode() const;
    // SAPI -> NVDA -> NVDA11 -> JAWS -> SAPI; returns the new name.
    std::string cycle_mode();
    // Echoes "[SAY] text", enters the histories (and the chat log) and speaks through the active mode.
    // An empty text does nothing.
    void speak(const std::string& text, bool interrupt = true, bool add_to_history = true, bool add_to_chat = false);
    // Step the SAPI rate within -10..10 and say "Rate {n}".
    void increase_rate();
    void decrease_rate();
    // Silences the active back-end.
    void stop();
    // In SAPI mode, before its first text: starts the SAPI worker, which reaches the speech engine at
    // once (`platform::sapi::prepare`), so that a speech daemon started on demand loads while the
    // program starts instead of after its first line.
    void prepare();
    // A line that tells the player what happened (an outcome, a warning, a failure): spoken as `speak`
    // speaks it, then held, so that it is heard whole: the next line that would cut it off (the opening
    // line of the screen that follows, or a further outcome) is queued behind it instead, and that ends
    // the hold. A warning that arises on its own, not in answer to the player, is best not
    // interrupting, so that it cuts off nothing either.
    void speak_outcome(const std::string& text, bool interrupt = true, bool add_to_history = true);

    void review_previous_message();
    void review_next_message();
    void review_first_message();
    void review_last_message();
    void review_previous_chat();
    void review_next_chat();

private:
    void speak_nvda(const std::string& text, bool interrupt);
    void speak_jaws(const std::string& text, bool interrupt);
    void speak_sapi_threaded(const std::string& text, bool interrupt);
    // `prepare`: the new worker reaches the speech engine before it waits for a text.
    void ensure_sapi_worker(bool prepare = false);
    // Whether a line may cut off what is being spoken: `interrupt`, unless an outcome is held, which
    // this line then ends by being queued behind it.
    bool may_cut(bool interrupt);

    bool outcome_held_ = false;
    bool nvda_running_ = false;
    double nvda_last_check_ = -999.0;  // so the first NVDA text tests
    bool nvda_not_running_logged_ = false;
    bool nvda_dll_missing_logged_ = false;
    std::shared_ptr<detail::SapiChannel> sapi_;
    std::mutex sapi_start_lock_;
};

// A fresh manager (mode SAPI, empty histories) replaces the current one and is returned.
ScreenReaderManager& init_speech();
// The current manager, created on first use.
ScreenReaderManager& get_speech_manager();
// The current manager's `prepare`: the start calls it once the settings chose the mode.
void prepare_speech();

// Speaks `text` unchanged through the current manager; leaves the breadcrumb "SAY[{mode}] {q}".
void sayit(const std::string& text, bool interrupt = true, bool add_to_history = true, bool add_to_chat = false);
// A line that tells the player what happened, heard whole (`ScreenReaderManager::speak_outcome`); leaves
// the same breadcrumb as `sayit`.
void say_outcome(const std::string& text, bool interrupt = true, bool add_to_history = true);
// A chat line kept in the chat history and the chat log, not spoken.
void note_chat(const std::string& text);
// Appends "[HH:MM:SS] text" to "Chatlog.txt", after the run's header line the first time. Never fails.
void log_chat_line(const std::string& text);
// Echoes one typed character as the game state's `echo_typed` says (0: only in SAPI, 1: always, 2: never).
void say_typed_char(const std::string& ch);
std::string get_last_speech();

std::string cycle_screen_reader();
// Selects a mode by name (trimmed, any case); false when no mode has that name.
bool set_screen_reader(std::string_view name);
std::string current_screen_reader();
// Holds the SAPI volume within 5..100 and returns the value set.
int set_sapi_volume(long long volume);
int current_sapi_volume();
// The next mode, announced through itself and saved to the settings file; returns its name. `where`
// names the code that asked, for the settings file's breadcrumb.
std::string toggle_screen_reader(std::source_location where = std::source_location::current());
// How the switch saves the settings file (`usersettings::save`, with the code that asked). The settings
// file is above speech (it reads and sets the mode and the volume), so the program connects it at start
// (`modules::register_program_tables`); until then a new mode holds for this run only.
void connect_settings_save(void (*save)(std::source_location where));

// Registers what speech reports in the crash log (systems/blackbox.h): the speech engine's voices among
// the environment lines, read through a voice object of their own, and the mode in the state line.
void report_to_crash_log();

void review_previous_message();
void review_next_message();
void review_first_message();
void review_last_message();
void review_previous_chat();
void review_next_chat();

// The table extension modules bind (weapons, player and radar speak); the game object calls through it
// too (its tests put a logging fake in its place), for speech and for the history review keys.
struct Api {
    static constexpr std::uint32_t VERSION = 3;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&speech::sayit) sayit;
    decltype(&speech::say_outcome) say_outcome;
    decltype(&speech::review_previous_message) review_previous_message;
    decltype(&speech::review_next_message) review_next_message;
    decltype(&speech::review_first_message) review_first_message;
    decltype(&speech::review_last_message) review_last_message;
    decltype(&speech::review_previous_chat) review_previous_chat;
    decltype(&speech::review_next_chat) review_next_chat;
    decltype(&speech::init_speech) init_speech;
    decltype(&speech::toggle_screen_reader) toggle_screen_reader;
};
const Api& api();

namespace detail {
// A fresh run of the unit, for tests: every SAPI worker done with the texts it was given, no NVDA
// library loaded, no chat-log header written yet, no early load done, and a fresh manager.
void reset_unit();
// The first `n` characters of a UTF-8 text (a byte that is not UTF-8 counts as one).
std::string first_chars(const std::string& text, std::size_t n);
}  // namespace detail

}  // namespace speech
