// Map files: reading plain and gzip files, the number and text rules, partial maps after a parse error,
// refusals, and what a load writes into the game state.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "map_fixture.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/fifo.h"
#include "support/sanitizers.h"
#include "systems/map.h"

namespace {

namespace fs = std::filesystem;
using maptest::FixtureMap;
using maptest::joined;
using maptest::small_map;

// Tests of the file format look at the record loadmap returns; tests of applying a map go through
// load_and_apply_map and look at gs. A whole map prints nothing, a partial one comes with a
// warning, a refused one is no value and an error line, and a name that is not found is no value
// and silence.
class MapFileTest : public tbtest::StateTest {
protected:
    // Loads `bytes` as the map "m" of the temporary folder; `out` gets what the console printed.
    std::optional<map::MapData> load_bytes(const std::string& bytes, std::string& out, const std::string& name = "m") {
        dir_.write(name, bytes);
        testing::internal::CaptureStdout();
        auto r = map::loadmap(name, dir());
        out = testing::internal::GetCapturedStdout();
        return r;
    }
    std::string dir() const { return dir_.path().string(); }
    std::string path_of(const std::string& name) const { return (dir_.path() / name).string(); }

    tbtest::TempDir dir_;
};

TEST_F(MapFileTest, ReadsEveryFieldOfASmallMap) {
    FixtureMap f = small_map();
    f.types[0].desc = "Caf\xe9 floor";  // Latin-1
    f.zones[0] = "H\xe4ll ";
    f.trailing = {"one", "two"};
    std::string out;
    const auto m = load_bytes(joined(f.lines()), out);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(out, "");
    EXPECT_EQ(m->tiletypes_count, 3);
    ASSERT_EQ(m->tiletypes.size(), 3u);
    EXPECT_EQ(m->tiletypes.at(1).color, 0x00FF00);
    EXPECT_EQ(m->tiletypes.at(1).passability, 1);
    EXPECT_EQ(m->tiletypes.at(1).description, "Caf\u00e9 floor");
    EXPECT_EQ(m->tiletypes.at(1).sound, "Grass");
    EXPECT_EQ(m->tiletypes.at(3).passability, 3);
    EXPECT_EQ(m->mapstarta, 2);
    EXPECT_EQ(m->mapstartb, 3);
    EXPECT_EQ(m->mapstartd, 90);
    EXPECT_EQ(m->zoom, 10);
    EXPECT_EQ(m->mapwidth, 4);
    EXPECT_EQ(m->mapheight, 3);
    // The grids are indexed from 1, so width 4 needs columns 0 to 4, five in all, and height 3
    // needs four rows; index 0 is filler.
    ASSERT_EQ(m->tile.size(), 5u);
    ASSERT_EQ(m->tile[0].size(), 4u);
    EXPECT_EQ(m->tile[3][1], 2);
    EXPECT_EQ(m->tile[3][2], 3);
    EXPECT_EQ(m->tilezone1[3][2], 2);
    EXPECT_EQ(m->tilezone1[1][1], 1);
    // Entry 0 is an empty name that the file does not hold, so a cell's zone number indexes the
    // list directly. The blank at the end of the first name is kept, as zone names are not
    // trimmed.
    EXPECT_EQ(m->zones, (std::vector<std::string>{"", "H\u00e4ll ", "~crossing"}));
    ASSERT_EQ(m->markers.size(), 2u);
    EXPECT_EQ(m->markers[1].name, "Far");
    EXPECT_EQ(m->markers[1].x, 4);
    EXPECT_EQ(m->markers[1].y, 3);
    ASSERT_EQ(m->loot.size(), 1u);
    EXPECT_EQ(m->loot[0].name, "Clock");
    EXPECT_EQ(m->loot[0].amount, 5);
    EXPECT_EQ(m->loot[0].type, 3);
    EXPECT_EQ(m->loot[0].file, "clock");
    EXPECT_EQ(m->mapdata[0], "one");
    EXPECT_EQ(m->mapdata[1], "two");
    EXPECT_EQ(m->mapdata[2], "");
}

TEST_F(MapFileTest, CellsRunColumnAfterColumnWithFiveValuesEach) {
    // Width 3, height 2: (1,1), (1,2), (2,1), (2,2), (3,1), (3,2); each cell's values say where they stand.
    std::vector<std::string> l = {"0", "1", "1", "0", "0", "0", "10", "0", "0", "3", "2"};
    for (int x = 1; x <= 3; ++x)
        for (int y = 1; y <= 2; ++y)
            for (int k = 1; k <= 5; ++k) l.push_back(std::to_string(k * 100 + x * 10 + y));
    for (const char* s : {"0", "0", "0"}) l.push_back(s);
    std::string out;
    const auto m = load_bytes(joined(l), out);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(out, "");
    for (int x = 1; x <= 3; ++x) {
        for (int y = 1; y <= 2; ++y) {
            SCOPED_TRACE("cell " + std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(m->tile[x][y], 100 + x * 10 + y);
            EXPECT_EQ(m->tilezone1[x][y], 200 + x * 10 + y);
            EXPECT_EQ(m->tilezone2[x][y], 300 + x * 10 + y);
            EXPECT_EQ(m->floodwater[x][y], 400 + x * 10 + y);
            EXPECT_EQ(m->scenttrail[x][y], 500 + x * 10 + y);
        }
    }
    EXPECT_EQ(m->tile[0][0], 0);
}

TEST_F(MapFileTest, LineEndsAndGzipAllReadToTheSameRecord) {
    FixtureMap f = small_map();
    f.trailing = {"  kept as it stands  "};
    std::string out;
    const auto reference = load_bytes(joined(f.lines(), "\n"), out);
    ASSERT_TRUE(reference.has_value());
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string crlf = joined(f.lines(), "\r\n");
    std::string no_final_end = joined(f.lines(), "\n");
    no_final_end.pop_back();
    // A gzip file may consist of several members that unpack to one text. The split at byte 100
    // pays no regard to line ends, so the members have to be joined before the text is cut into
    // lines.
    const std::vector<Case> cases = {
        {"CR LF", crlf},
        {"CR", joined(f.lines(), "\r")},
        {"no line end after the last line", no_final_end},
        {"gzip, LF", maptest::gzip(joined(f.lines(), "\n"))},
        {"gzip, CR LF", maptest::gzip(crlf)},
        {"gzip in two members", maptest::gzip(crlf.substr(0, 100)) + maptest::gzip(crlf.substr(100))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto m = load_bytes(c.bytes, out);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(out, "");
        EXPECT_TRUE(*m == *reference);
        EXPECT_EQ(m->mapdata[0], "  kept as it stands  ");
    }
}

TEST_F(MapFileTest, NumberLinesAreTrimmedReadAsDecimalsAndTruncatedTowardZero) {
    struct Case {
        std::string line;
        int value;
    };
    // Values beyond int are clamped to its limits and do not stop the parse; 1e-999 is too small
    // for a double and reads as 0. The byte a0, a no-break space in Latin-1, is trimmed like a
    // blank. Its literal is split in two because the 7 would otherwise be taken as a further hex
    // digit.
    const std::vector<Case> cases = {
        {"7.9", 7},   {"-0.5", 0},     {"", 0},      {"  12\t", 12},  {"-3.9", -3}, {"1e2", 100},
        {"+4", 4},    {".5", 0},       {"5.", 5},    {"1E+1", 10},    {"2.5e-1", 0}, {"\xa0" "7\xa0", 7},
        {"0007", 7},  {"1e-999", 0},   {"99999999999", INT_MAX},      {"-99999999999", INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("start x line '" + c.line + "'");
        FixtureMap f = small_map();
        f.startx = c.line;
        std::string out;
        const auto m = load_bytes(joined(f.lines()), out);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(out, "");
        EXPECT_EQ(m->mapstarta, c.value);
        EXPECT_EQ(m->mapwidth, 4);
    }
}

TEST_F(MapFileTest, ANumberLineThatIsNotANumberStopsTheParseAndKeepsWhatWasRead) {
    // Some number parsers take inf, nan, 0x10 or 1_0; here they are refused. 1e999 is refused
    // because it overflows a double, while 99999999999, which a double holds, is clamped in the
    // test above.
    for (const std::string bad : {"abc", "1,5", "inf", "nan", "0x10", "1e999", "- 1", "1_0", "e5", ".", "12 3"}) {
        SCOPED_TRACE("start x line '" + bad + "'");
        FixtureMap f = small_map();
        f.startx = bad;
        std::string out;
        const auto m = load_bytes(joined(f.lines()), out);
        ASSERT_TRUE(m.has_value()) << "a partial map is still a map";
        EXPECT_EQ(out.rfind("Warning: Map parse error at " + path_of("m") + ": line 14: ", 0), 0u) << out;
        EXPECT_EQ(m->tiletypes.size(), 3u);
        // Fields from the bad line on keep their initial zero or empty values, although the later
        // lines of small_map are good: the parse does not pick up again.
        EXPECT_EQ(m->mapstarta, 0);
        EXPECT_EQ(m->mapwidth, 0);
        EXPECT_TRUE(m->tile.empty());
        EXPECT_TRUE(m->zones.empty());
    }
    // The exact line for one of them.
    FixtureMap f = small_map();
    f.startx = "abc";
    std::string out;
    load_bytes(joined(f.lines()), out);
    EXPECT_EQ(out, "Warning: Map parse error at " + path_of("m") + ": line 14: could not convert string to float: 'abc'\n");
}

TEST_F(MapFileTest, ABadCellKeepsTheCellsReadBeforeIt) {
    FixtureMap f = small_map();
    auto lines = f.lines();
    // Cells start at line 24; the third cell (1,3) starts at line 34: its tile line goes bad.
    lines[33] = "x";
    std::string out;
    const auto m = load_bytes(joined(lines), out);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(out, "Warning: Map parse error at " + path_of("m") + ": line 34: could not convert string to float: 'x'\n");
    EXPECT_EQ(m->mapwidth, 4);
    EXPECT_EQ(m->tile[1][1], 1);
    EXPECT_EQ(m->tilezone1[1][2], 1);
    // The grids are made in full once the size is known, so cells that were not reached exist and
    // read 0, down to the last one at (4, 3).
    EXPECT_EQ(m->tile[1][3], 0);
    EXPECT_EQ(m->tile[4][3], 0);
    EXPECT_TRUE(m->zones.empty());
}

// These two lines follow a stricter rule than the start x line: 2.5 and 1e2, which are accepted
// there, stop the parse here.
TEST_F(MapFileTest, TheStartaAndStartbLinesMustBeBlankOrWholeNumbers) {
    struct Case {
        std::string line;
        bool loads;
    };
    for (const Case& c : std::vector<Case>{{"", true}, {"   ", true}, {" 7 ", true}, {"+3", true}, {"-2", true},
                                           {"2.5", false}, {"1e2", false}, {"x", false}}) {
        SCOPED_TRACE("starta line '" + c.line + "'");
        FixtureMap f = small_map();
        f.starta = c.line;
        std::string out;
        const auto m = load_bytes(joined(f.lines()), out);
        ASSERT_TRUE(m.has_value());
        if (c.loads) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(m->mapwidth, 4);
        } else {
            // Start and facing stand; width and height were never read.
            EXPECT_NE(out.find("Map parse error"), std::string::npos);
            EXPECT_EQ(m->mapstarta, 2);
            EXPECT_EQ(m->mapstartd, 90);
            EXPECT_EQ(m->mapwidth, 0);
            EXPECT_EQ(m->mapheight, 0);
        }
    }
    FixtureMap f = small_map();
    f.startb = "2.5";
    std::string out;
    load_bytes(joined(f.lines()), out);
    EXPECT_EQ(out, "Warning: Map parse error at " + path_of("m") + ": line 21: invalid literal for int() with base 10: '2.5'\n");
}

// small_map's 100 lines: types 1-13, start 14-16, look and zoom 17-19, starta/b 20-21, size 22-23,
// cells 24-83, zone count 84, zone names 85-86, marker count 87, markers 88-93, loot count 94, loot 95-100.
TEST_F(MapFileTest, AFileCutShortInEachSection) {
    struct Case {
        const char* what;
        int keep;   // lines kept
        bool loads; // false: refused
        bool warns;
        // A record counts once its last line has been read: 7 lines are the type count, one type
        // of four lines and half of the next, which leaves one type. The zones include the empty
        // entry 0, so there is 1 right after the zone count and 3 once both names are read.
        std::size_t types, zones, markers, loot;
        int width;
    };
    // The two refusals come from the size check: 4 by 3 cells of five lines need 60 lines, and
    // keeping 23 or 50 lines leaves 0 or 27 after the size. Once the cells are complete, a later
    // cut gives a warning and a partial map.
    const std::vector<Case> cases = {
        {"a zero-byte file", 0, true, true, 0, 0, 0, 0, 0},
        {"inside the second tile type", 7, true, true, 1, 0, 0, 0, 0},
        {"after the start", 16, true, true, 3, 0, 0, 0, 0},
        {"after the size, before the cells", 23, false, false, 0, 0, 0, 0, 0},
        {"inside the cells", 50, false, false, 0, 0, 0, 0, 0},
        {"after the zone count", 84, true, true, 3, 1, 0, 0, 4},
        {"inside the zone names", 85, true, true, 3, 2, 0, 0, 4},
        {"inside the second marker", 91, true, true, 3, 3, 1, 0, 4},
        {"after the loot count", 94, true, true, 3, 3, 2, 0, 4},
        {"inside the loot record", 99, true, true, 3, 3, 2, 0, 4},
        {"right after the loot section", 100, true, false, 3, 3, 2, 1, 4},
    };
    const auto all = small_map().lines();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        const auto m = load_bytes(joined({all.begin(), all.begin() + c.keep}), out);
        ASSERT_EQ(m.has_value(), c.loads) << out;
        if (!c.loads) {
            EXPECT_EQ(out.rfind("Error loading map " + path_of("m") + ": map size 4x3 does not fit in the file", 0), 0u)
                << out;
            continue;
        }
        EXPECT_EQ(out.find("Warning: Map parse error at " + path_of("m") + ": ") == 0, c.warns) << out;
        EXPECT_EQ(m->tiletypes.size(), c.types);
        EXPECT_EQ(m->zones.size(), c.zones);
        EXPECT_EQ(m->markers.size(), c.markers);
        EXPECT_EQ(m->loot.size(), c.loot);
        EXPECT_EQ(m->mapwidth, c.width);
    }
}

TEST_F(MapFileTest, UpToTenTrailingLinesAreKept) {
    for (int n : {3, 10, 12}) {
        SCOPED_TRACE(std::to_string(n) + " trailing lines");
        FixtureMap f = small_map();
        for (int i = 1; i <= n; ++i) f.trailing.push_back("t" + std::to_string(i));
        std::string out;
        const auto m = load_bytes(joined(f.lines()), out);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(out, "");
        EXPECT_EQ(m->mapdata[0], "t1");
        // With 3 lines the last is t3 in slot 2 and slot 3 stays empty; with 12 the last slot
        // holds t10, and t11 and t12 are dropped.
        EXPECT_EQ(m->mapdata[n < 10 ? n - 1 : 9], n < 10 ? "t" + std::to_string(n) : "t10");
        if (n < 10) {
            EXPECT_EQ(m->mapdata[n], "");
        }
    }
}

TEST_F(MapFileTest, ASizeTheFileCannotHoldIsRefusedBeforeItsGridsAreMade) {
    struct Case {
        std::string w, h;
    };
    // The 100 lines less the 23 up to the size leave 77. A size of 6x3 needs 6 * 3 * 5 = 90 lines
    // and is refused, where 5x3 would need 75. Sizes with a zero side have no cells, yet are
    // refused too, because their columns or rows alone outnumber the lines. The product of 100000
    // and 100000 does not fit a 32-bit int.
    for (const Case& c : std::vector<Case>{{"100000", "100000"}, {"2000000000", "0"}, {"0", "2000000000"}, {"6", "3"}}) {
        SCOPED_TRACE(c.w + "x" + c.h);
        auto lines = small_map().lines();
        lines[21] = c.w;
        lines[22] = c.h;
        std::string out;
        const auto m = load_bytes(joined(lines), out);
        EXPECT_FALSE(m.has_value());
        EXPECT_EQ(out, "Error loading map " + path_of("m") + ": map size " + c.w + "x" + c.h +
                           " does not fit in the file (77 lines left)\n");
    }
}

TEST_F(MapFileTest, MissingMapsAndNamesThatAreNotPlainFileNamesAreAbsentWithoutAMessage) {
    dir_.write("sub/inner", joined(small_map().lines()));
    dir_.write("Mixed", joined(small_map().lines()));
    // "sub/inner" and the two paths to Mixed name files that do exist, so it is the form of the
    // name that keeps them from loading, not their absence. A map name has to be one plain file
    // name within the folder.
    for (const std::string& name : std::vector<std::string>{"nope", "sub/inner", "sub\\inner", "../" + dir_.path().filename().string() + "/Mixed",
                                   (dir_.path() / "Mixed").string(), "..", ".", ""}) {
        SCOPED_TRACE("'" + name + "'");
        testing::internal::CaptureStdout();
        const auto m = map::loadmap(name, dir());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(m.has_value());
    }
}

TEST_F(MapFileTest, AMapIsFoundWhateverTheLetterCaseOfItsFileName) {
    dir_.write("Mixed", joined(small_map().lines()));
    const auto m = map::loadmap("mixed", dir());
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->mapwidth, 4);
}

TEST_F(MapFileTest, TheMapsFolderIsTheDefault) {
    config::init(dir());
    // Called without a folder, loadmap looks in "maps" below the program folder, which the init
    // above has just set to the temporary one.
    dir_.write("maps/def", joined(small_map().lines()));
    const auto m = map::loadmap("def");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->mapwidth, 4);
}

