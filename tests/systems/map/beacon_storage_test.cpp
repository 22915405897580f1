// The player's beacon store and its file "beacons.json".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "support/harness.h"
#include "support/saved_files.h"
#include "systems/beacon_storage.h"
#include "systems/file_writer.h"

namespace {

namespace fs = std::filesystem;
using beacon_storage::Beacon;
using beacon_storage::BeaconStore;
using Beacons = std::vector<Beacon>;

// GoogleTest builds a new fixture object for each test, so a test starts with its own folder and
// no beacons.json. TearDown runs before dir_ is destroyed, which lets the flush finish while the
// folder still stands.
class BeaconStoreTest : public ::testing::Test {
protected:
    // The file is written by the writer's thread: the test's saves land before its folder goes.
    void TearDown() override { file_writer::flush_all(); }

    fs::path file() const { return dir_.path() / "beacons.json"; }
    // Tests compare this right after a change with no flush_all of their own, so they rely on
    // read_saved to see the finished save; read_file is used after an explicit flush_all.
    std::string written() const { return tbtest::read_saved(file()); }

    tbtest::TempDir dir_;
};

TEST_F(BeaconStoreTest, WritesTheFileInItsExactForm) {
    BeaconStore store(file());
    store.add_favorite("Caf\u00e9 \u2615", 12.5, 3.5);
    store.add_custom("Home", 1, 2);
    // U+1F600 lies above U+FFFF, so JSON needs a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose
    // upper ten bits 0x3D give d83d and whose lower ten bits 0x200 give de00. DEL (0x7f) is ASCII,
    // yet it is escaped too. The y of -0.5 rounds to zero and must come out as 0, not -0.
    store.add_custom("Grin \U0001F600\x7f\t\"q\"\\", 13.5, -0.5);
    EXPECT_EQ(written(),
              "{\n"
              " \"favorites\": [\n"
              "  {\n"
              "   \"name\": \"Caf\\u00e9 \\u2615\",\n"
              "   \"x\": 12,\n"
              "   \"y\": 4\n"
              "  }\n"
              " ],\n"
              " \"custom\": [\n"
              "  {\n"
              "   \"name\": \"Home\",\n"
              "   \"x\": 1,\n"
              "   \"y\": 2\n"
              "  },\n"
              "  {\n"
              "   \"name\": \"Grin \\ud83d\\ude00\\u007f\\t\\\"q\\\"\\\\\",\n"
              "   \"x\": 14,\n"
              "   \"y\": 0\n"
              "  }\n"
              " ]\n"
              "}");
    store.remove_custom("Home", 1, 2);
    // Given the rounded position 14, 0 instead of the 13.5, -0.5 of the placement; both name the
    // same beacon, since rounded values are compared.
    store.remove_custom("Grin \U0001F600\x7f\t\"q\"\\", 14, 0);
    store.remove_favorite("Caf\u00e9 \u2615", 12, 4);
    EXPECT_EQ(written(), "{\n \"favorites\": [],\n \"custom\": []\n}");
    EXPECT_FALSE(fs::exists(dir_.path() / "beacons.json.tmp"));
}

TEST_F(BeaconStoreTest, IdentityIsTheNameAndThePositionRoundedHalvesToEven) {
    BeaconStore store(file());
    store.add_favorite("Well", 12.5, 7.0);
    store.add_favorite("Gate", 13.5, 2.5);
    EXPECT_EQ(store.favorites(), (Beacons{{"Well", 12, 7}, {"Gate", 14, 2}}));
    EXPECT_TRUE(store.is_favorite("Well", 12.4, 7.2));
    // Halves go to the even neighbour, and the query is rounded by the same rule as the stored
    // beacon: 11.5 becomes 12, as did 12.5, so positions a whole unit apart can name one beacon.
    EXPECT_TRUE(store.is_favorite("Well", 11.5, 7.4));
    EXPECT_FALSE(store.is_favorite("Well", 12, 6.5)) << "6.5 rounds to 6";
    EXPECT_FALSE(store.is_favorite("well", 12, 7)) << "letter case counts";
    EXPECT_FALSE(store.is_favorite("Well", 13, 7));
    EXPECT_FALSE(store.is_favorite("Well", 12, 7.6));
}

// Favourites hold a name and rounded position once, custom beacons one entry per placement. The
// steps build on one another, so moving one changes the expectations after it.
TEST_F(BeaconStoreTest, FavouritesAreMarkedOnceAndPlacedBeaconsAsOftenAsPlaced) {
    BeaconStore store(file());
    store.add_favorite("Well", 3, 4);
    store.add_favorite("Well", 3.2, 4.1);
    EXPECT_EQ(store.favorites(), (Beacons{{"Well", 3, 4}}));

    store.add_custom("Camp", 5, 5);
    store.add_custom("Camp", 5, 5);
    store.add_custom("Camp", 6, 5);  // a namesake elsewhere
    store.add_favorite("Camp", 5, 5);
    store.add_favorite("Camp", 6, 5);
    EXPECT_EQ(store.custom_beacons(), (Beacons{{"Camp", 5, 5}, {"Camp", 5, 5}, {"Camp", 6, 5}}));

    // One removal takes both placements and the favourite mark, and nothing of the namesake.
    store.remove_custom("Camp", 5, 5);
    EXPECT_EQ(store.custom_beacons(), (Beacons{{"Camp", 6, 5}}));
    EXPECT_EQ(store.favorites(), (Beacons{{"Well", 3, 4}, {"Camp", 6, 5}}));

    // Removing the favourite leaves the placed beacon.
    store.remove_favorite("Camp", 6, 5);
    EXPECT_EQ(store.custom_beacons(), (Beacons{{"Camp", 6, 5}}));
    EXPECT_EQ(store.favorites(), (Beacons{{"Well", 3, 4}}));

    // The copies are copies.
    auto copies = store.custom_beacons();
    copies[0].name = "Changed";
    EXPECT_EQ(store.custom_beacons()[0].name, "Camp");

    // What is in memory is what the file holds: a fresh store reads it back.
    BeaconStore again(file());
    // The fresh store reads the file at this first query, and no flush_all came before it, so the
    // expectation also needs the store to see saves still on their way through the writer's
    // thread.
    EXPECT_EQ(again.favorites(), (Beacons{{"Well", 3, 4}}));
    EXPECT_EQ(again.custom_beacons(), (Beacons{{"Camp", 6, 5}}));
}

TEST_F(BeaconStoreTest, RemovingAFavouriteSavesEvenWhenThereWasNone) {
    BeaconStore store(file());
    store.remove_favorite("Nothing", 1, 1);
    EXPECT_EQ(written(), "{\n \"favorites\": [],\n \"custom\": []\n}");
}

TEST_F(BeaconStoreTest, ReadingFilesWholePartlyOrNotAtAll) {
    struct Case {
        const char* what;
        std::string bytes;
        // The lists are expected separately because one can survive the other: favourites are
        // taken first and stand when custom has a bad value, while a bad value in favourites
        // leaves both lists empty.
        Beacons favorites;
        Beacons custom;
        bool damaged;  // not read whole: moved aside before the first save
    };
    const Beacon a{"A", 1, 2};
    const Beacon b{"B", 2, 3};
    const std::string A = R"({"name": "A", "x": 1, "y": 2})";
    const std::string B = R"({"name": "B", "x": 2, "y": 3})";
    // An entry that is not an object or lacks a member is dropped, and the file still counts as
    // whole. A position that cannot become a finite number damages the file and costs its entire
    // list: with B, a bad X and B again in custom, not even the first B stays. Text that is not
    // valid JSON, or that nests 200 deep, gives nothing at all. Accepted positions are converted
    // first, so "12.5" gives 12, " 7 " gives 7 and true gives 1.
    const std::vector<Case> cases = {
        {"both lists", "{\"favorites\": [" + A + "], \"custom\": [" + B + "]}", {a}, {b}, false},
        {"only custom", "{\"custom\": [" + B + "]}", {}, {b}, false},
        {"CR LF and CR line ends", "{\r\n\"favorites\": [\r" + A + "\r\n]}", {a}, {}, false},
        {"entries without all members, or not objects, are dropped",
         "{\"favorites\": [{\"name\": \"A\", \"x\": 1}, " + B + ", 5, \"text\", [1], null, "
         "{\"name\": \"C\", \"x\": \"12.5\", \"y\": \" 7 \", \"extra\": 1}]}",
         {b, {"C", 12, 7}}, {}, false},
        {"numbers that are not whole, and true", R"({"custom": [{"name": "D", "x": 2.5, "y": true}]})", {}, {{"D", 2, 1}}, false},
        {"a text list holds no entries", "{\"favorites\": \"text\", \"custom\": [" + B + "]}", {}, {b}, false},
        {"an object list holds no entries", "{\"favorites\": " + A + ", \"custom\": [" + B + "]}", {}, {b}, false},
        {"names of other kinds read as text",
         R"({"favorites": [{"name": 5, "x": 0, "y": 0}, {"name": true, "x": 0, "y": 0}, {"name": null, "x": 0, "y": 0},)"
         R"( {"name": 1.5, "x": 0, "y": 0}, {"name": [1, "a"], "x": 0, "y": 0}, {"name": {"k": 0.1}, "x": 0, "y": 0}]})",
         {{"5", 0, 0}, {"True", 0, 0}, {"None", 0, 0}, {"1.5", 0, 0}, {"[1, 'a']", 0, 0}, {"{'k': 0.1}", 0, 0}}, {}, false},
        {"bytes that are not UTF-8", "{\"favorites\": [{\"name\": \"Caf\xe9\", \"x\": 0, \"y\": 0}]}",
         {{"Caf\uFFFD", 0, 0}}, {}, false},
        {"a list at the top", "[" + A + "]", {}, {}, true},
        {"favorites is a number", "{\"favorites\": 5, \"custom\": [" + B + "]}", {}, {}, true},
        {"custom is null", "{\"favorites\": [" + A + "], \"custom\": null}", {a}, {}, true},
        {"custom is false", "{\"favorites\": [" + A + "], \"custom\": false}", {a}, {}, true},
        {"an x that is not a number", std::string("{\"favorites\": [") + R"({"name": "X", "x": "abc", "y": 1})" + "], \"custom\": [" + B + "]}",
         {}, {}, true},
        {"an x that is not finite", "{\"favorites\": [" + A + "], \"custom\": [" + R"({"name": "X", "x": "inf", "y": 1})" + "]}",
         {a}, {}, true},
        {"an x too large for a double", "{\"favorites\": [" + A + "], \"custom\": [" + B + R"(, {"name": "X", "x": 1e400, "y": 1}, )" + B + "]}",
         {a}, {}, true},
        {"a y too large for a double in the first list", "{\"favorites\": [" + A + R"(, {"name": "X", "x": 1, "y": -1e400}]})" + ", \"custom\": [" + B + "]}",
         {}, {}, true},
        {"a name too large for a double reads as text", R"({"favorites": [{"name": 1e400, "x": 3, "y": 4}]})", {{"inf", 3, 4}}, {}, false},
        {"nested far past any file of ours", "{\"favorites\": [" + A + "], \"custom\": " + std::string(200, '[') + std::string(200, ']') + "}",
         {}, {}, true},
        {"a y that is an object", std::string("{\"favorites\": [") + R"({"name": "X", "x": 1, "y": {}})" + "]}", {}, {}, true},
        {"not JSON", "{\"favorites\": [" + A, {}, {}, true},
        {"a byte-order mark", "\xEF\xBB\xBF{\"favorites\": [" + A + "]}", {}, {}, true},
        {"an empty file", "", {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tbtest::TempDir dir;
        const fs::path f = dir.write("beacons.json", c.bytes);
        BeaconStore store(f);
        // This first query makes the store read the file. It comes before the capture below, so
        // the output checked later belongs to the save and not to the read.
        EXPECT_EQ(store.favorites(), c.favorites);
        EXPECT_EQ(store.custom_beacons(), c.custom);

        testing::internal::CaptureStdout();
        store.add_custom("New", 0, 0);
        file_writer::flush_all();  // the writer's thread moves the file aside and says so
        const std::string out = testing::internal::GetCapturedStdout();
        const fs::path aside = dir.path() / "beacons.json.bad";
        EXPECT_EQ(fs::exists(aside), c.damaged);
        if (c.damaged) {
            EXPECT_EQ(tbtest::read_file(aside), c.bytes) << "the player's file is kept as it was";
            EXPECT_EQ(out.rfind("[beacons] " + f.string() + " could not be read (", 0), 0u) << out;
            EXPECT_NE(out.find("); moved it aside to " + aside.string() + "\n"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "");
        }
        // Either way the store as read, plus the change, is what the file now holds.
        Beacons expected_custom = c.custom;
        expected_custom.push_back({"New", 0, 0});
        BeaconStore again(f);
        EXPECT_EQ(again.favorites(), c.favorites);
        EXPECT_EQ(again.custom_beacons(), expected_custom);
    }
}

TEST_F(BeaconStoreTest, AFileMovedAsideNeverReplacesAnEarlierOne) {
    dir_.write("beacons.json.bad", "older");
    dir_.write("beacons.json", "{oops");
    BeaconStore store(file());
    testing::internal::CaptureStdout();
    store.add_favorite("A", 1, 1);
    store.add_favorite("B", 1, 1);  // only the first save moves anything
    file_writer::flush_all();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(tbtest::read_file(dir_.path() / "beacons.json.bad"), "older");
    EXPECT_EQ(tbtest::read_file(dir_.path() / "beacons.json.bad2"), "{oops");
    // Two saves but one line end: once the first save has moved the damaged file away, the second
    // has nothing left to move or report.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

TEST_F(BeaconStoreTest, TheFileIsReadOnceOnFirstUse) {
    dir_.write("beacons.json", R"({"favorites": [{"name": "A", "x": 1, "y": 2}]})");
    BeaconStore store(file());
    EXPECT_TRUE(store.is_favorite("A", 1, 2));
    dir_.write("beacons.json", R"({"favorites": [{"name": "Z", "x": 1, "y": 2}]})");
    EXPECT_TRUE(store.is_favorite("A", 1, 2));
    EXPECT_FALSE(store.is_favorite("Z", 1, 2));
}

TEST_F(BeaconStoreTest, AMissingFileIsAnEmptyStoreAndTheFirstChangeCreatesIt) {
    BeaconStore store(file());
    EXPECT_TRUE(store.favorites().empty());
    EXPECT_TRUE(store.custom_beacons().empty());
    EXPECT_FALSE(fs::exists(file()));
    store.add_custom("Camp", 1, 1);
    file_writer::flush_all();
    EXPECT_TRUE(fs::exists(file()));
}

// Runs `body` in a child process that cannot write into `folder` (made read-only; a child of root
// gives up root first, as root writes anywhere). Returns what the child printed.
std::string without_write_access(const fs::path& folder, const std::function<void()>& body) {
    // fork copies the stdio buffer as well: text still waiting in it would be flushed by the child
    // into the pipe and show up in the result.
    fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        // Done before root is given up, since the child may not own the folder afterwards. Mode
        // 0555 still allows reading and entering the folder, but no creating, renaming or removing
        // in it. The mode lives in the file system, so the parent has to undo it.
        chmod(folder.c_str(), 0555);
        // The group goes first: once the user id is no longer root, the process may not change its
        // group any more.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        body();
        fflush(stdout);
        // _exit skips destructors and exit handlers, so the child neither removes the parent's
        // folder nor runs on into other tests. It skips stdio flushing too, hence the fflush
        // above.
        _exit(0);
    }
    // read reports the end of the pipe only when every write end is closed, so with the parent's
    // copy open the loop below would never finish.
    close(fds[1]);
    std::string out;
    char buf[4096];
    // The pipe is drained before waitpid: a child that fills it blocks until someone reads, and
    // waiting for that child first would hang both.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    chmod(folder.c_str(), 0755);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "child ended badly: " + std::to_string(status);
    return out;
}

TEST_F(BeaconStoreTest, InAReadOnlyFolderEveryChangeHoldsForTheRunAndEachSaveSaysItFailed) {
    dir_.write("beacons.json", R"({"favorites": [{"name": "Kept", "x": 1, "y": 1}]})");
    const std::string out = without_write_access(dir_.path(), [&] {
        // Each save written before the next is made, so that none replaces another still waiting.
        BeaconStore store(file());
        store.add_favorite("A", 1, 1);
        file_writer::flush_all();
        store.add_custom("Camp", 2, 2);
        file_writer::flush_all();
        store.remove_favorite("Kept", 1, 1);
        file_writer::flush_all();
        // Kept is gone and A was added, which leaves one favourite. The child's store is not
        // visible to the parent, so its counts travel back as printed text.
        std::printf("favorites=%zu custom=%zu camp=%d\n", store.favorites().size(), store.custom_beacons().size(),
                    store.custom_beacons().empty() ? 0 : 1);
    });
    const std::string line = "[beacons] could not write " + file().string() + ": Permission denied\n";
    EXPECT_EQ(out, line + line + line + "favorites=1 custom=1 camp=1\n");
    EXPECT_EQ(written(), R"({"favorites": [{"name": "Kept", "x": 1, "y": 1}]})") << "the file is untouched";
}

TEST(ProgramBeaconStore, LivesInTheProgramFolder) {
    tbtest::TempDir dir;
    // The program path is shared by the whole test binary. The checks below are EXPECTs, which do
    // not leave the test, so the restoring lines at the end are reached even after one fails.
    const std::string saved_app_path = config::APP_PATH;
    config::init(dir.path().string());
    beacon_storage::detail::forget_program_store();
    beacon_storage::add_custom("Camp", 1.5, 2.5);
    EXPECT_EQ(beacon_storage::custom_beacons(), (Beacons{{"Camp", 2, 2}}));
    beacon_storage::add_favorite("Camp", 2, 2);
    EXPECT_TRUE(beacon_storage::is_favorite("Camp", 2, 2));
    beacon_storage::remove_favorite("Camp", 2, 2);
    EXPECT_FALSE(beacon_storage::is_favorite("Camp", 2, 2));
    beacon_storage::remove_custom("Camp", 2, 2);
    EXPECT_TRUE(beacon_storage::custom_beacons().empty());
    EXPECT_EQ(tbtest::read_saved(dir.path() / "beacons.json"), "{\n \"favorites\": [],\n \"custom\": []\n}");
    // Without this, the next use of the program store could go on with one tied to the temporary
    // folder, which is about to go.
    beacon_storage::detail::forget_program_store();
    config::init(saved_app_path);
}

}  // namespace
