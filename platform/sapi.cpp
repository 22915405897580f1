#include "platform/sapi.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/speech_dispatcher.h"
#include "platform/threads.h"
#include "utils/console.h"
#include "utils/text.h"

namespace platform::sapi {

namespace {

constexpr long E_INVALIDARG = -2147024809;

// How long one call to the daemon may take before the console says that speech is silent: a daemon
// started on demand needs a few seconds to load its speech module on a cold start, more under load.
// One that takes longer may hang (without an audio output); its call is left to return.
constexpr std::chrono::seconds PATIENCE{10};

// Lines waiting for the daemon: at most this many, and this many bytes of text, the oldest dropped
// first. A purging line replaces those before it, so in play few wait; these bound a stream of
// queued lines (chat) while no daemon answers. 200 lines are minutes of speech.
constexpr std::size_t MAX_WAITING_LINES = 200;
constexpr std::size_t MAX_WAITING_BYTES = 1024 * 1024;

// The voices: speech-dispatcher's voice types, the handful every output module offers (as a speech
// engine of the original platform offers a handful of voices), in the daemon's names.
struct VoiceType {
    const char* name;
    SPDVoiceType type;
};
constexpr VoiceType VOICE_TYPES[] = {
    {"MALE1", SPD_MALE1},           {"MALE2", SPD_MALE2},         {"MALE3", SPD_MALE3},
    {"FEMALE1", SPD_FEMALE1},       {"FEMALE2", SPD_FEMALE2},     {"FEMALE3", SPD_FEMALE3},
    {"CHILD_MALE", SPD_CHILD_MALE}, {"CHILD_FEMALE", SPD_CHILD_FEMALE},
};

// The daemon's client library: reached only once `hold_link` has loaded it.
const speech_dispatcher::Calls& spd() { return *speech_dispatcher::calls(); }

// SAPI's rate -10..10 and volume 0..100 on speech-dispatcher's -100..100 scales.
int speechd_rate(int rate) { return rate * 10; }
int speechd_volume(int volume) { return volume * 2 - 100; }

// Whether a text is spoken as one character: it is one code point (as the text is read, invalid bytes
// each a replacement character) and no control character. The engine names a character (a space as
// "space", a punctuation mark by its name) where a line of text holding only a space or a mark is
// silence. A control character cannot go as one: a line end would end the daemon's command.
bool one_character(std::string_view text) {
    const std::u32string points = text::code_points(text);
    if (points.size() != 1) return false;
    const char32_t c = points[0];
    return c >= 0x20 && !(c >= 0x7F && c < 0xA0);
}

}  // namespace

class SpVoice::Engine {
public:
    virtual ~Engine() = default;
    virtual std::vector<std::string> voices() = 0;
    virtual bool has_voice() = 0;
    virtual void select(std::size_t index) = 0;
    virtual std::string description() = 0;
    virtual void rate(int r) = 0;
    virtual void volume(int v) = 0;
    virtual void speak(const std::string& text, int flags) = 0;
};

namespace {

// ---- Recording mode ----

class Recorder final : public SpVoice::Engine {
public:
    explicit Recorder(std::string path) : path_(std::move(path)) {
        if (const char* v = std::getenv(RECORD_VOICES_ENV)) voice_count_ = std::atoi(v);
        if (const char* f = std::getenv(RECORD_FAIL_ENV)) fail_ = std::atol(f);
        if (voice_count_ > 0) selected_ = 0;
        line("create");
    }
    std::vector<std::string> voices() override {
        std::vector<std::string> v;
        for (int i = 1; i <= voice_count_; ++i) v.push_back("Recording voice " + std::to_string(i));
        return v;
    }
    bool has_voice() override { return selected_.has_value(); }
    void select(std::size_t index) override {
        if (index >= static_cast<std::size_t>(std::max(voice_count_, 0))) throw com::ComError(E_INVALIDARG, "The parameter is incorrect.");
        selected_ = index;
        line("voice " + std::to_string(index));
    }
    std::string description() override {
        if (!selected_) throw com::ComError(com::E_FAIL, "Unspecified error");
        return "Recording voice " + std::to_string(*selected_ + 1);
    }
    void rate(int r) override { line("rate " + std::to_string(r)); }
    void volume(int v) override { line("volume " + std::to_string(v)); }
    void speak(const std::string& text, int flags) override {
        line((one_character(text) ? "char " : "speak ") + std::to_string(flags) + " " + text::repr(text));
        if (fail_) throw com::ComError(*fail_, "Exception occurred.");
    }

private:
    void line(const std::string& l) {
        // One write per call, so a reader never sees half a line.
        if (FILE* f = std::fopen(path_.c_str(), "ab")) {
            const std::string s = l + "\n";
            std::fwrite(s.data(), 1, s.size(), f);
            std::fclose(f);
        }
    }

