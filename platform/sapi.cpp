#include "platform/sapi.h"

#include <libspeechd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/threads.h"
#include "utils/text.h"

namespace platform::sapi {

namespace {

constexpr long E_INVALIDARG = -2147024809;

// How long the voice waits for the daemon, started on demand when none runs, and for its list of
// voices; one that takes longer is taken as absent (it may be hung without an audio output). Start-up
// waits on it, so it stays near a second.
constexpr auto CONNECT_TIMEOUT = std::chrono::milliseconds(1000);
// A text is only queued by the daemon, which answers at once when it is healthy.
constexpr auto CALL_TIMEOUT = std::chrono::milliseconds(2000);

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

std::optional<SPDVoiceType> voice_type(std::string_view name) {
    for (const VoiceType& t : VOICE_TYPES)
        if (name == t.name) return t.type;
    return std::nullopt;
}

// SAPI's rate -10..10 and volume 0..100 on speech-dispatcher's -100..100 scales.
int speechd_rate(int rate) { return rate * 10; }
int speechd_volume(int volume) { return volume * 2 - 100; }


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
        line("speak " + std::to_string(flags) + " " + text::repr(text));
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

// Connections whose agent is stuck in a call the daemon never answered. While there is one, no new
// connection is tried, so a hung daemon costs one thread and not one per text.
std::atomic<int> g_stuck_links{0};

// One connection to the daemon. Every libspeechd call runs on the link's own agent thread, so that a
// daemon that stops answering blocks only that thread; callers wait with a time-out.
struct Link {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool closing = false;
    bool job_running = false;
    bool abandoned = false;
    bool counted_stuck = false;
    SPDConnection* conn = nullptr;  // the agent's alone

    static void agent(const std::shared_ptr<Link>& link) {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lk(link->m);
                link->cv.wait(lk, [&] { return link->closing || !link->jobs.empty(); });
                if (link->closing) break;
                job = std::move(link->jobs.front());
                link->jobs.pop_front();
                link->job_running = true;
            }
            job();
            std::lock_guard lk(link->m);
            link->job_running = false;
            if (link->counted_stuck) {
                link->counted_stuck = false;
                --g_stuck_links;
            }
        }
        if (link->conn) spd_close(link->conn);
        link->conn = nullptr;
    }

    bool given_up() {
        std::lock_guard lk(m);
        return abandoned || closing;
    }

    void close() {
        std::lock_guard lk(m);
        closing = true;
        cv.notify_all();
    }

    // Runs `fn` on the agent and returns its result; throws ComError when the daemon does not answer
    // in time (the link is then given up).
    template <class F>
    auto call(F fn, std::chrono::milliseconds timeout) -> decltype(fn()) {
        using R = decltype(fn());
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
        auto result = task->get_future();
        {
            std::lock_guard lk(m);
            if (abandoned || closing) throw com::ComError(com::E_FAIL, "speech-dispatcher does not answer");
            jobs.push_back([task] { (*task)(); });
            cv.notify_all();
        }
        if (result.wait_for(timeout) != std::future_status::ready) {
            std::lock_guard lk(m);
            abandoned = true;
            closing = true;
            if (job_running && !counted_stuck) {
                counted_stuck = true;
                ++g_stuck_links;
            }
            cv.notify_all();
            throw com::ComError(com::E_FAIL, "speech-dispatcher does not answer");
        }
        return result.get();
    }
};

