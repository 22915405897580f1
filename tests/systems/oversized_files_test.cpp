// The player's files and the catalogues far larger than any real one: each is skipped before a byte of
// it is read, with one console line in its module's tag, and nothing else changes (the game state, the
// rules and bindings in memory, the folder's files).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "platform/sapi.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "systems/beacon_storage.h"
#include "systems/i18n.h"
#include "systems/keyconfig.h"
#include "systems/speech.h"
#include "systems/usersettings.h"
#include "systems/volume_overrides.h"

namespace {

namespace fs = std::filesystem;

// The size of the file in the report that found the fault: each reader took tens of seconds and
// gigabytes over it.
constexpr unsigned long long HUGE_FILE = 1ull << 30;

// The bindings in force, as comparable text.
std::vector<std::string> bindings_in_force() {
    std::vector<std::string> out;
    for (const keyconfig::Binding& b : keyconfig::bindings()) {
        std::string t = std::string(b.action) + " mod " + std::to_string(b.mod);
        if (b.target) t += " target " + std::to_string(static_cast<int>(b.target->kind)) + "/" + std::to_string(b.target->code) + "/" + std::to_string(b.target->code2);
        out.push_back(t);
    }
    return out;
}

// Every file under `root` with its size.
std::map<std::string, std::uintmax_t> listing(const fs::path& root) {
    std::map<std::string, std::uintmax_t> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out[fs::relative(e.path(), root).string()] = e.is_regular_file() ? e.file_size() : 0;
    return out;
}

class OversizedFilesTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        config::init(dir_.path().string());
        env_.set(platform::sapi::RECORD_ENV, (dir_.path() / "sapi.log").string());
        speech::detail::reset_unit();
        i18n::detail::reset();
    }
    void TearDown() override {
        i18n::detail::reset();
        speech::detail::reset_unit();
        volume_overrides::load_volume_overrides((dir_.path() / "none.txt").string());
        env_.restore();
        StateTest::TearDown();
    }

    // A file of HUGE_FILE bytes that takes no room on the disk (a hole).
    fs::path huge(const std::string& relative) const {
        const fs::path p = dir_.write(relative, "");
        EXPECT_EQ(::truncate(p.c_str(), static_cast<off_t>(HUGE_FILE)), 0) << p;
        return p;
    }

    tbtest::TempDir dir_;
    tbtest::ScopedEnv env_;
};

TEST_F(OversizedFilesTest, EachIsSkippedWithItsLineAndNothingElseChanges) {
    // A complete bindings file is loaded without being written: the defaults, and one of the player's own.
    const std::string golden = tbtest::read_file(tbtest::source_dir() / "tests/systems/keyconfig_default.ini");
    const std::size_t fire = golden.find("Fire weapon:MOUSE1\n");
    ASSERT_NE(fire, std::string::npos);
    keyconfig::load(dir_.write("reference.ini", golden).string());
    const std::vector<std::string> defaults = bindings_in_force();
    const std::string mine = std::string(golden).replace(fire, 18, "Fire weapon:G");

    struct Case {
        const char* file;
        const char* tag;
        int reads;  // of the file, each said on the console
        std::function<void(const std::string& path)> before;  // a state the oversized file must not change
        std::function<void(const std::string& path)> read;
        std::function<void()> check;                          // the state after the read
    };
    const std::vector<Case> cases = {
        {"lang/pt.json", "[i18n]", 1, [](const std::string&) {},
         [](const std::string&) {
             EXPECT_FALSE(i18n::set_language("pt"));
             EXPECT_EQ(i18n::language_name("pt"), "pt");  // read through the cache: no second line
         },
         [] {
             EXPECT_EQ(i18n::current_language(), "en");
             EXPECT_EQ(i18n::available_languages(), (std::vector<std::string>{"en", "pt"}));
         }},
        {"beacons.json", "[beacons]", 1, [](const std::string&) {},
         [](const std::string& path) {
             beacon_storage::BeaconStore store(path);
             EXPECT_EQ(store.favorites(), std::vector<beacon_storage::Beacon>{});
             EXPECT_EQ(store.custom_beacons(), std::vector<beacon_storage::Beacon>{});
         },
         [] {}},
        {"progress.ini", "[settings]", 1, [](const std::string&) { gs->turnspeed = 200; },
         [](const std::string& path) { usersettings::load(path); }, [] { EXPECT_EQ(gs->turnspeed, 200); }},
        {"keyconfig.ini", "[keyconfig]", 2,
         [&](const std::string&) {
             keyconfig::load(dir_.write("mine.ini", mine).string());
             ASSERT_NE(bindings_in_force(), defaults);
         },
         [](const std::string& path) {
             keyconfig::load(path);
             EXPECT_EQ(keyconfig::menu_rows(path).size(), 0u);
         },
         [&] { EXPECT_EQ(bindings_in_force(), defaults) << "the defaults apply, as for a file that cannot be read"; }},
        {"volumes.txt", "[Volumes]", 1,
         [&](const std::string&) {
             const std::string rules = dir_.write("rules.txt", "growl = 50\n").string();
             ASSERT_EQ(volume_overrides::load_volume_overrides(rules), 1);
         },
         [](const std::string& path) { EXPECT_EQ(volume_overrides::load_volume_overrides(path), 0); },
         [] { EXPECT_EQ(volume_overrides::volume_percent("sounds/Zombies/growl.ogg"), 100.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = huge(c.file).string();
        c.before(path);
        const auto files_before = listing(dir_.path());
        ::testing::internal::CaptureStdout();
        c.read(path);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string cap = std::to_string(c.file == std::string("lang/pt.json") || c.file == std::string("beacons.json")
                                                   ? 16u << 20
                                                   : 1u << 20);
        std::string lines;
        for (int i = 0; i < c.reads; ++i)
            lines += std::string(c.tag) + " skipped " + path + ": " + std::to_string(HUGE_FILE) + " bytes, more than the " +
                     cap + " bytes a file of its kind may hold\n";
        EXPECT_EQ(out, lines);
        c.check();
        EXPECT_EQ(listing(dir_.path()), files_before);
    }
}

}  // namespace
