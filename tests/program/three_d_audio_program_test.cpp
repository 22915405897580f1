// 3-D audio settings kept to each copy of the game: two program folders side by side, each with an
// HRTF dataset of its own, run at once. Each copy starts OpenAL Soft only after the other has started
// (and written whatever it writes), and each hears its own dataset offered and chosen, with the
// system's datasets after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/virtual_display.h"

namespace {

namespace fs = std::filesystem;

// One copy of the game: its folder, its display, its speech record, and the run on a thread of its own.
struct Copy {
    explicit Copy(std::string dataset_name) : dataset(std::move(dataset_name)), display(folder.path()) {}
    ~Copy() {
        done = true;
        if (runner.joinable()) runner.join();
    }

    // The game's own dataset under this copy's name, and none other; the saved choice names it.
    bool prepare() {
        const fs::path hrtf = folder.path() / "hrtf";
        std::vector<fs::path> sets;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(hrtf, ec))
            if (e.path().extension() == ".mhr") sets.push_back(e.path());
        if (sets.empty()) return false;
        fs::copy_file(sets.front(), hrtf / (dataset + ".mhr"));
        for (const fs::path& s : sets) fs::remove(s);
        folder.write("progress.ini", "HRTF 3D audio: off\nHRTF profile: " + dataset + "\n");
        return true;
    }

    void start() {
        tbtest::RunOptions o = display.offline_window(said());
        o.unset = {"ALSOFT_CONF"};  // the program writes its own configuration
        o.close_once = [this] { return done.load(); };
        runner = std::thread([this, o] { result = tbtest::run(folder.program(), o); });
    }
    fs::path said() const { return folder.path() / "said.log"; }
    bool in_play() const {
        return tbtest::wait_until([this] { return !tbtest::read_file(said()).empty(); });
    }
    // The settings menu: "HRTF 3D audio" switched on (OpenAL Soft starts), then the profile row.
    bool hear_profile_row() {
        display.xdotool("search --sync --name '^Tarrowby 2$'");
        for (const char* key : {"Escape", "h", "h", "Right"}) display.xdotool(std::string("key ") + key);
        if (!tbtest::wait_until([this] { return tbtest::read_file(said()).find("HRTF 3D audio, on") != std::string::npos; }))
            return false;
        display.xdotool("key Down");
        return tbtest::wait_until([this] { return tbtest::read_file(said()).find("HRTF profile, ") != std::string::npos; });
    }
    // The first spoken profile row, from "HRTF profile, " to the end of its sentence.
    std::string profile_row() const {
        const std::string record = tbtest::read_file(said());
        const auto at = record.find("HRTF profile, ");
        if (at == std::string::npos) return "";
        return record.substr(at, record.find('.', at) - at);
    }

    std::string dataset;
    tbtest::ProgramFolder folder;
    tbtest::VirtualDisplay display;
    std::atomic<bool> done{false};
    std::thread runner;
    tbtest::RunResult result;
};

TEST(ThreeDAudioInTheProgram, TwoProgramFoldersSideBySideEachHearTheirOwnDatasets) {
    if (!tbtest::have_tool("Xvfb") || !tbtest::have_tool("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    Copy alpha("alpha"), beta("beta");
    for (Copy* c : {&alpha, &beta}) {
        ASSERT_FALSE(c->display.name().empty()) << "the virtual display did not start";
        if (!c->prepare()) GTEST_SKIP() << "the build put no HRTF dataset into the program folder";
    }
    // Both run before either starts OpenAL Soft: the second start comes after the first wrote its
    // configuration, and before the first reads it.
    alpha.start();
    ASSERT_TRUE(alpha.in_play()) << "alpha never spoke";
    beta.start();
    ASSERT_TRUE(beta.in_play()) << "beta never spoke";

    for (Copy* c : {&alpha, &beta}) {
        SCOPED_TRACE(c->dataset);
        ASSERT_TRUE(c->hear_profile_row()) << tbtest::read_file(c->said());
        const std::string row = c->profile_row();
        // "HRTF profile, alpha, 1 of 5": its own dataset first and chosen, the system's after it.
        EXPECT_TRUE(row.starts_with("HRTF profile, " + c->dataset + ", 1 of ")) << row;
        const std::string total = row.substr(row.rfind(' ') + 1);
        EXPECT_GT(std::atoi(total.c_str()), 1) << "the system's datasets stay offered: " << row;
        const std::string other = c == &alpha ? beta.dataset : alpha.dataset;
        EXPECT_EQ(tbtest::read_file(c->said()).find(other), std::string::npos) << "never the other copy's";
        // The configuration it handed to OpenAL Soft lies in its own folder and names its own datasets.
        const std::string conf = tbtest::read_file(c->folder.path() / "tarrowby2_alsoft.ini");
        EXPECT_NE(conf.find("hrtf-paths = " + (c->folder.path() / "hrtf").string() + ",\n"), std::string::npos)
            << conf;
    }
    for (Copy* c : {&alpha, &beta}) {
        c->done = true;
        c->runner.join();
        EXPECT_FALSE(c->result.timed_out) << c->dataset << "\n" << c->result.out << c->result.err;
        EXPECT_EQ(c->result.status, 0) << c->dataset << "\n" << c->result.err;
    }
}

}  // namespace
