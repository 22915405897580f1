#pragma once
// The SAPI voice ("SAPI.SpVoice"), created through platform/com.h and used only on the thread that
// created it. Speech goes to a speech-dispatcher daemon, started on demand when none runs (as its
// client library does by default; a daemon named by SPEECHD_ADDRESS is only connected to, which is
// how tests keep from starting one). The voices are the daemon's eight voice types ("MALE1" ...
// "CHILD_FEMALE"), which are the same for every daemon: they are listed without asking it, and a
// fresh object speaks in the daemon's default voice.
//
// Speak never waits on the daemon: the voices of the process share one connection, made on a thread
// of its own at the first text, and every call to the daemon runs there. Texts spoken while it is
// being reached wait in order (a purging text replaces them; at most 200 wait) and go as soon as it
// answers. A daemon that cannot be reached is tried again about a second later, then less and less
// often, up to every 30 s; after an answer that another is already running (one being started
// beside ours) that one is connected to at once and then every tenth of a second while it starts
// (15 s at most; none is started meanwhile). A connection that breaks (the daemon ended) is made
// again at once, and the text it lost is sent again; one whose socket another daemon has taken is
// left, so that the daemon we started ends. The console says once that speech is silent when an
// attempt fails or a call takes more than 10 s (one without an audio output can hang), and once that
// it is back when the daemon takes a text again.
//
// A text of one character (one code point, not a control character) is spoken as a character, with
// the daemon's character command, so that its engine names it as its language names a space or a
// punctuation mark; a line that holds only such a character would be silence. Every other text is
// spoken as a line.
//
// Recording mode, for tests: when TARROWBY_SAPI_RECORD names a file, no daemon is asked and every call
// is appended to that file as one line: "create", "voice <index>", "rate <n>", "volume <n>",
// "speak <flags> <text quoted as %r>", or "char <flags> <character quoted as %r>" for a text spoken as
// one character. TARROWBY_SAPI_RECORD_VOICES sets how many voices the recording engine reports
// (default 1; 0: none installed), TARROWBY_SAPI_RECORD_FAIL an HRESULT that every Speak then fails
// with (after it is recorded).
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/com.h"

namespace platform::sapi {

// Speak flags.
inline constexpr int SVSFlagsAsync = 1;
inline constexpr int SVSFPurgeBeforeSpeak = 2;

inline constexpr const char* RECORD_ENV = "TARROWBY_SAPI_RECORD";
inline constexpr const char* RECORD_VOICES_ENV = "TARROWBY_SAPI_RECORD_VOICES";
inline constexpr const char* RECORD_FAIL_ENV = "TARROWBY_SAPI_RECORD_FAIL";

class SpVoice : public com::Object {
public:
    SpVoice();
    ~SpVoice() override;
    SpVoice(const SpVoice&) = delete;
    SpVoice& operator=(const SpVoice&) = delete;

    // GetVoices: the descriptions of the installed voices.
    std::vector<std::string> GetVoices();
    // Whether the `Voice` property is set (a fresh object has the default voice when there is one).
    bool HasVoice();
    // Voice = GetVoices().Item(index). Throws ComError for an index out of range.
    void SelectVoice(std::size_t index);
    // Voice.GetDescription(). Throws ComError without a voice.
    std::string GetDescription();
    // Rate (-10..10) and Volume (0..100); out-of-range values throw ComError.
    void SetRate(int rate);
    void SetVolume(int volume);
    // Speak(text, flags): returns at once with SVSFlagsAsync; SVSFPurgeBeforeSpeak first drops what
    // is queued or being spoken. A text of one character is spoken as that character (above). Throws
    // ComError on failure.
    void Speak(const std::string& text, int flags);

    class Engine;

private:
    std::unique_ptr<Engine> engine_;
};

// Not a SAPI call: reaches the speech engine now instead of at the first text, so that a daemon
// started on demand loads its speech module while the program starts rather than after its first
// line. The voices of the process then speak through what it reached. Calls the daemon's library:
// not on a thread that must not wait. Nothing in recording mode.
void prepare();

}  // namespace platform::sapi
