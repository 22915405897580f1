// The list menus' one key handler: which of the menu's answers each key reaches, and with what row.
// The menus' own tests (beacons, slash commands, mutes) hear what those answers do.
#include "ui/list_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "systems/file_writer.h"
#include "systems/keyconfig.h"
#include "ui_fixture.h"

namespace {

using menu_draw::KeyPress;
using Calls = std::vector<std::string>;

// The handler gets a key press, the cursor, the row count and a set of callbacks, and answers by
// calling some of them. handle() fills every callback with one that writes down its name, so a
// test compares the whole list of calls, their order included. The Fire key comes from the loaded
// key bindings, which outlive a test, so the fixture loads them before and restores them after.
class ListMenuKeysTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        keyconfig::load();  // the default bindings: no key of the keyboard is Fire
    }
    void TearDown() override {
        // A bindings file still waiting to be written must land before the removal, or it would
        // reappear afterwards and be loaded as if it were the defaults.
        file_writer::flush_all();
        std::filesystem::remove(folder_.path() / "keyconfig.ini");
        keyconfig::load();  // the defaults again for the next test
        // Loading may queue a write of its own; it has to finish before the base class tears down.
        file_writer::flush_all();
        UiTest::TearDown();
    }

    // The answers the press reached, in order, each with its row or step where it has one.
    Calls handle(const KeyPress& press, int cursor, const std::vector<std::string>& rows) {
        Calls calls;
        // The count is passed apart from the labels, so that moving up and down can wrap without
        // asking for the labels.
        list_menu::handle_key(press, {.cursor = cursor,
                                      .count = static_cast<int>(rows.size()),
                                      .fire = [&] { calls.push_back("fire"); },
                                      .close = [&] { calls.push_back("close"); },
                                      .enter = [&] { calls.push_back("enter"); },
                                      .step = [&](int row) { calls.push_back("step " + std::to_string(row)); },
                                      .jump = [&](int row) { calls.push_back("jump " + std::to_string(row)); },
                                      .labels =
                                          [&] {
                                              // Records the request itself, so the tests can see
                                              // which keys ask for the labels at all.
                                              calls.push_back("labels");
                                              return rows;
                                          },
                                      .switch_view =
                                          [&](int step) { calls.push_back("view " + std::to_string(step)); }});
        return calls;
    }
};

TEST_F(ListMenuKeysTest, EachKeyReachesItsAnswerWithTheRowItMovesTo) {
    const std::vector<std::string> rows{"Alpha", "Bravo", "Beta", "Charlie"};
    struct Case {
        const char* what;
        KeyPress press;
        int cursor;
        // Held per case because some cases need a menu without rows.
        std::vector<std::string> rows;
        Calls expected;
    };
    // With four rows, Down from 3 gives 0 and Up from 0 gives 3; without rows Up gives 0, not -1.
    // A letter searches from the row after the cursor: "b" finds Bravo from row 0 and Beta from
    // row 1. "c" on Charlie finds no other row, so the labels are asked for but no jump follows.
    const Case cases[] = {
        {"Escape closes", {SDLK_ESCAPE, "\x1b", KMOD_NONE}, 1, rows, {"close"}},
        {"Enter", {SDLK_RETURN, "\r", KMOD_NONE}, 1, rows, {"enter"}},
        {"the keypad's Enter", {SDLK_KP_ENTER, "\r", KMOD_NONE}, 1, rows, {"enter"}},
        {"Down", {SDLK_DOWN, "", KMOD_NONE}, 1, rows, {"step 2"}},
        {"Up", {SDLK_UP, "", KMOD_NONE}, 1, rows, {"step 0"}},
        {"Down wraps past the last row", {SDLK_DOWN, "", KMOD_NONE}, 3, rows, {"step 0"}},
        {"Up wraps past the first row", {SDLK_UP, "", KMOD_NONE}, 0, rows, {"step 3"}},
        {"Up without rows steps to 0", {SDLK_UP, "", KMOD_NONE}, 0, {}, {"step 0"}},
        {"a letter jumps to the next row with it", {SDLK_b, "b", KMOD_NONE}, 0, rows, {"labels", "jump 1"}},
        {"and on from the cursor", {SDLK_b, "B", KMOD_LSHIFT}, 1, rows, {"labels", "jump 2"}},
        {"a letter only the cursor's row has", {SDLK_c, "c", KMOD_NONE}, 3, rows, {"labels"}},
        {"a letter no row has", {SDLK_z, "z", KMOD_NONE}, 0, rows, {"labels"}},
        {"a letter without rows asks nothing", {SDLK_b, "b", KMOD_NONE}, 0, {}, {}},
        {"a letter with Ctrl is no letter", {SDLK_b, "b", KMOD_LCTRL}, 0, rows, {}},
        {"Left", {SDLK_LEFT, "", KMOD_NONE}, 2, rows, {"view -1"}},
        {"Right", {SDLK_RIGHT, "", KMOD_NONE}, 2, rows, {"view 1"}},
        {"any other key", {SDLK_F5, "", KMOD_NONE}, 2, rows, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(handle(c.press, c.cursor, c.rows), c.expected) << c.what;
}

TEST_F(ListMenuKeysTest, TheKeyBoundToFireIsTakenBeforeWhatItWouldOtherwiseBe) {
    file_writer::flush_all();  // the bindings written at the start land first
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // load() reads it.
    std::ofstream(folder_.path() / "keyconfig.ini") << "Fire weapon: B\n";
    keyconfig::load();
    const std::vector<std::string> rows{"Alpha", "Bravo"};
    // Unbound, this press would give "labels" and "jump 1"; as the Fire key it gives "fire" and
    // nothing more.
    EXPECT_EQ(handle({SDLK_b, "b", KMOD_NONE}, 0, rows), Calls{"fire"});
    // Alpha is the cursor's own row and Bravo does not match, so no jump follows.
    EXPECT_EQ(handle({SDLK_a, "a", KMOD_NONE}, 0, rows), Calls{"labels"}) << "another letter is still a letter";
}

}  // namespace
