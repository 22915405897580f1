#include "systems/voice.h"

namespace voice {
namespace {

// Not built yet: voice chat is never available until its own parts are built.
class UnavailableVoice final : public VoiceSystem {
public:
    void pump(GameSession*) override {}
    void set_talking(bool) override {}
    bool set_monitor(bool) override { return false; }
    bool talking() const override { return false; }
    bool monitor() const override { return false; }
    bool available() const override { return false; }
    int last_speaker_id() const override { return 0; }
    void shutdown() override {}
};

}  // namespace

VoiceSystem& get_voice() {
    static UnavailableVoice instance;
    return instance;
}

}  // namespace voice
