#include "systems/speech.h"

#include "systems/sound/sound.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "platform/com.h"
#include "platform/nvda.h"
#include "platform/sapi.h"
#include "platform/threads.h"
#include "systems/blackbox.h"
#include "systems/world_clock.h"
#include "utils/console.h"
#include "utils/text.h"

namespace speech {

namespace detail {

// What the SAPI worker shares with its manager. The worker keeps it alive, so a manager that has
// been replaced can go while its idle worker stays blocked on the queue until the program ends.
struct SapiSettings {
    std::atomic<int> rate{4};
    std::atomic<int> volume{100};
};

struct SapiChannel {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::pair<std::string, bool>> queue;  // (text, interrupt)
    bool handling = false;                           // the worker is on a text it took from the queue
    std::size_t bytes = 0;                           // of the queued texts
    bool dropping = false;  // texts have been dropped since the queue was last empty
    std::atomic<bool> alive{false};
    bool ended = false;  // the worker leaves once its queue is empty
    bool prepare = false;  // set before the worker starts: it reaches the speech engine first
    std::shared_ptr<SapiSettings> settings;
};

}  // namespace detail

namespace {

namespace fs = std::filesystem;

// Breadcrumbs quote at most this many characters of a spoken text, and of a text sent to SAPI.
constexpr std::size_t SAY_QUOTE_CHARS = 48;
constexpr std::size_t SAPI_QUOTE_CHARS = 32;
// The COM error SAPI's Speak reports that is passed over: the voice is kept and nothing printed.
constexpr const char* SAPI_IGNORED_ERROR = "-2147201018";
// The spoken names of the modes that differ from their names.
constexpr std::pair<const char*, const char*> SR_SPOKEN[] = {{"NVDA11", "NVDA, no interrupt"}};

// Unit state, shared by every manager.
std::shared_ptr<platform::nvda::Library> g_nvda_lib;  // once loaded, kept for the whole process
bool g_early_load_done = false;
bool g_chatlog_started = false;
std::unique_ptr<ScreenReaderManager> g_manager;
// The queue of every worker started since the last `reset_unit`, which waits until each is done.
std::mutex g_channels_lock;
std::vector<std::weak_ptr<detail::SapiChannel>> g_channels;

std::string quoted(const std::string& text, std::size_t n) { return text::repr(detail::first_chars(text, n)); }

// A folder from the environment; the Windows default when unset. A folder that is not absolute here
// would be looked up under the working folder, which is never searched: it gives nothing.
std::optional<fs::path> program_files(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    fs::path p = v ? v : fallback;
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

// Where the NVDA controller client is looked for, in order. The working folder is not among them:
// a library planted there would run inside the game.
std::vector<fs::path> nvda_candidates() {
    using platform::nvda::DLL_32;
    using platform::nvda::DLL_64;
    const fs::path app = config::APP_PATH;
    std::vector<fs::path> c = {app / DLL_64, app / DLL_32};
    for (const fs::path& dir : {app / "_internal", app / "_internal" / "systems"}) {
        c.push_back(dir / DLL_64);
        c.push_back(dir / DLL_32);
    }
    if (auto pf = program_files("PROGRAMFILES", "C:\\Program Files")) c.push_back(*pf / "NVDA" / DLL_64);
    if (auto pf = program_files("PROGRAMFILES(X86)", "C:\\Program Files (x86)")) c.push_back(*pf / "NVDA" / DLL_64);
    return c;
}

// Once per process, before any speech: the installed NVDA's client, when there is one.
void early_nvda_load() {
    if (g_early_load_done) return;
    g_early_load_done = true;
    if (g_nvda_lib) return;
    auto pf = program_files("PROGRAMFILES", "C:\\Program Files");
    if (!pf) return;
    const fs::path p = *pf / "NVDA" / platform::nvda::DLL_64;
    std::error_code ec;
    if (!fs::exists(p, ec)) return;
    try {
        g_nvda_lib = std::make_shared<platform::nvda::Library>(p.string());
    } catch (...) {
        // Silent: no NVDA library here: the NVDA modes fall back as when NVDA is not installed.
    }
}

// The search of an NVDA text while no library is loaded.
void search_nvda_library() {
    for (const fs::path& p : nvda_candidates()) {
        std::error_code ec;
        if (!fs::exists(p, ec)) continue;
        try {
            g_nvda_lib = std::make_shared<platform::nvda::Library>(p.string());
            console::line("[NVDA] Loaded DLL from: " + p.string());
        } catch (const std::exception& e) {
            console::line(std::string("[NVDA] Error loading DLL: ") + e.what());
        }
        return;
    }
    console::line("[NVDA] DLL not found");
}

std::string error_type(const std::exception& e) {
    if (dynamic_cast<const platform::com::ComError*>(&e)) return "com_error";
    return "Exception";
}

// The SAPI worker's body, on the thread "sapi-tts".
void sapi_worker(const std::shared_ptr<detail::SapiChannel>& ch) {
    using platform::sapi::SpVoice;
    platform::com::initialize();
    blackbox::bc("SAPI worker thread started (CoInitialize)");
    if (ch->prepare) {
        try {
            platform::sapi::prepare();
            blackbox::bc("SAPI engine asked for ahead of the first text");
        } catch (const std::exception& e) {
            // The first text reaches the engine instead.
            blackbox::bc("SAPI ERROR: " + error_type(e) + ": " + e.what());
        }
    }
    try {
        std::unique_ptr<SpVoice> speaker;
        for (;;) {
            std::pair<std::string, bool> item;
            {
                std::unique_lock lk(ch->m);
                ch->cv.wait(lk, [&] { return !ch->queue.empty() || ch->ended; });
                if (ch->queue.empty()) break;
                item = std::move(ch->queue.front());
                ch->queue.pop_front();
                ch->handling = true;
                ch->bytes -= item.first.size();
                if (ch->queue.empty()) ch->dropping = false;
            }
            struct Handled {
                detail::SapiChannel& ch;
                ~Handled() {
                    std::lock_guard lk(ch.m);
                    ch.handling = false;
                    ch.cv.notify_all();
                }
            } handled{*ch};
            const auto& [text, interrupt] = item;
            try {
                if (!speaker) {
                    auto obj = platform::com::create_object("SAPI.SpVoice");
                    speaker.reset(dynamic_cast<SpVoice*>(obj.get()));
                    if (speaker) obj.release();
                    if (!speaker) throw platform::com::ComError(platform::com::E_FAIL, "No such interface supported");
                    if (!speaker->HasVoice()) {
                        if (speaker->GetVoices().empty()) {
                            console::line("[SPEECH] No voices available");
                            speaker.reset();
                            continue;
                        }
                        speaker->SelectVoice(0);
                    }
                    std::string crumb = "SAPI speaker created";
                    try {
                        crumb += ", voice=" + text::repr(speaker->GetDescription());
                    } catch (...) {
                        // Silent: a voice without a description: the breadcrumb names none.
                    }
                    blackbox::bc(crumb);
                }
                speaker->SetRate(std::clamp(ch->settings->rate.load(), -10, 10));
                try {
                    speaker->SetVolume(std::clamp(ch->settings->volume.load(), 0, 100));
                } catch (...) {
                    // Silent: a voice that refuses the volume speaks at its own.
                }
                const int flags = interrupt ? platform::sapi::SVSFlagsAsync | platform::sapi::SVSFPurgeBeforeSpeak
                                            : platform::sapi::SVSFlagsAsync;
                blackbox::bc("SAPI Speak[" + std::to_string(flags) + "] " + quoted(text, SAPI_QUOTE_CHARS));
                speaker->Speak(text, flags);
            } catch (const std::exception& e) {
                const std::string what = e.what();
                if (what.find(SAPI_IGNORED_ERROR) != std::string::npos) continue;
                console::line("[SPEECH ERROR] " + what);
                blackbox::bc("SAPI ERROR: " + error_type(e) + ": " + what);
                speaker.reset();
            }
        }
    } catch (...) {
        platform::com::uninitialize();
        blackbox::bc("SAPI worker thread EXITED");
        ch->alive = false;
        throw;
    }
    platform::com::uninitialize();
    std::lock_guard lk(ch->m);
    ch->alive = false;
    ch->cv.notify_all();
}

ScreenReaderManager& manager() { return get_speech_manager(); }

void say_crumb(const ScreenReaderManager& m, const std::string& text) {
    try {
        blackbox::bc("SAY[" + m.current_mode() + "] " + quoted(text, SAY_QUOTE_CHARS));
    } catch (...) {
        // Silent: a breadcrumb is best effort.
    }
}

// A history review line: the entry and its position counted from the newest.
void review(ScreenReaderManager& m, std::deque<std::string>& history, int& cursor, int target, int number_offset,
            bool use_count, const char* empty_line) {
    if (history.empty()) {
        m.speak(empty_line, true, false, false);
        return;
    }
    cursor = std::clamp(target, 0, static_cast<int>(history.size()) - 1);
    const int n = use_count ? static_cast<int>(history.size()) : cursor + number_offset;
    m.speak(history[static_cast<std::size_t>(cursor)] + ". " + std::to_string(n), true, false, false);
}

void push_front_capped(std::deque<std::string>& history, const std::string& text, std::size_t cap) {
    history.push_front(text);
    while (history.size() > cap) history.pop_back();
}

std::string two(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string trim(std::string_view s) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

// ---- ScreenReaderManager ----

ScreenReaderManager::ScreenReaderManager()
    : sapi_settings_(std::make_shared<detail::SapiSettings>()),
      sapi_rate(sapi_settings_->rate),
      sapi_volume(sapi_settings_->volume) {}

std::string ScreenReaderManager::current_mode() const { return modes[static_cast<std::size_t>(current_mode_index)]; }

std::string ScreenReaderManager::cycle_mode() {
    current_mode_index = (current_mode_index + 1) % static_cast<int>(modes.size());
    return current_mode();
}

void ScreenReaderManager::speak(const std::string& text, bool interrupt, bool add_to_history, bool add_to_chat) {
    if (text.empty()) return;
    try {
        console::line("[SAY] " + text);
        if (add_to_history) {
            last_message = text;
            push_front_capped(message_history, text, max_history);
        }
        if (add_to_chat) {
            push_front_capped(chat_history, text, max_chat_history);
            log_chat_line(text);
        }
        const std::string mode = current_mode();
        if (mode == "NVDA")
            speak_nvda(text, interrupt);
        else if (mode == "NVDA11")
            speak_nvda(text, false);
        else if (mode == "JAWS")
            speak_jaws(text, interrupt);
        else
            speak_sapi_threaded(text, interrupt);
    } catch (...) {
        // Silent: speech never stops the game: a screen reader that fails is heard as silence, as when none runs.
    }
}

void ScreenReaderManager::speak_nvda(const std::string& text, bool interrupt) {
    if (!g_nvda_lib) search_nvda_library();
    if (!g_nvda_lib) {
        if (!nvda_dll_missing_logged_) {
            console::line("[NVDA] No DLL loaded, falling back to SAPI");
            nvda_dll_missing_logged_ = true;
        }
        speak_sapi_threaded(text, true);
        return;
    }
    try {
        const double now = world_clock::monotonic_s();
        if (now - nvda_last_check_ >= NVDA_CHECK_INTERVAL_S) {
            nvda_last_check_ = now;
            nvda_running_ = g_nvda_lib->test_if_running() == 0;
            if (!nvda_running_ && !nvda_not_running_logged_) {
                console::line("[NVDA] Not running, falling back to SAPI");
                nvda_not_running_logged_ = true;
            } else if (nvda_running_ && nvda_not_running_logged_) {
                console::line("[NVDA] Now running");
                nvda_not_running_logged_ = false;
            }
        }
        if (nvda_running_) {
            if (may_cut(interrupt)) {
                g_nvda_lib->cancel_speech();
                std::this_thread::sleep_for(std::chrono::milliseconds(NVDA_CANCEL_WAIT_MS));
            }
            g_nvda_lib->speak_text(text);
        } else {
            speak_sapi_threaded(text, true);
        }
    } catch (const std::exception& e) {
        console::line(std::string("[NVDA] Speech error: ") + e.what() + ", falling back to SAPI");
        speak_sapi_threaded(text, true);
    }
}

void ScreenReaderManager::speak_jaws(const std::string& text, bool interrupt) {
    if (!USE_WIN32) {
        speak_sapi_threaded(text, interrupt);
        return;
    }
    interrupt = may_cut(interrupt);  // once: the fallback below keeps what this line was allowed
    try {
        platform::com::initialize();
        auto obj = platform::com::create_object("FreedomSci.JawsApi");
        auto* jaws = dynamic_cast<platform::com::JawsApi*>(obj.get());
        if (!jaws) throw platform::com::ComError(platform::com::E_FAIL, "No such interface supported");
        jaws->SayString(text, interrupt);
    } catch (const std::exception& e) {
        console::line(std::string("[JAWS] Speech error: ") + e.what() + ", falling back to SAPI");
        speak_sapi_threaded(text, interrupt);
    }
}

void ScreenReaderManager::speak_sapi_threaded(const std::string& text, bool interrupt) {
    if (!USE_WIN32) {
        console::line("[SPEECH] " + text);
        return;
    }
    interrupt = may_cut(interrupt);
    ensure_sapi_worker();
    bool first_drop = false;
    {
        std::lock_guard lk(sapi_->m);
        sapi_->queue.emplace_back(text, interrupt);
        sapi_->bytes += text.size();
        // The newest text always stays.
        while (sapi_->queue.size() > 1 &&
               (sapi_->queue.size() > max_queued_texts || sapi_->bytes > max_queued_bytes)) {
            sapi_->bytes -= sapi_->queue.front().first.size();
            sapi_->queue.pop_front();
            first_drop = first_drop || !sapi_->dropping;
            sapi_->dropping = true;
        }
        sapi_->cv.notify_all();
    }
    if (first_drop) console::line("[SPEECH] Speech is behind: the oldest waiting lines are dropped");
}

void ScreenReaderManager::prepare() {
    if (!USE_WIN32 || current_mode() != "SAPI") return;
    ensure_sapi_worker(true);
}

void ScreenReaderManager::ensure_sapi_worker(bool prepare) {
    if (sapi_ && sapi_->alive) return;
    std::lock_guard lk(sapi_start_lock_);
    if (sapi_ && sapi_->alive) return;
    // A new worker always gets a new queue: texts left in a dead worker's queue are dropped.
    auto fresh = std::make_shared<detail::SapiChannel>();
    fresh->settings = sapi_settings_;
    fresh->prepare = prepare;
    fresh->alive = true;
    sapi_ = fresh;
    {
        std::lock_guard channels(g_channels_lock);
        g_channels.push_back(fresh);
    }
    platform::start_thread("sapi-tts", [fresh] { sapi_worker(fresh); }).detach();
}

void ScreenReaderManager::increase_rate() {
    if (sapi_rate >= 10) return;
    ++sapi_rate;
    speak("Rate " + std::to_string(sapi_rate.load()));
}

void ScreenReaderManager::decrease_rate() {
    if (sapi_rate <= -10) return;
    --sapi_rate;
    speak("Rate " + std::to_string(sapi_rate.load()));
}

void ScreenReaderManager::stop() {
    outcome_held_ = false;  // silencing means everything, a held outcome too
    try {
        const std::string mode = current_mode();
        if (mode == "NVDA" || mode == "NVDA11") {
            if (g_nvda_lib) g_nvda_lib->cancel_speech();
        } else if (!USE_WIN32) {
            return;
        } else if (mode == "JAWS") {
            platform::com::initialize();
            auto obj = platform::com::create_object("FreedomSci.JawsApi");
            if (auto* jaws = dynamic_cast<platform::com::JawsApi*>(obj.get())) jaws->SayString("", true);
        } else {
            speak_sapi_threaded("", true);
        }
    } catch (...) {
        // Silent: silencing is best effort: nothing is being said that could be lost.
    }
}

void ScreenReaderManager::speak_outcome(const std::string& text, bool interrupt, bool add_to_history) {
    speak(text, interrupt, add_to_history);
    if (!text.empty()) outcome_held_ = true;
}

bool ScreenReaderManager::may_cut(bool interrupt) {
    if (!interrupt || !outcome_held_) return interrupt;
    outcome_held_ = false;
    return false;
}

void ScreenReaderManager::review_previous_message() {
    review(*this, message_history, selected_message, selected_message - 1, 1, false, "No message history.");
}
void ScreenReaderManager::review_next_message() {
    review(*this, message_history, selected_message, selected_message + 1, 1, false, "No message history.");
}
void ScreenReaderManager::review_first_message() {
    review(*this, message_history, selected_message, 0, 1, false, "No message history.");
}
void ScreenReaderManager::review_last_message() {
    review(*this, message_history, selected_message, static_cast<int>(message_history.size()) - 1, 1, true,
           "No message history.");
}
void ScreenReaderManager::review_previous_chat() {
    review(*this, chat_history, selected_chat_message, selected_chat_message - 1, 1, false, "No chat history.");
}
void ScreenReaderManager::review_next_chat() {
    review(*this, chat_history, selected_chat_message, selected_chat_message + 1, 1, false, "No chat history.");
}

// ---- The unit's functions ----

ScreenReaderManager& init_speech() {
    early_nvda_load();
    // The previous manager is dropped with its histories; its idle worker keeps only its own queue.
    g_manager = std::make_unique<ScreenReaderManager>();
    return *g_manager;
}

ScreenReaderManager& get_speech_manager() {
    if (!g_manager) return init_speech();
    return *g_manager;
}

void prepare_speech() {
    try {
        manager().prepare();
    } catch (...) {
        // Silent: the first text reaches the speech engine instead (a thread that cannot start now).
    }
}

void sayit(const std::string& text, bool interrupt, bool add_to_history, bool add_to_chat) {
    try {
        ScreenReaderManager& m = manager();
        say_crumb(m, text);
        m.speak(text, interrupt, add_to_history, add_to_chat);
    } catch (...) {
        // Silent: speech never stops the game (see `speak`).
    }
}

void say_outcome(const std::string& text, bool interrupt, bool add_to_history) {
    try {
        ScreenReaderManager& m = manager();
        say_crumb(m, text);
        m.speak_outcome(text, interrupt, add_to_history);
    } catch (...) {
        // Silent: speech never stops the game (see `speak`).
    }
}

void note_chat(const std::string& text) {
    if (text.empty()) return;
    push_front_capped(manager().chat_history, text, ScreenReaderManager::max_chat_history);
    log_chat_line(text);
}

void log_chat_line(const std::string& text) {
    if (text.empty()) return;
    try {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        const std::string clock_time = two(tm.tm_hour) + ":" + two(tm.tm_min) + ":" + two(tm.tm_sec);
        const fs::path path = fs::path(config::APP_PATH) / "Chatlog.txt";
        FILE* f = std::fopen(path.c_str(), "ab");
        if (!f) return;
        bool ok = true;
        if (!g_chatlog_started) {
            const std::string header = "\nGame started at " + clock_time + " on " + two(tm.tm_mon + 1) + "-" +
                                       two(tm.tm_mday) + "-" + std::to_string(tm.tm_year + 1900) + "\n";
            ok = std::fwrite(header.data(), 1, header.size(), f) == header.size() && std::fflush(f) == 0;
            if (ok) g_chatlog_started = true;
        }
        if (ok) {
            const std::string entry = "[" + clock_time + "] " + text + "\n";
            std::fwrite(entry.data(), 1, entry.size(), f);
        }
        std::fclose(f);
    } catch (...) {
        // Silent: the chat log is best effort: a line it cannot write is still spoken and kept in the history.
    }
}

void say_typed_char(const std::string& ch) {
    const int echo = gs ? gs->echo_typed : 0;
    if (echo == 2) return;
    if (echo == 1 || current_screen_reader() == "SAPI") sayit(ch, true, false);
}

std::string get_last_speech() { return manager().last_message; }

std::string cycle_screen_reader() {
    ScreenReaderManager& m = manager();
    const std::string mode = m.cycle_mode();
    if (gs) gs->sapi = m.current_mode_index;
    blackbox::bc("screen reader cycled -> " + mode);
    return mode;
}

bool set_screen_reader(std::string_view name) {
    const std::string wanted = trim(name);
    ScreenReaderManager& m = manager();
    for (std::size_t i = 0; i < ScreenReaderManager::modes.size(); ++i) {
        const std::string_view mode = ScreenReaderManager::modes[i];
        if (text::lower_ascii(mode) == text::lower_ascii(wanted)) {
            m.current_mode_index = static_cast<int>(i);
            if (gs) gs->sapi = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

std::string current_screen_reader() { return manager().current_mode(); }

int set_sapi_volume(long long volume) {
    const int v = static_cast<int>(std::clamp<long long>(volume, 5, 100));
    manager().sapi_volume = v;
    return v;
}

int current_sapi_volume() { return manager().sapi_volume.load(); }

namespace {
// The settings file's save, connected by the program.
void (*g_settings_save)(std::source_location) = nullptr;
}  // namespace

void connect_settings_save(void (*save)(std::source_location where)) { g_settings_save = save; }

std::string toggle_screen_reader(std::source_location where) {
    const std::string mode = cycle_screen_reader();
    try {
        auto& manager = sound::get_sound_manager();
        if (manager.audio_available()) {
            const std::string cue = sound::find_sound(config::SOUND_PATH + "/Menu/" + mode + ".ogg");
            if (!cue.empty()) manager.play(cue, sound::menu_scale(), 0.0);
        }
    } catch (...) {
        // A missing cue never stops the switch.
    }
    std::string spoken = mode;
    for (const auto& [name, words] : SR_SPOKEN)
        if (mode == name) spoken = words;
    sayit(spoken, true, false);
    try {
        if (g_settings_save) g_settings_save(where);
    } catch (...) {
        // Silent: the settings module reports a file it cannot write; the mode has changed for this run.
    }
    return mode;
}

void review_previous_message() { manager().review_previous_message(); }
void review_next_message() { manager().review_next_message(); }
void review_first_message() { manager().review_first_message(); }
void review_last_message() { manager().review_last_message(); }
void review_previous_chat() { manager().review_previous_chat(); }
void review_next_chat() { manager().review_next_chat(); }

const Api& api() {
    static const Api table{.sayit = &sayit,
                           .say_outcome = &say_outcome,
                           .review_previous_message = &review_previous_message,
                           .review_next_message = &review_next_message,
                           .review_first_message = &review_first_message,
                           .review_last_message = &review_last_message,
                           .review_previous_chat = &review_previous_chat,
                           .review_next_chat = &review_next_chat,
                           .init_speech = init_speech,
                           .toggle_screen_reader = toggle_screen_reader};
    return table;
}

namespace {

// The speech voices, as the SAPI voice stand-in reports them: every voice's description (absent where
// it cannot be read) and the current voice's. Throws when the voices cannot be enumerated.
struct VoiceReport {
    std::vector<std::optional<std::string>> voices;
    std::optional<std::string> current;
};
VoiceReport describe_speech_voices() {
    // A voice object of its own, under a COM initialisation of its own, only to describe the voices.
    if (!platform::com::initialize()) throw std::runtime_error("COM could not be initialised");
    struct Uninitialize {
        ~Uninitialize() { platform::com::uninitialize(); }
    } uninitialize;
    auto object = platform::com::create_object("SAPI.SpVoice");
    auto* voice = dynamic_cast<platform::sapi::SpVoice*>(object.get());
    if (!voice) throw std::runtime_error("SAPI.SpVoice is not a voice");
    VoiceReport report;
    for (const auto& description : voice->GetVoices()) report.voices.emplace_back(description);
    if (voice->HasVoice())
        report.current = voice->GetDescription();
    else if (!report.voices.empty())
        report.current = report.voices.front();
    return report;
}

// "SAPI {n} voice(s): ..." and "SAPI current voice: ...", or why the voices could not be enumerated.
std::vector<std::string> voice_lines() {
    VoiceReport report;
    try {
        report = describe_speech_voices();
    } catch (const std::exception& e) {
        return {"SAPI voice enum failed: " + std::string(e.what())};
    }
    std::string line = "SAPI " + std::to_string(report.voices.size()) + " voice(s): ";
    for (std::size_t i = 0; i < report.voices.size(); ++i) {
        if (i) line += " | ";
        line += report.voices[i].value_or("<undescribable>");
    }
    std::vector<std::string> lines{line};
    if (report.current) lines.push_back("SAPI current voice: " + *report.current);
    return lines;
}

}  // namespace

void report_to_crash_log() {
    blackbox::add_environment_source("speech voices", voice_lines);
    blackbox::set_state_source(blackbox::StateField::reader, [] { return get_speech_manager().current_mode(); });
}

namespace detail {

void reset_unit() {
    // The workers of the run before finish what they were given, so that none creates its voice or
    // speaks under the next run's settings, and then end.
    std::vector<std::weak_ptr<SapiChannel>> channels;
    {
        std::lock_guard lk(g_channels_lock);
        channels.swap(g_channels);
    }
    for (const auto& weak : channels) {
        if (auto ch = weak.lock()) {
            std::unique_lock lk(ch->m);
            ch->ended = true;
            ch->cv.notify_all();
            ch->cv.wait_for(lk, std::chrono::seconds(10), [&] { return !ch->alive; });
        }
    }
    g_nvda_lib.reset();
    g_early_load_done = false;
    g_chatlog_started = false;
    g_manager = std::make_unique<ScreenReaderManager>();
}

std::string first_chars(const std::string& text, std::size_t n) {
    std::size_t i = 0;
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    for (std::size_t count = 0; count < n && i < text.size(); ++count) {
        const unsigned char c = b(i);
        std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        bool ok = i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) ok = (b(i + k) & 0xC0) == 0x80;
        i += ok ? len : 1;
    }
    return text.substr(0, i);
}

}  // namespace detail

}  // namespace speech
