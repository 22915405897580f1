// The real program binds its extension libraries when it starts and refuses to start without them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/harness.h"

namespace {

namespace fs = std::filesystem;
using tbtest::ProgramFolder;

constexpr const char* LIBRARIES[] = {"sound", "stamina", "radar", "player", "hordevox", "crowdvox", "weapons"};
constexpr const char* REQUIRED[] = {"sound", "weapons", "player", "radar", "hordevox", "crowdvox"};

TEST(ProgramFolderLayout, HoldsTheProgramTheSevenLibrariesAndTheDataFolders) {
    const fs::path game = tbtest::built_game_dir();
    EXPECT_TRUE(fs::is_regular_file(game / "tarrowby2"));
    for (const char* lib : LIBRARIES) EXPECT_TRUE(fs::is_regular_file(game / "_internal" / (std::string(lib) + ".so"))) << lib;
    for (const char* dir : {"sounds", "maps", "lang", "hrtf"}) EXPECT_TRUE(fs::is_directory(game / dir)) << dir;
}

TEST(ModuleBinding, StartsWithEveryLibraryPresent) {
    ProgramFolder folder;
    // It runs on into the start menu, whose window is then closed.
    auto r = tbtest::run(folder.program(), {.env = tbtest::headless_env(), .close_when = "[SAY] Tarrowby 2 main menu."});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("[Modules]"), std::string::npos) << r.err;
}

TEST(ModuleBinding, RefusesToStartWhenARequiredLibraryIsMissingOrNotALibrary) {
    for (const char* lib : REQUIRED) {
        for (bool replace_with_junk : {false, true}) {
            ProgramFolder folder;
            const fs::path so = folder.path() / "_internal" / (std::string(lib) + ".so");
            fs::remove(so);
            if (replace_with_junk) folder.write(so.lexically_relative(folder.path()), "this is not a shared library\n");
            auto r = tbtest::run(folder.program(), {.env = tbtest::headless_env()});
            SCOPED_TRACE(std::string(lib) + (replace_with_junk ? " replaced by junk" : " removed"));
            EXPECT_NE(r.status, 0);
            EXPECT_NE(r.err.find("[Modules] Cannot start"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(so.filename().string()), std::string::npos) << "the line names the file: " << r.err;
            // Nothing else started: no crash log was opened.
            EXPECT_FALSE(fs::exists(folder.path() / "tarrowby2_crash.log"));
        }
    }
}

TEST(ModuleBinding, TheStaminaLibraryIsOnlyBoundOnFirstUse) {
    ProgramFolder folder;
    fs::remove(folder.path() / "_internal" / "stamina.so");
    // It runs on into the start menu, whose window is then closed.
    auto r = tbtest::run(folder.program(), {.env = tbtest::headless_env(), .close_when = "[SAY] Tarrowby 2 main menu."});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
