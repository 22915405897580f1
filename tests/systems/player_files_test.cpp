// The player's files when they are there but cannot be read: what the program saves never replaces
// them, since the values it would write are the defaults that the unread file never changed.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game_state.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/player_access.h"
#include "systems/file_writer.h"
#include "systems/keyconfig.h"
#include "systems/usersettings.h"
#include "utils/files.h"

namespace {

namespace fs = std::filesystem;

class PlayerFilesTest : public tbtest::HeadlessTest {};

TEST_F(PlayerFilesTest, AFileThatCannotBeReadIsLeftAsItIs) {
    const struct Case {
        const char* file;
        std::string bytes;
        std::function<void(const std::string& path)> load_change_and_save;
        std::string console;  // what the refused save printed, "{path}" standing for the file's path
    } cases[] = {
        {"progress.ini", "Turn speed: 250\nLanguage: pt\n",
         [](const std::string& path) {
             usersettings::load(path);
             gs->lootsize = 3;
             usersettings::save(path);
         },
         "[settings] could not write {path}: could not read '{path}'\n"},
        // Only fire is bound: a file that could be read would be completed with every other action. The
        // controls menu's save says it failed; the binding chosen is in force all the same.
        {"keyconfig.ini", "Fire weapon:F\n",
         [](const std::string& path) {
             keyconfig::load(path);
             int outcome = -1;
             keyconfig::write_menu_rows({{"fire", "G"}}, path, [&outcome](int err) { outcome = err; });
             EXPECT_NE(outcome, 0) << "the save is said to have failed";
             EXPECT_EQ(keyconfig::resolve(SDLK_g, KMOD_NONE).value_or("<none>"), "fire");
         },
         "[keyconfig] could not write {path}: could not read '{path}'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        tbtest::TempDir dir;
        const fs::path file = dir.write(c.file, c.bytes);
        fs::permissions(file, fs::perms::owner_write);
        std::string out;
        {
            tbtest::PermissionsApply as_a_player;
            ASSERT_FALSE(files::read_capped(file.string(), {.max_bytes = 1u << 20, .tag = {}}).bytes)
                << "the test needs a file that cannot be read";
            ::testing::internal::CaptureStdout();
            c.load_change_and_save(file.string());
            file_writer::flush_all();
            out = ::testing::internal::GetCapturedStdout();
        }
        EXPECT_EQ(tbtest::read_file(file), c.bytes);
        std::string console = c.console;
        for (std::size_t at; (at = console.find("{path}")) != std::string::npos;) console.replace(at, 6, file.string());
        EXPECT_EQ(out, console);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{c.file});
    }
}

}  // namespace