TEST_F(MapFileTest, ADamagedGzipStreamOrAFolderIsAnErrorAndNoMap) {
    const std::string z = maptest::gzip(joined(small_map().lines()));
    std::string flipped = z;
    // XOR with a non-zero value is sure to change a byte. Damage in the middle of the stream is
    // found while unpacking or by the checksum at its end; unlike a plain file cut short, it gives
    // no partial map.
    flipped[flipped.size() / 2] ^= 0x55;
    flipped[flipped.size() / 2 + 1] ^= 0x55;
    struct Case {
        const char* what;
        std::string bytes;
    };
    for (const Case& c : std::vector<Case>{{"cut in half", z.substr(0, z.size() / 2)},
                                           {"damaged bytes", flipped},
                                           {"only the magic", "\x1f\x8b"},
                                           {"junk after the stream", z + "junk"}}) {
        SCOPED_TRACE(c.what);
        std::string out;
        EXPECT_FALSE(load_bytes(c.bytes, out).has_value());
        EXPECT_EQ(out.rfind("Error loading map " + path_of("m") + ": ", 0), 0u) << out;
    }
    // A folder does match the name, so this is an error with its line, not the silence that a name
    // without a match gets.
    fs::create_directory(dir_.path() / "folder");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(map::loadmap("folder", dir()).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Error loading map " + path_of("folder") + ": ", 0), 0u);
}

TEST_F(MapFileTest, LoadAndApplyWritesTheGameState) {
    dir_.write("small", joined(small_map().lines()));
    // The values set here differ from what a load leaves behind, so the resets below are seen to
    // happen: the floor goes from 2 to 0, the zone names become empty and the selection returns to
    // 0.
    gs->floor = 2;
    gs->myzone1 = "Old";
    gs->myzone2 = "Older";
    gs->selectedmark = 3;
    gs->markpause = 9;
    gs->floor_pieces[2].push_back(FloorPiece{});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(map::load_and_apply_map("small", dir()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(gs->mymap, "small");
    EXPECT_EQ(gs->mapwidth, 4);
    EXPECT_EQ(gs->mapheight, 3);
    EXPECT_EQ(gs->tile.size(), 5u);
    EXPECT_EQ(gs->tile[3][2], 3);
    EXPECT_EQ(gs->tiletype_lookup, (std::map<int, int>{{1, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(gs->tilesound, (std::map<int, std::string>{{1, "Grass"}, {2, ""}, {3, ""}}));
    EXPECT_EQ(gs->tilecolor, (std::map<int, int>{{1, 0x00FF00}, {2, 0x808080}, {3, 0}}));
    EXPECT_EQ(gs->mya, 2.0);
    EXPECT_EQ(gs->myb, 3.0);
    EXPECT_EQ(gs->mytheda, 90.0);
    EXPECT_EQ(gs->mytheda2, 90.0);
    EXPECT_EQ(gs->tilezone1[3][2], 2);
    EXPECT_EQ(gs->zones, (std::vector<std::string>{"", "Hall", "~crossing"}));
    EXPECT_EQ(gs->myzone1, "");
    EXPECT_EQ(gs->myzone2, "");
    ASSERT_EQ(gs->all_markers.size(), 2u);
    EXPECT_EQ(gs->all_markers[0].name, "Door");
    EXPECT_EQ(gs->selectedmark, 0);
    EXPECT_EQ(gs->markpause, 0);
    // The slots were filled for the start (2, 3): "Far" (4, 3) is nearer than "Door" (1, 1).
    EXPECT_EQ(gs->markers, 2);
    // Far is 2 away from the start and Door sqrt(1 + 4), about 2.24. File order would have put
    // Door first, so this shows the sorting. Slots count from 1.
    EXPECT_EQ(gs->mark[1], "Far");
    EXPECT_EQ(gs->mark[2], "Door");
    ASSERT_EQ(gs->loot.size(), 1u);
    EXPECT_EQ(gs->loot[0].name, "Clock");
    EXPECT_EQ(gs->loot[0].x, 2);
    EXPECT_EQ(gs->loot[0].amount, 5);
    EXPECT_EQ(gs->loot[0].type, 3);
    EXPECT_EQ(gs->loot[0].file, "clock");
    EXPECT_EQ(gs->loot[0].channel, 0);
    EXPECT_EQ(gs->floor, 0);
    EXPECT_TRUE(gs->floor_pieces.empty());
}

TEST_F(MapFileTest, AMapThatCannotBeLoadedChangesNothing) {
    dir_.write("small", joined(small_map().lines()));
    ASSERT_TRUE(map::load_and_apply_map("small", dir()));
    // A load that got as far as writing the state would put this back to 0, so the 2 serves as a
    // marker.
    gs->floor = 2;
    const GameState before = *gs;
    for (const std::string name : {"missing", "../small"}) {
        EXPECT_FALSE(map::load_and_apply_map(name, dir()));
    }
    // The lines before the size are good, so this refusal comes after part of the file has been
    // read; none of that part may have reached the state by then.
    dir_.write("huge", joined({"0", "0", "0", "0", "0", "0", "10", "0", "0", "100000", "100000"}));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(map::load_and_apply_map("huge", dir()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(gs->mymap, "small");
    EXPECT_EQ(gs->floor, 2);
    EXPECT_EQ(gs->tile, before.tile);
    EXPECT_EQ(gs->zones, before.zones);
}

// A map's memory follows its cell count whatever its shape: thin maps of millions of cells, and a
// map of millions of columns without cells, load and apply within a budget a square map of the same
// cells needs. Each runs in a child process whose address space is limited.
TEST_F(MapFileTest, MapsOfAnyShapeLoadWithinMemoryThatFollowsTheirCells) {
    struct Case {
        const char* what;
        int width, height;
        std::size_t blank_lines;  // after the map's records, so that a size without cells fits the file
    };
    const Case cases[] = {
        {.what = "2,000,000 by 1", .width = 2'000'000, .height = 1, .blank_lines = 0},
        {.what = "1 by 2,000,000", .width = 1, .height = 2'000'000, .blank_lines = 0},
        {.what = "1,000 by 2,000", .width = 1000, .height = 2000, .blank_lines = 0},
        {.what = "4,000,000 by 0", .width = 4'000'000, .height = 0, .blank_lines = 4'000'010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir_.write("thin", maptest::gzip(maptest::uniform_map(c.width, c.height) + std::string(c.blank_lines, '\n')));
        const std::string job = dir() + "\n" + std::to_string(c.width) + "\n" + std::to_string(c.height);
        // The text of a two-million-cell map is 20 MB and its five grids 40 MB.
        const int status = tbtest::run_with_memory_limit(160u << 20, [](const std::string& arg) {
            // The child gets one string, so folder, width and height travel in it line by line.
            // The first and the last line end mark the borders, which holds as long as the
            // folder's path contains no line end.
            const auto cut = arg.find('\n'), cut2 = arg.rfind('\n');
            std::freopen("/dev/null", "w", stdout);
            if (!map::load_and_apply_map("thin", arg.substr(0, cut))) std::_Exit(1);
            const bool right = gs->mapwidth == std::stoi(arg.substr(cut + 1, cut2 - cut - 1)) &&
                               gs->mapheight == std::stoi(arg.substr(cut2 + 1)) &&
                               gs->tile.cells() == static_cast<std::size_t>(gs->mapwidth) * gs->mapheight &&
                               (gs->tile.cells() == 0 || map::get_tile_at(gs->mapwidth, gs->mapheight) == 1);
            std::_Exit(right ? 0 : 2);
        }, job);
        EXPECT_EQ(status, 0) << "1: not loaded (out of memory), 2: loaded wrongly, above 128: the signal that ended it";
    }
}

// Running out of memory while a map is read or applied gives the error line and changes nothing.
TEST_F(MapFileTest, RunningOutOfMemoryIsAnErrorLoadingTheMap) {
    if (tbtest::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "an allocation that fails ends the process under AddressSanitizer";
    dir_.write("small", joined(small_map().lines()));
    dir_.write("big", maptest::gzip(maptest::uniform_map(4000, 4000)));  // 64 MB of grids after 160 MB of text
    // Both loads and the checks run in the child, because its game state is not shared with the
    // test; the exit code is what comes back. The limit is below the size of the unpacked text
    // alone.
    const int status = tbtest::run_with_memory_limit(96u << 20, [](const std::string& dir) {
        if (!map::load_and_apply_map("small", dir)) std::_Exit(3);
        testing::internal::CaptureStdout();
        const bool loaded = map::load_and_apply_map("big", dir);
        const std::string out = testing::internal::GetCapturedStdout();
        const bool said = out == "Error loading map " + (std::filesystem::path(dir) / "big").string() + ": out of memory\n";
        // The codes are tried in order: a load that succeeded is 1, then a wrong message is 2,
        // then a changed state is 4, and 0 remains. The exact comparison of the output also rules
        // out a warning before the error.
        std::_Exit(loaded ? 1 : !said ? 2 : gs->mymap != "small" || gs->mapwidth != 4 ? 4 : 0);
    }, dir());
    EXPECT_EQ(status, 0) << "1: loaded, 2: another message, 4: the game state changed, 3: the small map did not load";
}

TEST_F(MapFileTest, AZeroByteFileLoadsAsAnEmptyMapWithTheWarning) {
    dir_.write("empty", "");
    testing::internal::CaptureStdout();
    // An empty file is taken as a map cut short at its first line, not as an error, so it replaces
    // the state and becomes the current map.
    EXPECT_TRUE(map::load_and_apply_map("empty", dir()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: Map parse error at " + path_of("empty") + ": unexpected end of file at line 1 (tile type count)\n");
    EXPECT_EQ(gs->mymap, "empty");
    EXPECT_EQ(gs->mapwidth, 0);
    EXPECT_EQ(gs->mapheight, 0);
    EXPECT_TRUE(gs->tile.empty());
    EXPECT_EQ(map::floor_passability(0, 1, 1), map::PASS_VOID);
    EXPECT_EQ(gs->markers, 0);
}

}  // namespace

namespace {

// A map or a floor sidecar that is a FIFO is never opened as a file (opening one waits for a writer):
// the map gives its error line at once, the sidecar is as if absent.
TEST_F(MapFileTest, AFifoNamedAsAMapOrItsFloorsIsNotWaitedFor) {
    ASSERT_TRUE(tbtest::make_fifo(dir_.path() / "fifo"));
    std::string out;
    std::optional<map::MapData> loaded;
    // The load runs inside the helper so that a wait is reported as a failure; called directly, a
    // load that blocked on the FIFO would hang the test run.
    EXPECT_TRUE(tbtest::returns_without_waiting(
        [&] {
            testing::internal::CaptureStdout();
            auto r = map::loadmap("fifo", dir());
            out = testing::internal::GetCapturedStdout();
            return r;
        },
        dir_.path() / "fifo", &loaded))
        << "the map's load waited for a writer";
    EXPECT_FALSE(loaded);
    EXPECT_EQ(out, "Error loading map " + path_of("fifo") + ": not a regular file\n");

    dir_.write("small", joined(small_map().lines()));
    ASSERT_TRUE(tbtest::make_fifo(dir_.path() / "small.floors"));
    bool applied = false;
    EXPECT_TRUE(tbtest::returns_without_waiting(
        [&] {
            testing::internal::CaptureStdout();
            const bool ok = map::load_and_apply_map("small", dir());
            testing::internal::GetCapturedStdout();
            return ok;
        },
        dir_.path() / "small.floors", &applied))
        << "the sidecar's read waited for a writer";
    // The sidecar is optional: one that is not a regular file costs the floors but not the map.
    EXPECT_TRUE(applied);
    EXPECT_TRUE(gs->floor_pieces.empty());
}

}  // namespace
