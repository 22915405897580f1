// Compiled into every test and benchmark program (not into the harness library, whose objects are
// linked only when a test uses them): the speech stand-in starts a speech-dispatcher daemon when none
// runs, unless SPEECHD_ADDRESS names one, and a daemon without an audio output can hang the program
// that started it. No test or benchmark starts one by chance: they name a socket where none listens,
// unless their environment already names a daemon. The one test program that starts a daemon on
// purpose (tests/speech_daemon) does so in a session folder of its own and ends it.
#include <cstdlib>

namespace {

const bool g_no_speech_daemon = [] {
    ::setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/speechd.sock", /*overwrite=*/0);
    return true;
}();

}  // namespace
