#include "support/online_display.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace tbtest {

void script_login_with_one_character(ScriptedServer& server) {
    server.expect("login")
        .send(R"({"type":"auth_ok","characters":["Ann"],"characterDetails":[{"name":"Ann","slot":1}]})")
        .expect("select")
        .send(R"({"type":"game_start","map":{"name":"Multi1.TRB"},
                  "character":{"x":9.5,"y":14,"facing":0,"hp":80,"level":3,
                               "inventory":[{"name":"Glock 19"},{"name":"9mm ammo","amount":30}]}})");
}

DisplayRun run_online_on_display(const ProgramFolder& folder, const VirtualDisplay& display,
                                 const std::filesystem::path& said, const ScriptedServer& server,
                                 const std::function<std::string()>& player) {
    RunOptions o;
    o.args = {"--account", "alice"};
    o.env = headless_env();
    o.unset = {"SDL_VIDEODRIVER"};
    o.env["DISPLAY"] = display.name();
    o.env["TARROWBY_SAPI_RECORD"] = said.string();
    o.env["TARROWBY_WS_URL"] = server.url();
    // Each step of a run may take WAIT_BOUND; the run as a whole a few of them.
    o.timeout = 4 * WAIT_BOUND;
    DisplayRun run;
    std::atomic<bool> gave_up{false};
    o.close_once = [&] { return gave_up.load(); };
    std::thread driver([&] {
        run.failed = player();
        gave_up = !run.failed.empty();
    });
    run.result = tbtest::run(folder.program(), o);
    driver.join();
    return run;
}

std::string enter_play(const VirtualDisplay& display, const std::filesystem::path& said, const ScriptedServer& server) {
    const auto fail = [&](const char* step) {
        std::fprintf(stderr, "[enter_play] %s; spoken so far:\n%s\n", step, read_file(said).c_str());
        return std::string();
    };
    if (!await_in_file(said, "Character select."))
        return fail("the character screen never spoke");
    // Keys go to the window with the focus, which on a display without a window manager a new window
    // does not always get by itself.
    const std::string screen = display.xdotool("search --name '^Tarrowby 2 .* Characters$'");
    if (screen.empty()) return fail("no character screen window");
    display.xdotool("windowfocus --sync " + screen.substr(0, screen.find('\n')));
    display.xdotool("key Return");  // Play Ann
    // The game's secondary tick reports the position: play runs.
    if (!wait_until([&] { return !server.received("move").empty(); })) return fail("no position report came");
    const std::string found = display.xdotool("search --name '^Tarrowby 2$'");
    if (found.empty()) return fail("no game window");
    const std::string window = found.substr(0, found.find('\n'));
    display.xdotool("windowfocus --sync " + window);
    if (!wait_until([&] { return display.xdotool("getwindowfocus") == window + "\n"; }))
        return fail("the game window never took the focus");
    return window;
}

}  // namespace tbtest