    std::string path_;
    int voice_count_ = 1;
    std::optional<long> fail_;
    std::optional<std::size_t> selected_;
};

// ---- speech-dispatcher ----

using Clock = std::chrono::steady_clock;

// One line for the daemon, with the voice's settings when it was spoken.
struct Line {
    std::string text;  // valid UTF-8
    bool purge = false;
    bool character = false;  // spoken as one character (`one_character`)
    std::optional<SPDVoiceType> voice;  // none: the daemon's default
    int rate = 0;
    int volume = 100;
};

// The process's connection to one daemon, shared by every voice that speaks to it, so that it is
// opened once at a time. Every libspeechd call runs on the link's agent thread; its watchdog says
// once that speech is silent when a call takes longer than PATIENCE (the agent stays blocked in it,
// and no other call or attempt is made until it returns; a connection it makes then is used).
// Lines wait in order while the daemon is being reached; attempts follow speech_dispatcher::Reconnect,
// and are made while lines wait. An attempt has succeeded once the daemon took a line: speech is then
// back. A line the daemon could not take because its connection broke is sent again once on the
// next one, unless a purging line came meanwhile.
class Link {
public:
    explicit Link(SPDConnectionAddress* address, bool autospawn) : address_(address), autospawn_(autospawn) {}
    ~Link() { spd().address_free(address_); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    static void start(const std::shared_ptr<Link>& link) {
        platform::start_thread("sapi-speechd", [link] { link->agent(); }).detach();
        platform::start_thread("sapi-watch", [link] { link->watchdog(); }).detach();
    }

    void submit(Line line) {
        std::lock_guard lk(m_);
        if (closing_) return;
        if (line.purge) {
            waiting_.clear();
            waiting_bytes_ = 0;
            ++purges_;
        }
        // Silencing needs no daemon: with none reached there is nothing to silence.
        if (line.text.empty() && state_ != State::Ready) return;
        waiting_bytes_ += line.text.size();
        waiting_.push_back({std::move(line), false});
        // Silent: the console already says that speech is silent; the newest lines are the ones kept.
        while (waiting_.size() > 1 && (waiting_.size() > MAX_WAITING_LINES || waiting_bytes_ > MAX_WAITING_BYTES)) {
            waiting_bytes_ -= waiting_.front().line.text.size();
            waiting_.pop_front();
        }
        cv_.notify_all();
    }

    // Reaches the daemon now, with no line waiting: one attempt (at its time, after a failed one);
    // later attempts are made while lines wait.
    void reach() {
        std::lock_guard lk(m_);
        reach_ = true;
        cv_.notify_all();
    }

    void close() {
        std::lock_guard lk(m_);
        closing_ = true;
        waiting_.clear();
        waiting_bytes_ = 0;
        cv_.notify_all();
    }

private:
    enum class State { Idle, Connecting, Ready };
    struct Waiting {
        Line line;
        bool resent;  // already sent once on a connection that broke
    };

    // Runs `fn` (a libspeechd call) with the lock released, watched by the watchdog.
    template <class F>
    auto watched(std::unique_lock<std::mutex>& lk, F fn) -> decltype(fn()) {
        busy_ = true;
        busy_since_ = Clock::now();
        ++busy_id_;
        cv_.notify_all();
        lk.unlock();
        struct Relock {
            std::unique_lock<std::mutex>& lk;
            bool& busy;
            std::condition_variable& cv;
            ~Relock() {
                lk.lock();
                busy = false;
                cv.notify_all();
            }
        } relock{lk, busy_, cv_};
        return fn();
    }

    // One console line when speech goes silent, one when it is back.
    void silent(const std::string& reason) {
        if (std::exchange(silent_, true)) return;
        console::line("[SPEECH] speech-dispatcher " + reason + "; speech is silent until it answers");
    }
    void answered() {
        if (std::exchange(silent_, false)) console::line("[SPEECH] speech-dispatcher answers; speech is back");
    }

    // Whether the agent has something to do now: lines to send, or to reach the daemon for (with or,
    // when asked to reach it ahead of them, without lines waiting).
    bool due() const {
        if (state_ == State::Ready) return !waiting_.empty();
        return (!waiting_.empty() || reach_) && Clock::now() >= reconnect_.next_attempt();
    }

    void agent() {
        // A daemon that ends while a line is written to it must not end the program (the library
        // writes without asking not to be signalled): the write fails instead, and the line waits.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        std::unique_lock lk(m_);
        for (;;) {
            while (!closing_ && !due()) {
                if (waiting_.empty() && !(reach_ && state_ == State::Idle))
                    cv_.wait(lk);
                else
                    cv_.wait_until(lk, reconnect_.next_attempt());
            }
            if (closing_) break;
            if (state_ == State::Idle) {
                connect(lk);
                continue;
            }
            if (moved()) {
                // Another daemon took the socket: ours is left without a client, so that it ends.
                drop_connection(lk, true);
                continue;
            }
            Waiting w = std::move(waiting_.front());
            waiting_.pop_front();
            waiting_bytes_ -= w.line.text.size();
            const std::uint64_t purges = purges_;
            if (watched(lk, [&] { return say(w.line); })) {
                if (!std::exchange(carried_, true)) reconnect_.connected();
                answered();
                continue;
            }
            // A connection that carried lines broke (the daemon ended): it is made again at once. One
            // that never took a line is a failed attempt.
            const bool broke = carried_;
            drop_connection(lk, broke);
            if (!broke && !closing_) silent("closed the connection");
            if (!w.resent && purges == purges_ && !closing_) {
                w.resent = true;
                waiting_bytes_ += w.line.text.size();
                waiting_.push_front(std::move(w));
            }
        }
        if (SPDConnection* c = std::exchange(conn_, nullptr)) {
            lk.unlock();
            spd().close(c);
        }
    }

    // On the agent, with lines waiting: one attempt to reach the daemon.
    void connect(std::unique_lock<std::mutex>& lk) {
        state_ = State::Connecting;
        reach_ = false;
        const bool start_daemon = autospawn_ && reconnect_.may_start_daemon();
        std::string error;
        SPDConnection* c = watched(lk, [&] { return open(error, start_daemon); });
        if (!c) {
            state_ = State::Idle;
            reconnect_.failed(Clock::now(), speech_dispatcher::already_running(error));
            if (!closing_) silent("is not available (" + error + ")");
            return;
        }
        conn_ = c;
        sent_ = {};
        file_ = address_->method == SPD_METHOD_UNIX_SOCKET ? speech_dispatcher::socket_file(address_->unix_socket_name)
                                                           : std::nullopt;
        carried_ = false;
        state_ = State::Ready;
    }

    // On the agent: whether the socket we connected through now names another daemon (or none).
    bool moved() const { return file_ && speech_dispatcher::socket_file(address_->unix_socket_name) != file_; }

    // On the agent: closes the connection; the next attempt comes at once when it `broke` after
    // carrying lines, else as after a failed attempt.
    void drop_connection(std::unique_lock<std::mutex>& lk, bool broke) {
        SPDConnection* c = std::exchange(conn_, nullptr);
        watched(lk, [c] { spd().close(c); });
        state_ = State::Idle;
        if (broke)
            reconnect_.broke(Clock::now());
        else
            reconnect_.failed(Clock::now(), false);
    }

    void watchdog() {
        std::unique_lock lk(m_);
        for (;;) {
            cv_.wait(lk, [&] { return closing_ || busy_; });
            if (closing_) return;
            const std::uint64_t id = busy_id_;
            const auto same_call = [&] { return busy_ && busy_id_ == id; };
            cv_.wait_until(lk, busy_since_ + PATIENCE, [&] { return closing_ || !same_call(); });
            if (closing_) return;
            if (!same_call()) continue;
            silent("did not answer in " + std::to_string(PATIENCE.count()) + " s");
            cv_.wait(lk, [&] { return closing_ || !same_call(); });
        }
    }

    // On the agent.
    SPDConnection* open(std::string& error, bool start_daemon) {
        char* e = nullptr;
        SPDConnection* c = spd().open2("tarrowby2", "speech", nullptr, SPD_MODE_SINGLE, address_, start_daemon ? 1 : 0, &e);
        if (!c) {
            error = e ? e : "no connection";
            std::replace(error.begin(), error.end(), '\n', ' ');
            while (!error.empty() && std::isspace(static_cast<unsigned char>(error.back()))) error.pop_back();
        }
        std::free(e);
        return c;
    }

    // On the agent: any voice or rate that differs from what the daemon was last sent, then the text.
    bool say(const Line& line) {
        SPDConnection* c = conn_;
        bool ok = true;
        if (line.voice && line.voice != sent_.voice) {
            ok = ok && spd().set_voice_type(c, *line.voice) == 0;
            sent_.voice = line.voice;
        }
        if (line.rate != sent_.rate) {
            ok = ok && spd().set_voice_rate(c, speechd_rate(line.rate)) == 0;
            sent_.rate = line.rate;
        }
        if (line.volume != sent_.volume) {
            ok = ok && spd().set_volume(c, speechd_volume(line.volume)) == 0;
            sent_.volume = line.volume;
        }
        if (ok && line.purge) ok = spd().cancel(c) == 0;
        if (ok && !line.text.empty())
            ok = line.character ? say_character(c, line.text) : spd().say(c, SPD_TEXT, line.text.c_str()) >= 0;
        return ok;
    }

    // On the agent. The protocol's character command cannot carry a space: it takes the word "space"
    // in its place.
    static bool say_character(SPDConnection* c, const std::string& character) {
        return spd().char_(c, SPD_TEXT, character == " " ? "space" : character.c_str()) == 0;
    }

    SPDConnectionAddress* address_;
    const bool autospawn_;

    std::mutex m_;
    std::condition_variable cv_;
    State state_ = State::Idle;
    std::deque<Waiting> waiting_;
    std::size_t waiting_bytes_ = 0;
    std::uint64_t purges_ = 0;  // purging lines submitted so far
    bool closing_ = false;
    bool reach_ = false;   // an attempt is asked for before any line (`reach`)
    bool silent_ = false;  // the console says speech is silent
    bool busy_ = false;    // a libspeechd call runs on the agent
    Clock::time_point busy_since_;
    std::uint64_t busy_id_ = 0;
    speech_dispatcher::Reconnect reconnect_;

    // The agent's alone.
    SPDConnection* conn_ = nullptr;
    bool carried_ = false;  // the daemon has taken a line on this connection
    std::optional<speech_dispatcher::SocketFile> file_;  // the socket file it connected through
    struct {
        std::optional<SPDVoiceType> voice;
        std::optional<int> rate, volume;
    } sent_;
};

// A voice's hold on a link: the link closes when the last voice that spoke through it goes.
struct LinkHold {
    std::shared_ptr<Link> link;
    ~LinkHold() { link->close(); }
};

// The link of the daemon the environment names (SPEECHD_ADDRESS, else the session's own socket),
// made when no voice holds one to that daemon. A daemon named by SPEECHD_ADDRESS is only connected
// to; the one the library would start listens on the default socket, not there.
std::shared_ptr<LinkHold> hold_link() {
    // Never destroyed: the speech worker may still ask for the link while the process runs its exit
    // handlers.
    struct Current {
        std::mutex m;
        std::weak_ptr<LinkHold> hold;
        std::string key;
    };
    static auto* const made = new Current;
    if (!speech_dispatcher::calls()) {
        static std::once_flag told;
        std::call_once(told, [] {
            console::line(std::string("[SPEECH] speech-dispatcher is not available (") + speech_dispatcher::load_error() +
                    "); speech is silent");
        });
        return nullptr;
    }
    char* error = nullptr;
    SPDConnectionAddress* address = spd().get_default_address(&error);
    std::free(error);
    if (!address) return nullptr;
    const std::string key = address->method == SPD_METHOD_UNIX_SOCKET
                                ? std::string("unix:") + (address->unix_socket_name ? address->unix_socket_name : "")
                                : std::string("inet:") + (address->inet_socket_host ? address->inet_socket_host : "") +
                                      ":" + std::to_string(address->inet_socket_port);
    std::lock_guard lk(made->m);
    if (auto held = made->hold.lock(); held && made->key == key) {
        spd().address_free(address);
        return held;
    }
    const char* named = std::getenv("SPEECHD_ADDRESS");
    auto hold = std::make_shared<LinkHold>();
    hold->link = std::make_shared<Link>(address, !(named && *named));
    Link::start(hold->link);
    made->hold = hold;
    made->key = key;
    return hold;
}

// The link `prepare` made last, held until it is called again (never destroyed, so nothing of it runs
// at exit).
std::shared_ptr<LinkHold>& prepared() {
    static auto* const held = new std::shared_ptr<LinkHold>;
    return *held;
}

class Speechd final : public SpVoice::Engine {
public:
    std::vector<std::string> voices() override {
        std::vector<std::string> v;
        for (const VoiceType& t : VOICE_TYPES) v.emplace_back(t.name);
        return v;
    }
    bool has_voice() override { return true; }
    void select(std::size_t index) override {
        if (index >= std::size(VOICE_TYPES)) throw com::ComError(E_INVALIDARG, "The parameter is incorrect.");
        selected_ = index;
    }
    std::string description() override { return selected_ ? VOICE_TYPES[*selected_].name : DEFAULT_VOICE; }
    void rate(int r) override { rate_ = r; }
    void volume(int v) override { volume_ = v; }
    void speak(const std::string& text, int flags) override {
        if (!hold_) hold_ = hold_link();
        if (!hold_) return;
        std::string valid = text::decode_utf8_replace(text);
        const bool character = one_character(valid);
        Line line{.text = std::move(valid), .purge = (flags & SVSFPurgeBeforeSpeak) != 0, .character = character,
                  .voice = {}, .rate = rate_, .volume = volume_};
        if (selected_) line.voice = VOICE_TYPES[*selected_].type;
        hold_->link->submit(std::move(line));
    }

private:
    // The voice of a fresh object: whichever voice type the daemon is set to use.
    static constexpr const char* DEFAULT_VOICE = "speech-dispatcher default voice";
    std::shared_ptr<LinkHold> hold_;  // taken at the first text
    std::optional<std::size_t> selected_;
    int rate_ = 0, volume_ = 100;
};

}  // namespace

void prepare() {
    const char* record = std::getenv(RECORD_ENV);
    if (record && *record) return;
    static std::mutex lock;
    std::lock_guard guard(lock);
    // The link of the daemon the environment names now: the one held already, or a new one.
    std::shared_ptr<LinkHold>& held = prepared();
    held = hold_link();
    if (held) held->link->reach();
}

SpVoice::SpVoice() {
    const char* record = std::getenv(RECORD_ENV);
    if (record && *record)
        engine_ = std::make_unique<Recorder>(record);
    else
        engine_ = std::make_unique<Speechd>();
}

SpVoice::~SpVoice() = default;

std::vector<std::string> SpVoice::GetVoices() { return engine_->voices(); }
bool SpVoice::HasVoice() { return engine_->has_voice(); }
void SpVoice::SelectVoice(std::size_t index) { engine_->select(index); }
std::string SpVoice::GetDescription() { return engine_->description(); }

void SpVoice::SetRate(int rate) {
    if (rate < -10 || rate > 10) throw com::ComError(E_INVALIDARG, "The parameter is incorrect.");
    engine_->rate(rate);
}

void SpVoice::SetVolume(int volume) {
    if (volume < 0 || volume > 100) throw com::ComError(E_INVALIDARG, "The parameter is incorrect.");
    engine_->volume(volume);
}

void SpVoice::Speak(const std::string& text, int flags) { engine_->speak(text, flags); }

}  // namespace platform::sapi
