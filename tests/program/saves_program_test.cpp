// The player's saves in the game: a save the disk holds up does not hold up play, and the real program
// killed outright while it saves over and over leaves its settings file old or new, never cut.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "game_local.h"
#include "support/harness.h"
#include "support/offline_game.h"
#include "support/virtual_display.h"
#include "systems/file_writer.h"

namespace {

namespace fs = std::filesystem;

using OfflineSavesTest = tbtest::OfflineGameTest;

// The disk stalls while the player turns the music up: each press is heard and the primary tick runs
// on, while the settings file waits for the disk. Had anything on the main thread waited for the
// save, the stall would have had to run out first (`lapsed`).
TEST_F(OfflineSavesTest, ASaveTheDiskHoldsUpDoesNotHoldUpThePrimaryTick) {
    // The primary tick's last step counts the ticks that ran to their end.
    // The primary tick's last call, the delayed sounds', counts the ticks that ran to their end.
    static int ticks = 0;
    ticks = 0;
    quiet_start();
    static sound::Api sound_table;
    sound_table = registry::table<sound::Api>("sound");
    static decltype(sound_table.process_delayed_sounds) delayed = nullptr;
    delayed = sound_table.process_delayed_sounds;
    sound_table.process_delayed_sounds = [] {
        delayed();
        ++ticks;
    };
    registry_.add("sound", &sound_table);
    Game g(nullptr);
    ASSERT_EQ(state_.mymap, "multi1");
    state_.cycletype = 0;
    state_.speakzones = 0;
    state_.musicvolume = 0.2;
    const fs::path settings = folder_.path() / "progress.ini";
    file_writer::flush_all();
    const bool existed = fs::exists(settings);
    const std::string before = tbtest::read_file(settings);

    std::vector<std::string> lines;
    int ticked = 0;
    bool lapsed = true;
    int waiting = 0;
    std::string on_disk_meanwhile;
    {
        file_writer::detail::HoldBack stalled_disk(tbtest::WAIT_BOUND);
        ::testing::internal::CaptureStdout();
        for (int i = 0; i < 3; ++i) tap(g, SDLK_PAGEUP);  // music up, saved at each press
        const int before_ticks = ticks;
        for (int i = 0; i < 10; ++i) g.timer2_tick();
        ticked = ticks - before_ticks;
        lines = said(::testing::internal::GetCapturedStdout());
        waiting = file_writer::detail::busy_files();
        on_disk_meanwhile = tbtest::read_file(settings);
        lapsed = stalled_disk.lapsed();
    }
    EXPECT_FALSE(lapsed) << "nothing on the main thread waited for the stalled save";
    EXPECT_EQ(lines, (std::vector<std::string>{"Music 30 percent", "Music 40 percent", "Music 50 percent"}));
    EXPECT_EQ(ticked, 10) << "the primary tick ran to its end while the save waited";
    EXPECT_EQ(waiting, 1) << "the three saves wait as one: the newest content";
    EXPECT_EQ(on_disk_meanwhile, before) << "nothing written while the disk stalled";

    file_writer::flush_all();
    const std::string after = tbtest::read_file(settings);
    EXPECT_NE(after.find("\nMusic volume: 0.5\n"), std::string::npos) << after;
    EXPECT_TRUE(existed || !after.empty());
}

// The disk stalls with the player's settings still to be written, and the player quits: the game ends
// within seconds all the same, with the status of the way it ended, and says which file was left
// unwritten. Each way of ending ends the process, so each runs in a child (its console on standard
// error, where the child's output is matched). The stall outlasts the test's patience: a game that
// waited for the writer is ended by the child's alarm, and fails.
TEST_F(OfflineSavesTest, AQuitWhileTheDiskHoldsASaveBackEndsWithinSecondsNamingTheFileLeftUnwritten) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        void (*quit)(Game& g);
        int status;
    };
    const std::vector<Case> cases = {
        {"the window closed",
         [](Game& g) {
             SDL_Event close{};
             close.type = SDL_QUIT;
             SDL_PushEvent(&close);
             g.run();
         },
         0},
        {"Quit game in the settings menu",
         [](Game& g) {
             tap(g, SDLK_ESCAPE);  // the settings menu
             tap(g, SDLK_UP);      // Quit game, wrapping
             for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {  // Shift and Enter confirm
                 SDL_Event e{};
                 e.type = type;
                 e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                 e.key.keysym.sym = SDLK_RETURN;
                 e.key.keysym.scancode = SDL_SCANCODE_RETURN;
                 e.key.keysym.mod = KMOD_LSHIFT;
                 SDL_PushEvent(&e);
             }
             g.run();
         },
         0},
        // As a lost display ends the run: its parts closed, then the end with a status of its own.
        {"the run ended with a status of its own",
         [](Game&) {
             SDL_Quit();
             std::exit(3);
         },
         3},
    };
    quiet_start();
    Game g(nullptr);
    state_.cycletype = 0;
    state_.speakzones = 0;
    state_.musicvolume = 0.2;
    file_writer::flush_all();
    static Game* game = nullptr;
    game = &g;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(STDERR_FILENO, STDOUT_FILENO);
                // A run still going after this has waited for the disk: the child is ended and fails.
                alarm(static_cast<unsigned>(tbtest::WAIT_BOUND.count()));
                // Never released: the end of the run is what is tested, and no destructor may end the
                // stall before it.
                new file_writer::detail::HoldBack(10 * tbtest::WAIT_BOUND);
                tap(*game, SDLK_PAGEUP);  // music up, saved at once
                c.quit(*game);
            },
            testing::ExitedWithCode(c.status),
            // The child's program folder is a copy of its own.
            "\\[SAY\\] Music 30 percent\n(.*\n)*\\[files\\] /[^\n]*/progress\\.ini was not written: the disk did "
            "not finish it within 5 s; the file keeps its last saved content\n$");
    }
}