class Speechd final : public SpVoice::Engine {
public:
    Speechd() {
        if (g_stuck_links.load() > 0) return;
        link_ = std::make_shared<Link>();
        platform::start_thread("sapi-speechd", [link = link_] { Link::agent(link); }).detach();
        try {
            auto info = link_->call(
                [link = link_.get()] {
                    Info i;
                    char* error = nullptr;
                    SPDConnectionAddress* address = spd_get_default_address(&error);
                    std::free(error);
                    error = nullptr;
                    if (!address) return i;
                    // A daemon that does not run yet is started, as the client library does by
                    // default and the platform's screen readers rely on. A daemon named by
                    // SPEECHD_ADDRESS is only connected to: the one the library would start listens
                    // on the default socket, not there.
                    const char* named = std::getenv("SPEECHD_ADDRESS");
                    const int autospawn = named && *named ? 0 : 1;
                    link->conn = spd_open2("tarrowby2", "speech", nullptr, SPD_MODE_SINGLE, address, autospawn, &error);
                    SPDConnectionAddress__free(address);
                    std::free(error);
                    if (!link->conn) return i;
                    // Given up while connecting (a daemon that hangs, then goes): the library reads
                    // the replies of a connection that is gone without checking them, so nothing
                    // more is asked.
                    if (link->given_up()) return i;
                    i.connected = true;
                    if (char* module = spd_get_output_module(link->conn)) {
                        i.module = module;
                        std::free(module);
                    }
                    if (char** list = spd_list_voices(link->conn)) {
                        for (char** v = list; *v; ++v) {
                            if (voice_type(*v)) i.voices.emplace_back(*v);
                            std::free(*v);
                        }
                        std::free(list);
                    }
                    return i;
                },
                CONNECT_TIMEOUT);
            connected_ = info.connected;
            module_ = info.module;
            voices_ = info.voices;
            if (voices_.empty()) voices_.push_back(DEFAULT_VOICE);
        } catch (...) {
            connected_ = false;
        }
        if (!connected_) {
            link_->close();
            link_.reset();
        }
    }
    ~Speechd() override {
        if (link_) link_->close();
    }

    std::vector<std::string> voices() override {
        if (!connected_) return {};
        return voices_;
    }
    bool has_voice() override { return connected_; }
    void select(std::size_t index) override {
        if (!connected_ || index >= voices().size()) throw com::ComError(E_INVALIDARG, "The parameter is incorrect.");
        selected_ = index;
    }
    std::string description() override {
        if (!connected_) throw com::ComError(com::E_FAIL, "Unspecified error");
        const std::string name = selected_ ? voices_[*selected_] : DEFAULT_VOICE;
        return name + (module_.empty() ? "" : " (" + module_ + ")");
    }
    void rate(int r) override { rate_ = r; }
    void volume(int v) override { volume_ = v; }
    void speak(const std::string& text, int flags) override {
        if (!link_) throw com::ComError(com::E_FAIL, "speech-dispatcher does not answer");
        std::optional<SPDVoiceType> voice;
        if (selected_ && selected_ != sent_voice_) voice = voice_type(voices_[*selected_]);
        std::optional<int> rate, volume;
        if (rate_ != sent_rate_) rate = rate_;
        if (volume_ != sent_volume_) volume = volume_;
        const bool ok = link_->call(
            [link = link_.get(), text = text::decode_utf8_replace(text), flags, voice, rate, volume] {
                SPDConnection* c = link->conn;
                if (voice) spd_set_voice_type(c, *voice);
                if (rate) spd_set_voice_rate(c, speechd_rate(*rate));
                if (volume) spd_set_volume(c, speechd_volume(*volume));
                if (flags & SVSFPurgeBeforeSpeak) spd_cancel(c);
                if (text.empty()) return true;
                return spd_say(c, SPD_TEXT, text.c_str()) >= 0;
            },
            CALL_TIMEOUT);
        sent_voice_ = selected_;
        sent_rate_ = rate_;
        sent_volume_ = volume_;
        if (!ok) throw com::ComError(com::E_FAIL, "speech-dispatcher refused the text");
    }

private:
    struct Info {
        bool connected = false;
        std::string module;
        std::vector<std::string> voices;
    };
    // The one voice of a daemon that lists no voice types.
    static constexpr const char* DEFAULT_VOICE = "speech-dispatcher default voice";
    std::shared_ptr<Link> link_;
    bool connected_ = false;
    std::string module_;
    std::vector<std::string> voices_;
    std::optional<std::size_t> selected_, sent_voice_;
    int rate_ = 0, volume_ = 100;
    std::optional<int> sent_rate_, sent_volume_;
};

}  // namespace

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
