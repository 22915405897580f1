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

#include "platform/threads.h"
#include "utils/text.h"

namespace platform::sapi {

namespace {

constexpr long E_INVALIDARG = -2147024809;

// How long the voice waits for the daemon; one that takes longer is taken as absent (it may be hung
// without an audio output).
constexpr auto CONNECT_TIMEOUT = std::chrono::milliseconds(3000);
// Listing the voices of every output module can take a healthy daemon a few seconds.
constexpr auto LIST_TIMEOUT = std::chrono::milliseconds(10000);
// A text is only queued by the daemon, which answers at once when it is healthy.
constexpr auto CALL_TIMEOUT = std::chrono::milliseconds(2000);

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
                    // Never start a daemon: only one that already runs is used.
                    link->conn = spd_open2("tarrowby2", "speech", nullptr, SPD_MODE_SINGLE, address, 0, &error);
                    SPDConnectionAddress__free(address);
                    std::free(error);
                    if (!link->conn) return i;
                    i.connected = true;
                    if (char* module = spd_get_output_module(link->conn)) {
                        i.module = module;
                        std::free(module);
                    }
                    return i;
                },
                CONNECT_TIMEOUT);
            connected_ = info.connected;
            module_ = info.module;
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

    // Listed on first use only: a daemon may hold thousands of voices, and speaking needs none of them.
    std::vector<std::string> voices() override {
        if (!connected_) return {};
        if (!voices_listed_ && link_) {
            voices_ = link_->call(
                [link = link_.get()] {
                    std::vector<std::string> names;
                    if (SPDVoice** list = spd_list_synthesis_voices(link->conn)) {
                        for (SPDVoice** v = list; *v; ++v) {
                            std::string d = (*v)->name ? (*v)->name : "";
                            if ((*v)->language) d += std::string(" (") + (*v)->language + ")";
                            names.push_back(d);
                        }
                        free_spd_voices(list);
                    }
                    return names;
                },
                LIST_TIMEOUT);
            if (voices_.empty()) voices_.push_back("speech-dispatcher default voice");
            voices_listed_ = true;
        }
        return voices_;
    }
    bool has_voice() override { return connected_; }
    void select(std::size_t index) override {
        if (!connected_ || index >= voices().size()) throw com::ComError(E_INVALIDARG, "The parameter is incorrect.");
        selected_ = index;
    }
    std::string description() override {
        if (!connected_) throw com::ComError(com::E_FAIL, "Unspecified error");
        if (selected_) return voices_[*selected_];
        return "speech-dispatcher default voice" + (module_.empty() ? "" : " (" + module_ + ")");
    }
    void rate(int r) override { rate_ = r; }
    void volume(int v) override { volume_ = v; }
    void speak(const std::string& text, int flags) override {
        if (!link_) throw com::ComError(com::E_FAIL, "speech-dispatcher does not answer");
        std::optional<std::string> voice;
        if (selected_ && selected_ != sent_voice_) voice = voices_[*selected_].substr(0, voices_[*selected_].find(" ("));
        std::optional<int> rate, volume;
        if (rate_ != sent_rate_) rate = rate_;
        if (volume_ != sent_volume_) volume = volume_;
        const bool ok = link_->call(
            [link = link_.get(), text = text::decode_utf8_replace(text), flags, voice, rate, volume] {
                SPDConnection* c = link->conn;
                if (voice) spd_set_synthesis_voice(c, voice->c_str());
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
    };
    std::shared_ptr<Link> link_;
    bool connected_ = false;
    std::string module_;
    std::vector<std::string> voices_;
    bool voices_listed_ = false;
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
