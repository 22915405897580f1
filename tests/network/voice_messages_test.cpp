// Voice frames over the real session and the scripted server: the microphone's frames as the server
// receives them, and relayed frames into the voice system's speakers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game_state.h"
#include "network_fixture.h"
#include "systems/voice.h"

namespace {

using tbtest::ScriptedServer;

class VoiceMessagesTest : public nettest::NetworkTest {
protected:
    // Waits until the frames are in the session's queue and then handles them in a single call.
    // The count starts from what was queued before, so frames already waiting are not mistaken for
    // the new ones.
    void deliver(ScriptedServer& server, network::Session& s, const std::vector<std::string>& frames) {
        const std::size_t before = s.connection().qsize();
        for (const auto& f : frames) server.push(f);
        ASSERT_TRUE(server.wait_until([&] { return s.connection().qsize() >= before + frames.size(); }));
        s.process_messages();
    }
    // One frame of constant level v, encoded as a client sends it: samples to 16-bit bytes, then
    // base64.
    static std::string frame_b64(float v) {
        std::vector<float> s(voice::FRAME, v);
        std::vector<std::uint8_t> b(voice::FRAME_BYTES);
        voice::encode_frame(s.data(), s.size(), b.data());
        return voice::base64_encode(b.data(), b.size());
    }
};

TEST_F(VoiceMessagesTest, CapturedFramesReachTheServerAndRelayedFramesTheSpeakers) {
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    std::unique_ptr<network::Session> s;
    output_of([&] { s = in_game(server); });
    voice::VoiceEngine v;
    v.make_available_for_test();
    v.set_talking(true);
    // A steady level of 0.05 (about -26 dB): loudness 0.575..., sent rounded to 3 decimals.
    const std::vector<float> block(voice::FRAME, 0.05f);
    // Each block is exactly one frame long, so three blocks make three messages. They are sent by
    // pump() and not by on_input().
    for (int i = 0; i < 3; ++i) v.on_input(block.data(), voice::FRAME);
    v.pump(s.get());
    ASSERT_TRUE(server.wait_for_type("voice", 3));
    const auto got = server.received("voice");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0]["loudness"].get<double>(), std::round(voice::normalize_loudness(0.05) * 1000) / 1000);
    // 1280 base64 characters are 960 bytes, that is 480 samples of two bytes.
    EXPECT_EQ(got[0]["data"].get<std::string>().size(), 1280u);
    // The first frame's gain is 1 - (1 - 0.1/0.0925) * 0.08: level 0.05 * 1.00649 = 0.05032, as 16 bits.
    const auto bytes = voice::base64_decode(got[0]["data"].get<std::string>());
    ASSERT_TRUE(bytes);
    // The low byte comes first; the cast to 16 bits brings back the sign.
    const auto first = static_cast<std::int16_t>((*bytes)[0] | ((*bytes)[1] << 8));
    const double gain = 1.0 + (0.1 / (0.85 * 0.1 + 0.15 * 0.05) - 1.0) * 0.08;
    // The product is about 1648.98 and the cast cuts it to 1648; rounding would give 1649.
    EXPECT_EQ(first, static_cast<int>(static_cast<float>(0.05f * static_cast<float>(gain)) * 32767.0));

    // Relayed frames go to the global voice system, available here without streams.
    voice::get_voice_engine().make_available_for_test();
    gs->mya = 10;
    gs->myb = 10;
    // The second frame has a fractional id. The third lacks four base64 characters and so decodes
    // to three bytes too few. The last has neither position nor loudness and is still accepted.
    deliver(server, *s,
            {R"({"type":"voice","id":4,"x":12,"y":10,"loudness":0.5,"data":")" + frame_b64(0.1f) + "\"}",
             R"({"type":"voice","id":4.5,"x":12,"y":10,"data":")" + frame_b64(0.1f) + "\"}",
             R"({"type":"voice","id":6,"x":12,"y":10,"data":")" + frame_b64(0.1f).substr(4) + "\"}",
             R"({"type":"voice","id":8,"data":")" + frame_b64(0.1f) + "\"}"});
    const auto sp = voice::get_voice_engine().speakers();
    ASSERT_EQ(sp.size(), 2u) << "a fractional id and a short payload are refused";
    EXPECT_EQ(sp[0].id, 4);
    EXPECT_EQ(sp[1].id, 8);
    EXPECT_EQ(voice::get_voice().last_speaker_id(), 8);
    // The engine is shared by the whole process, so it is shut down here to leave no speakers to a
    // later test.
    voice::get_voice_engine().shutdown();
}

}  // namespace
