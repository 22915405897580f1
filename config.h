#pragma once
// The configuration unit: fixed values shared by every deliverable, and the program folder's paths.
#include <cstdint>
#include <string>
#include <string_view>

namespace config {

// Tick lengths in milliseconds of the media clock.
inline constexpr int TICK_MS = 70;
inline constexpr int TICK_MS_SECONDARY = 100;

// Window layout in pixels: the text panel at the left, the square map view beside it.
inline constexpr int PANEL_W = 300;
inline constexpr int VIEW_SIZE = 600;
inline constexpr int WIN_WIDTH = PANEL_W + VIEW_SIZE;
inline constexpr int WIN_HEIGHT = VIEW_SIZE;
// The off-screen view is rotated with the player's facing and then cropped to VIEW_SIZE; its side must
// cover the view's diagonal (600 * sqrt(2) = 849) so that no corner is ever empty.
inline constexpr int RENDER_SIZE = 860;
inline constexpr int TILE_SIZE = 20;
inline constexpr bool WINDOWED = true;

// The game server, and the build this client reports at login.
inline constexpr std::string_view WS_URL = "ws://127.0.0.1:8765";
inline constexpr int BUILD_VERSION = 1;
// The installed build number when "myversion.txt" is missing.
inline constexpr int GAME_VERSION = 1;

// The update server: a plain-text build number and the ZIP of the newer build.
inline constexpr std::string_view UPDATE_VERSION_URL = "https://updates.tarrowby2.example/myversion.txt";
inline constexpr std::string_view UPDATE_ZIP_URL = "https://updates.tarrowby2.example/tarrowby2.zip";
inline constexpr std::string_view UPDATE_EXE_NAME = "tarrowby2";
// A packaged release applies updates; a development build (the default; configure with
// -DTARROWBY_PACKAGED=ON for a release) reports them and stays as it is.
#ifdef TARROWBY_PACKAGED
inline constexpr bool PACKAGED_BUILD = true;
#else
inline constexpr bool PACKAGED_BUILD = false;
#endif

// true: voice chat opens no audio streams.
inline constexpr bool VOICE_DISABLED = false;

// The mixer: rate, buffer frames and number of mixing channels (channel 0 is the radar's).
inline constexpr int SAMPLE_RATE = 44100;
inline constexpr int AUDIO_BUFFER = 1024;
inline constexpr int AUDIO_CHANNELS = 32;

// The program folder (holding the program file and "_internal"), its sound pack and its maps.
// Set once at start-up (`init`) and never changed afterwards.
extern std::string APP_PATH;
extern std::string SOUND_PATH;
extern std::string MAP_PATH;

// Sets the three paths from the program folder.
void init(const std::string& app_path);
// The folder holding the running program file.
std::string running_program_folder();

// The table extension modules bind: they copy the paths when they load.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    const std::string* app_path;
};
const Api& api();

}  // namespace config