// "Music volume: 0.3" becomes "Music volume: *": what the keys change; every other byte of a whole
// settings file stays as it was.
std::string with_any_music_volume(const std::string& settings) {
    static const std::regex music("\nMusic volume: [0-9.]+\n");
    return std::regex_replace(settings, music, "\nMusic volume: *\n");
}

std::vector<std::string> temporaries_of(const fs::path& folder, const std::string& file) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(file + ".") && name.ends_with(".tmp")) found.push_back(name);
    }
    return found;
}

// The real program, its window on a virtual display, the music keys typed as fast as xdotool types
// them, and the program killed outright (SIGKILL) a little later each round, while it saves.
TEST(SavesInTheProgram, KilledWhileItSavesTheSettingsFileIsTheOldOrTheNewNeverCut) {
    if (!tbtest::have_tool("Xvfb") || !tbtest::have_tool("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    tbtest::ProgramFolder folder;
    tbtest::VirtualDisplay display(folder.path());
    ASSERT_FALSE(display.name().empty()) << "the virtual display did not start";
    const fs::path said = folder.path() / "said.log";
    const fs::path settings = folder.path() / "progress.ini";
    tbtest::RunOptions o = display.offline_window(said);

    // One round: the program started, in play once it has spoken, then the music keys, up and down,
    // until the program has ended; it is sent `signal` once `presses` music lines were spoken.
    const auto round = [&](int presses, int signal) {
        fs::remove(said);
        std::atomic<bool> ended{false};
        std::thread player([&] {
            // In play, its window up, once the starting zone has been spoken.
            tbtest::wait_until([&] { return ended || !tbtest::read_file(said).empty(); });
            while (!ended) display.xdotool("key --delay 1 Prior Next Prior Next Prior Next Prior Next");
        });
        tbtest::RunOptions r = o;
        r.close_signal = signal;
        r.close_once = [&] { return tbtest::count_of(tbtest::read_file(said), "Music ") >= std::size_t(presses); };
        const tbtest::RunResult result = tbtest::run(folder.program(), r);
        ended = true;
        player.join();
        return result;
    };

    // The first round ends as a player closes the window: the file it saved is the one to keep whole.
    const tbtest::RunResult first = round(1, SIGTERM);
    ASSERT_FALSE(first.timed_out) << first.out << first.err;
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const std::string whole = with_any_music_volume(tbtest::read_file(settings));
    ASSERT_NE(whole.find("\nMusic volume: *\n"), std::string::npos)
        << whole << "\nsaid:\n" << tbtest::read_file(said) << "\n" << first.out << first.err;
    ASSERT_TRUE(whole.ends_with("\nSAPI volume: 100\n")) << whole;

    constexpr int ROUNDS = 6;
    int cut = 0;  // kills that landed while a write was under way (its temporary file left behind)
    for (int i = 0; i < ROUNDS; ++i) {
        SCOPED_TRACE("round " + std::to_string(i + 1));
        const tbtest::RunResult killed = round(4 + 6 * i, SIGKILL);
        ASSERT_FALSE(killed.timed_out) << killed.out << killed.err;
        EXPECT_EQ(killed.status, 128 + SIGKILL);
        EXPECT_EQ(with_any_music_volume(tbtest::read_file(settings)), whole) << "old or new, never cut";
        if (!temporaries_of(folder.path(), "progress.ini").empty()) ++cut;
    }
    std::printf("[ measured ] %d of %d kills landed while a write was under way\n", cut, ROUNDS);
    // The next start removes what killed writes left.
    const tbtest::RunResult last = round(1, SIGTERM);
    ASSERT_FALSE(last.timed_out) << last.out << last.err;
    EXPECT_TRUE(temporaries_of(folder.path(), "progress.ini").empty());
    EXPECT_EQ(with_any_music_volume(tbtest::read_file(settings)), whole);
}

}  // namespace
