// The 3-D audio back-end: its configuration, the shared-folder clean-up, and OpenAL Soft itself
// rendering through its wave-file writer (a test configuration named by ALSOFT_CONF).
//
// OpenAL Soft reads its configuration once per process, so every scenario that loads the library
// runs in a child process of its own and reports what it observed; the test asserts on that report
// and on the samples the library wrote.
#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <stdexcept>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "support/harness.h"
#include "systems/hrtf.h"
#include "systems/sound/sound_fixtures.h"
#include "systems/sound/sound_internal.h"
#include "utils/text.h"

namespace {

namespace fs = std::filesystem;
using Report = std::map<std::string, std::string>;

// ---- running a scenario in a child process ----

// Runs `body` in a forked child; the child's report (key=value lines) comes back through a pipe.
Report in_child(const std::function<Report()>& body) {
    // The child has its own copy of the test's memory, so nothing it sets in captured variables,
    // the environment or the fixture reaches the parent. The pipe is the only way back for values,
    // apart from files left in the shared temporary folder.
    int fds[2];
    // The key "error" is reserved for a scenario that could not be carried out. Callers check for
    // it before they look at the other entries.
    if (pipe(fds) != 0) return {{"error", "pipe"}};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The report is one key=value pair to a line, so a value must not hold a line break,
        // though it may hold an equals sign. When body() throws, it does so before the first pair
        // is added, and the report is then the single error line.
        std::string out;
        try {
            for (const auto& [k, v] : body()) out += k + "=" + v + "\n";
        } catch (const std::exception& e) {
            out += std::string("error=") + e.what() + "\n";
        }
        // write() may take only part of a long report, so the loop carries on from the first byte
        // not yet taken and gives up when nothing more is accepted.
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Leaving with _exit keeps the child from returning into the test runner and running the
        // remaining tests a second time. It also skips destructors and the flushing of stdio
        // buffers, so the parent alone cleans up the fixture, and a scenario that needs its
        // printed output must flush it itself.
        _exit(0);
    }
    // The parent has to give up its copy of the write end. While any copy is open, read() below
    // would never see the end of the data and the test would hang.
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    // The pipe is drained before waitpid. Waiting first could lock both processes, with the child
    // blocked on a full pipe and the parent blocked on the child.
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Report r;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Only the first equals sign separates, so "error=a=b" gives the key "error" and the value
        // "a=b". Lines without one are dropped.
        const auto eq = line.find('=');
        if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // The child's own path ends in _exit, so anything but a normal exit means a signal ended it.
    // This overwrites any error read from the pipe, since a partial report is not to be relied on.
    if (!WIFEXITED(status)) r["error"] = "the child died";
    return r;
}

// ---- sounds and the written file ----

// One second of deterministic white noise, mono, at 44100 Hz.
std::string noise_wav() {
    // The seed is fixed, so each run renders the same samples and the measured levels can be
    // compared between voices and runs.
    std::vector<std::int16_t> s(44100);
    std::uint32_t x = 12345;
    for (auto& v : s) {
        // A linear congruential step whose overflow is the intended wrap modulo 2^32, well defined
        // because x is unsigned. The sample is taken from the upper 16 bits because the low bits
        // of such a generator repeat after short periods.
        x = x * 1664525u + 1013904223u;
        // The upper half, 0 to 65535, is shifted to -32768 to 32767 and then divided by 3, which
        // leaves samples within -10922 to 10922 and headroom for the filter. The first step gives
        // x = 87628868, whose upper half is 1337, so the first sample is (1337 - 32768) / 3 =
        // -10477.
        v = static_cast<std::int16_t>(static_cast<int>(x >> 16) - 32768) / 3;
    }
    return soundtest::wav_bytes(44100, 1, s);
}

// Levels are in 16-bit sample units. All three fields stay zero when the file is missing its
// samples or holds only silence, so check frames before forming a ratio of the levels.
struct Levels {
    double left = 0.0, right = 0.0;
    std::size_t frames = 0;
};

// Per-channel RMS of the sounding part of a 16-bit stereo wave file (frames whose level is above a
// small floor), so the silence before the voice starts does not count.
Levels wav_levels(const fs::path& file) {
    const std::string bytes = tbtest::read_file(file);
    Levels l;
    // The samples begin 8 bytes past the "data" tag, after the tag itself and a 4-byte size. The
    // size is not consulted: the frame count comes from the bytes present, which also works while
    // the library is still writing the file.
    const auto data = bytes.find("data");
    if (bytes.size() < 44 || data == std::string::npos) return l;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + data + 8);
    // A frame is two 16-bit samples, 4 bytes, and an incomplete frame at the end is dropped by the
    // division. This matches the stereo int16 output that the test configurations ask for.
    const std::size_t frames = (bytes.size() - data - 8) / 4;
    double sl = 0, sr = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        // The bytes are little-endian: 0x34 0x12 becomes 0x1234. The cast to 16 bits restores the
        // sign, so 0xFF 0xFF becomes -1.
        const auto a = static_cast<std::int16_t>(p[4 * i] | (p[4 * i + 1] << 8));
        const auto b = static_cast<std::int16_t>(p[4 * i + 2] | (p[4 * i + 3] << 8));
        // The floor applies to both channels together: (3, -4) sums to 7 and is skipped, while (0,
        // 8) counts. A source far to one side therefore still counts frames in which its distant
        // ear is nearly silent, and both channels are averaged over the same frames.
        if (std::abs(a) + std::abs(b) < 8) continue;
        sl += double(a) * a;
        sr += double(b) * b;
        ++l.frames;
    }
    // With no sounding frame the levels stay zero instead of dividing by zero.
    if (l.frames) {
        l.left = std::sqrt(sl / l.frames);
        l.right = std::sqrt(sr / l.frames);
    }
    return l;
}

// Level ratio in decibels, positive when a is the louder. A doubled amplitude is 20 * log10(2),
// about 6.02, so a limit of 6.0 asks for roughly twice the level. Two silent channels give NaN,
// which fails every comparison made on it.
double db(double a, double b) { return 20.0 * std::log10(a / b); }

// ---- the fixture ----

// The game state and the registry (the real clock the sound engine's hand-over reads) of StateTest.
class HrtfTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // The program folder is remembered before config::init below replaces it, so that TearDown
        // can put it back for the tests that follow.
        saved_app_ = config::APP_PATH;
        // These variables steer where configuration and datasets are looked for, so a developer's
        // own settings must not leak in. An absent variable is stored as nullopt, not as an empty
        // string, because TearDown has to unset it again and not set it to "".
        for (const char* v : {"ALSOFT_CONF", "LOCALAPPDATA", "APPDATA", "TMPDIR"}) {
            const char* s = std::getenv(v);
            saved_env_[v] = s ? std::optional<std::string>(s) : std::nullopt;
            unsetenv(v);
        }
        app_ = dir_.path() / "game";
        fs::create_directories(app_);
        config::init(app_.string());
        // Drops any list of library names left by an earlier test, so a test gets the default
        // search unless it sets a list of its own.
        hrtf::detail::set_library_candidates(std::nullopt);
    }
    void TearDown() override {
        // Several tests change the library list, the program folder and the environment in this
        // very process, so all three are restored here, before the base fixture goes down. What a
        // child process changed needs no undoing.
        hrtf::detail::set_library_candidates(std::nullopt);
        config::init(saved_app_);
        for (const auto& [k, v] : saved_env_) {
            if (v)
                setenv(k.c_str(), v->c_str(), 1);
            else
                unsetenv(k.c_str());
        }
        StateTest::TearDown();
    }
    // A configuration that renders through the wave writer into `out`.
    fs::path wave_config(const fs::path& out, bool hrtf = true) {
        // The output format has to agree with wav_levels, which decodes 4-byte frames of two
        // 16-bit channels, and with VOICE_FRAMES, which counts at 44100 Hz. The folder of `out`
        // must exist for a start to succeed; two tests name a missing one on purpose to get a
        // failed start.
        const std::string text = "[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\n"
                                 "frequency = 44100\nhrtf = " + std::string(hrtf ? "true" : "false") +
                                 "\n[wave]\nfile = " + out.string() + "\n";
        return dir_.write("test-alsoft.conf", text);
    }
    // The decoding mixer the back-end reads sounds through (SDL's dummy driver).
    static bool open_mixer() {
        // The variable has to be set before SDL opens its audio subsystem, which is when the
        // driver is picked. TearDown does not restore it, so call this only inside a child
        // process, as the tests here do.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) == 0;
    }
    // Waits until the wave writer (it renders in real time) has written `frames` frames that sound;
    // fails with what it wrote when they do not come.
    static void await_sounding(const fs::path& file, std::size_t frames) {
        // Each poll reads and measures the whole file again, and only frames above the silence
        // floor count, so the lead-in before the voice starts cannot satisfy the wait. The failure
        // is thrown because a test assertion in a child would not reach the parent; in_child turns
        // the exception into the "error" entry.
        if (!tbtest::wait_until([&] { return wav_levels(file).frames >= frames; }, tbtest::WAIT_BOUND,
                                std::chrono::milliseconds(20))) {
            // The error_code form of file_size keeps a file that was never created from throwing
            // its own exception in place of this message.
            std::error_code ec;
            throw std::runtime_error("the wave writer wrote " + std::to_string(fs::file_size(file, ec)) + " bytes, " +
                                     std::to_string(wav_levels(file).frames) + " frames sounding, in " +
                                     std::to_string(tbtest::WAIT_BOUND.count()) + " s; " +
                                     std::to_string(frames) + " were awaited");
        }
    }
    // Half a second of a voice.
    static constexpr std::size_t VOICE_FRAMES = 44100 / 2;
    // Renders one voice of `sound` at `angle` into a wave file of its own; its levels.
    Levels render(const fs::path& sound, double angle, const std::string& name) {
        // The name must equal the one the caller put into its configuration. The library reads
        // that once per process, so every voice lands in this same file, and each is rendered
        // between its own init and shutdown and copied away before the next one starts.
        const fs::path out = dir_.path() / "out.wav";
        hrtf::init();
        // The noise lasts one second. Looping it means the voice cannot run out while the wait
        // below is collecting its half second.
        const auto source = hrtf::play(sound.string(), 0.5, angle, /*loop=*/true);
        // The empty result has zero frames, which the caller's check on the frame count reports as
        // a voice that was not written.
        if (!source) return {};
        await_sounding(out, VOICE_FRAMES);
        hrtf::shutdown();  // closes the file
        const fs::path keep = dir_.path() / name;
        fs::copy_file(out, keep, fs::copy_options::overwrite_existing);
        return wav_levels(keep);
    }

    // Every file of a test lives below this folder. The program folder app_ is its subfolder
    // "game", so dir_.write("game/...") puts a file into the program folder.
    tbtest::TempDir dir_;
    fs::path app_;

private:
    std::string saved_app_;
    std::map<std::string, std::optional<std::string>> saved_env_;
};

// ---- placement and status words ----

TEST_F(HrtfTest, AnglesArePlacedOnTheUnitCircleAroundTheListener) {
    struct Case {
        double angle;
        float x, z;  // right is +x, ahead is -z
    };
    // Angles run clockwise from straight ahead, which makes x the sine and z the negated cosine:
    // 45 degrees gives (0.7071, -0.7071). The pair -90 and 270 checks that angles a full turn
    // apart land on the same point.
    for (const Case c : {Case{0, 0, -1}, Case{90, 1, 0}, Case{180, 0, 1}, Case{-90, -1, 0}, Case{270, -1, 0},
                         Case{45, 0.70710678f, -0.70710678f}}) {
        const auto p = hrtf::detail::angle_to_pos(c.angle);
        // x and z get a tolerance because the sine of 180 degrees, computed from a rounded pi, is
        // not exactly zero. The height y is compared exactly, since sources stay level with the
        // listener.
        EXPECT_NEAR(p.x, c.x, 1e-6) << c.angle;
        EXPECT_EQ(p.y, 0.0f) << c.angle;
        EXPECT_NEAR(p.z, c.z, 1e-6) << c.angle;
    }
}

TEST_F(HrtfTest, TheDevicesHrtfStatusValuesHaveTheirWordsAndOnlyEnabledAndRequiredCountAsOn) {
    struct Case {
        int value;
        const char* word;
        bool on;
    };
    // Value 4 shares the word of value 1 and counts as on too. Values outside the known range, 6
    // and -1 here, come back as their own digits and count as off, so an unfamiliar status still
    // shows up readably.
    for (const Case c : {Case{0, "disabled", false}, Case{1, "enabled", true}, Case{2, "denied", false},
                         Case{3, "required", true}, Case{4, "enabled", true}, Case{5, "unsupported format", false},
                         Case{6, "6", false}, Case{-1, "-1", false}}) {
        EXPECT_EQ(hrtf::detail::status_name(c.value), c.word) << c.value;
        EXPECT_EQ(hrtf::detail::status_is_on(c.value), c.on) << c.value;
    }
}

// This runs in the test process itself and depends on no other test having started the back-end
// there, which is one more reason for scenarios that call init to stay in a child.
TEST_F(HrtfTest, BeforeAStartNothingIsUpAndEveryCallIsHarmless) {
    EXPECT_FALSE(hrtf::ready());
    EXPECT_EQ(hrtf::hrtf_status(), "not initialized");
    EXPECT_FALSE(hrtf::select_profile(0));
    EXPECT_EQ(hrtf::current_profile(), "");
    EXPECT_FALSE(hrtf::play("x.wav", 1.0, 0.0));
    hrtf::update(1, 0.5, 10.0);
    EXPECT_FALSE(hrtf::is_playing(1));
    hrtf::stop(1);
    hrtf::stop_all();
    hrtf::shutdown();
    // A shutdown without a start must leave the status as it was and not turn it into some stopped
    // state.
    EXPECT_EQ(hrtf::hrtf_status(), "not initialized");
}

// ---- the configuration ----

TEST_F(HrtfTest, TheConfigurationIsWrittenForTheGamesDatasetsOrLeftAlone) {
    // The library here is a text file that is never loaded. It only marks the folder in which a
    // shipped alsoft.ini is looked for.
    const fs::path lib_dir = dir_.path() / "libdir";
    const fs::path fake_lib = dir_.write("libdir/libopenal.so.1", "not a library");
    const fs::path local = dir_.path() / "local";
    const fs::path written = app_ / hrtf::CONFIG_NAME;
    fs::create_directories(local);
    struct Case {
        const char* what;
        std::optional<std::string> preset;  // ALSOFT_CONF before
        bool datasets;
        std::optional<std::string> shipped;  // "alsoft.ini" beside the library
        bool per_user_folder;                // LOCALAPPDATA set: changes nothing here
        bool writable;                       // the program folder takes the file
        std::string expect_conf;             // "" unset; "shipped", "written", or the preset
        std::string expect_text;             // the written file's text
    };
    // The game's datasets first; the closing comma keeps OpenAL Soft's own places after them.
    const std::string paths = "hrtf-paths = " + (app_ / "hrtf").string() + ",\n";
    // The rows fix an order of precedence. A preset ALSOFT_CONF wins over everything; with
    // datasets, a file is written from the shipped text, or from a default text when none is
    // shipped; if that cannot be written or there are no datasets, the shipped file is named
    // directly; with neither, the variable stays unset. The row ending in "period_size = 512" has
    // no final line break, and without the inserted one the two settings would run together on one
    // line.
    const std::vector<Case> cases = {
        {"already set: left alone", "/some/where.ini", true, "x", true, true, "/some/where.ini", ""},
        {"no datasets, no shipped file: unset", std::nullopt, false, std::nullopt, false, true, "", ""},
        {"no datasets: the shipped file", std::nullopt, false, "[general]\n", false, true, "shipped", ""},
        {"datasets: the default text", std::nullopt, true, std::nullopt, false, true, "written",
         "[general]\nchannels = stereo\nhrtf = true\n" + paths},
        {"datasets: the shipped text gets a line break", std::nullopt, true, "[general]\nperiod_size = 512", false,
         true, "written", "[general]\nperiod_size = 512\n" + paths},
        {"a per-user folder: still the program folder's own file", std::nullopt, true, std::nullopt, true, true,
         "written", "[general]\nchannels = stereo\nhrtf = true\n" + paths},
        {"nowhere to write: the shipped file", std::nullopt, true, "[general]\n", false, false, "shipped", ""},
    };
    for (const Case& c : cases) {
        // Each row starts from nothing. The target is removed with remove_all because the row that
        // blocks writing puts a folder under that name.
        fs::remove_all(app_ / "hrtf");
        fs::remove_all(written);
        fs::remove(lib_dir / "alsoft.ini");
        unsetenv("ALSOFT_CONF");
        if (c.preset) setenv("ALSOFT_CONF", c.preset->c_str(), 1);
        if (c.datasets) fs::create_directories(app_ / "hrtf");
        if (c.shipped) dir_.write("libdir/alsoft.ini", *c.shipped);
        if (c.per_user_folder) {
            setenv("LOCALAPPDATA", local.c_str(), 1);
        } else {
            unsetenv("LOCALAPPDATA");
        }
        // A folder in the way of the file: the write fails.
        if (!c.writable) fs::create_directories(written);
        hrtf::detail::set_library_candidates(std::vector<std::string>{fake_lib.string(), "libopenal.so.1"});

        hrtf::configure_alsoft();

        const char* conf = std::getenv("ALSOFT_CONF");
        std::string want = c.expect_conf;
        // The words "shipped" and "written" stand for paths known only at run time; any other
        // value is compared as it is.
        if (want == "shipped") want = (lib_dir / "alsoft.ini").string();
        if (want == "written") want = written.string();
        EXPECT_EQ(conf ? std::string(conf) : std::string(), want) << c.what;
        if (!c.expect_text.empty()) {
            EXPECT_EQ(tbtest::read_file(want), c.expect_text) << c.what;
        }
        // This row does have a dataset folder, so the preset variable alone must be what prevents
        // the file from being written.
        if (c.preset) {
            EXPECT_FALSE(fs::exists(written)) << c.what << ": nothing written";
        }
        // Checked for every row, including those that set LOCALAPPDATA to this folder, so a file
        // written there by any route fails the test.
        EXPECT_TRUE(fs::is_empty(local)) << c.what << ": nothing in the per-user folder";
    }
}

TEST_F(HrtfTest, TheDatasetFolderIsNamedAsOpenAlSoftReadsIt) {
    const struct Case {
        const char* folder;
        const char* value;
    } cases[] = {
        {"/opt/game/hrtf", "/opt/game/hrtf,"},
        // "$NAME" would be read as an environment variable.
        {"/home/a$b/game/hrtf", "/home/a$$b/game/hrtf,"},
        {"/$HOME/$$", "/$$HOME/$$$$,"},
    };
    // Each dollar sign is doubled on its own, so the two in "/$HOME/$$" that stand together become
    // four. The closing comma is part of the value.
    for (const Case& c : cases) EXPECT_EQ(hrtf::detail::hrtf_paths_value(c.folder), c.value) << c.folder;
}

TEST_F(HrtfTest, ALinkPlantedAtTheFileOrItsTemporaryNameIsReplacedNeverWrittenThrough) {
    fs::create_directories(app_ / "hrtf");
    const fs::path file = app_ / hrtf::CONFIG_NAME;
    const fs::path victim = dir_.write("victim.txt", "keep me");
    const fs::path other_victim = dir_.write("other-victim.txt", "keep me too");
    fs::create_symlink(victim, file);
    // The temporary name is predictable: the target's name, the process id and ".tmp". The link is
    // planted under this process's id, so configure_alsoft has to be called here and not in a
    // child, whose id would differ.
    fs::create_symlink(other_victim, file.string() + "." + std::to_string(::getpid()) + ".tmp");
    hrtf::configure_alsoft();
    // Opening either name for writing would follow its link and overwrite the victim. Unchanged
    // victims together with a regular file at the target show that the links themselves were
    // replaced.
    EXPECT_EQ(tbtest::read_file(victim), "keep me");
    EXPECT_EQ(tbtest::read_file(other_victim), "keep me too");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_NE(tbtest::read_file(file).find("hrtf-paths = "), std::string::npos);
    EXPECT_STREQ(std::getenv("ALSOFT_CONF"), file.c_str());
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(app_)) left.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before the comparison. The expected
    // list is in that order too, with "hrtf" ahead of the configuration's name.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"hrtf", hrtf::CONFIG_NAME})) << "no temporary file is left";
}

TEST_F(HrtfTest, AnUnchangedConfigurationIsNotWrittenAgainUnlessSomeoneElseCouldHaveChangedIt) {
    const fs::path file = app_ / hrtf::CONFIG_NAME;
    fs::create_directories(app_ / "hrtf");
    hrtf::configure_alsoft();
    const std::string text = tbtest::read_file(file);
    ASSERT_NE(text.find("hrtf-paths = "), std::string::npos);
    // The text is the same after each call, so the file's identity tells a rewrite from an
    // untouched file: a replacement arrives as a new inode. lstat looks at a link itself and not
    // at its target, and 0 stands for no file at all.
    const auto inode = [&file] {
        struct stat st {};
        return lstat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    // Same text at another path. A check that compared contents alone would take a link to this
    // file for an unchanged configuration.
    const fs::path twin = dir_.write("twin.ini", text);
    struct Case {
        const char* what;
        std::function<void()> before;
        bool rewritten;
    };
    const std::vector<Case> cases = {
        {"unchanged", [] {}, false},
        {"changed", [&] { dir_.write(fs::relative(file, dir_.path()), "[general]\n"); }, true},
        {"writable by others", [&] { fs::permissions(file, fs::perms::others_write, fs::perm_options::add); }, true},
        {"a link to the same text",
         [&] {
             fs::remove(file);
             fs::create_symlink(twin, file);
         },
         true},
    };
    // The rows share one file and run in order. Every row ends with the regular file and the
    // original text in place, and the next row starts from that.
    for (const Case& c : cases) {
        // The previous call left the variable set, and a set variable makes configure_alsoft leave
        // everything alone, so without this the later rows would test nothing.
        unsetenv("ALSOFT_CONF");
        c.before();
        // The inode is taken after the preparation, because preparing may itself replace the file,
        // as the link row does. Only a change made by the call below should count.
        const ino_t was = inode();
        hrtf::configure_alsoft();
        EXPECT_EQ(inode() != was, c.rewritten) << c.what;
        EXPECT_FALSE(fs::is_symlink(file)) << c.what;
        EXPECT_EQ(tbtest::read_file(file), text) << c.what;
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::others_write, fs::perms::none) << c.what;
        EXPECT_STREQ(std::getenv("ALSOFT_CONF"), file.c_str()) << c.what;
    }
    EXPECT_EQ(tbtest::read_file(twin), text);
}

// ---- the shared dataset folder ----

TEST_F(HrtfTest, TheSharedFolderLosesOnlyByteIdenticalCopiesOfTheGamesDatasets) {
    const fs::path appdata = dir_.path() / "appdata";
    // This is the program folder's own dataset folder, the reference the shared copies are
    // compared with. "Other.MHR" shows that the extension is matched in any letter case, and
    // notes.txt that equal bytes alone are not enough for removal.
    dir_.write("game/hrtf/default-44100.mhr", "dataset A");
    dir_.write("game/hrtf/Other.MHR", "dataset B");
    dir_.write("game/hrtf/notes.txt", "notes");
    struct Case {
        const char* what;
        std::map<std::string, std::string> shared;  // files in APPDATA/openal/hrtf
        std::vector<std::string> left;               // what remains
        bool hrtf_folder_left, openal_folder_left;
        bool appdata_set;
    };
    // A shared file goes only if it is a dataset and has the same name and bytes as one of the
    // game's: "dataset A!" differs by one byte and stays. The two folders go only once they are
    // empty, so one remaining file keeps both.
    const std::vector<Case> cases = {
        {"identical copies: removed with both folders",
         {{"default-44100.mhr", "dataset A"}, {"Other.MHR", "dataset B"}}, {}, false, false, true},
        {"a changed copy and the player's own dataset stay",
         {{"default-44100.mhr", "dataset A!"}, {"Mine.mhr", "mine"}, {"Other.MHR", "dataset B"}},
         {"Mine.mhr", "default-44100.mhr"}, true, true, true},
        {"a file that is not a dataset stays even when equal", {{"notes.txt", "notes"}}, {"notes.txt"}, true, true,
         true},
        {"without APPDATA nothing happens", {{"default-44100.mhr", "dataset A"}}, {"default-44100.mhr"}, true, true,
         false},
    };
    for (const Case& c : cases) {
        fs::remove_all(appdata);
        for (const auto& [name, bytes] : c.shared) dir_.write(fs::path("appdata/openal/hrtf") / name, bytes);
        // With the variable unset the shared files still exist on disk, so the last row proves
        // that the folder is found through APPDATA and not by some other path.
        if (c.appdata_set)
            setenv("APPDATA", appdata.c_str(), 1);
        else
            unsetenv("APPDATA");
        hrtf::detail::cleanup_global_datasets();
        std::vector<std::string> left;
        // In the first row the folder is gone by now. The error_code form then yields an empty
        // listing where the plain one would throw.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(appdata / "openal" / "hrtf", ec))
            left.push_back(e.path().filename().string());
        // Sorting is by byte value, so capitals come first: "Mine.mhr" precedes
        // "default-44100.mhr" in the expected list.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left) << c.what;
        EXPECT_EQ(fs::exists(appdata / "openal" / "hrtf"), c.hrtf_folder_left) << c.what;
        EXPECT_EQ(fs::exists(appdata / "openal"), c.openal_folder_left) << c.what;
    }
    EXPECT_TRUE(fs::exists(app_ / "hrtf" / "default-44100.mhr")) << "the game's own datasets stay";
}

// ---- OpenAL Soft ----

TEST_F(HrtfTest, WithoutTheLibraryTheEngineStaysOnItsStereoPannerAndSaysSo) {
    const Report r = in_child([&] {
        // The only candidate is a path that does not exist, so loading fails even on a machine
        // with the library installed. The expected status names libopenal.so.1 all the same, not
        // the path that was tried.
        hrtf::detail::set_library_candidates(std::vector<std::string>{(dir_.path() / "nowhere.so.1").string()});
        Report out;
        out["status"] = hrtf::init();
        out["ready"] = hrtf::ready() ? "1" : "0";
        // The sound engine asked to place a sound in 3-D plays it on its mixer.
        if (!open_mixer()) return Report{{"error", "mixer"}};
        const fs::path pack = dir_.write("game/sounds/Noise.wav", noise_wav());
        // The manager is a local object whose address is handed to the sound module. That is sound
        // only because the child ends soon after the scenario returns.
        sound::SoundManagerImpl manager((app_ / "sounds").string());
        sound::detail::reset_sound_module(&manager);
        state_.hrtf_enabled = true;
        const auto id = sound::play_at({.file = pack.string(),
                                        .at = sound::Point{50, 60},
                                        .listener = sound::Listener{50, 50, 0},
                                        .volume = 0.5,
                                        .pan = 0.0});
        out["played"] = id ? "1" : "0";
        // The flag al on the channel tells a voice of the 3-D back-end from one on the mixer. Both
        // results matter: the request must still produce a sound, and it must be the mixer that
        // plays it.
        out["on_mixer"] = id && !manager.channels().at(id).al ? "1" : "0";
        return out;
    });
    // The message after the shift operator is evaluated only when the check fails. That matters
    // because at("error") would throw on the normal path, where the key is absent.
    EXPECT_FALSE(r.contains("error")) << r.at("error");
    EXPECT_EQ(r.at("status"), "HRTF unavailable: libopenal.so.1 not found");
    EXPECT_EQ(r.at("ready"), "0");
    EXPECT_EQ(r.at("played"), "1");
    EXPECT_EQ(r.at("on_mixer"), "1");
}

TEST_F(HrtfTest, WithoutAnAudioDeviceTheStartFailsAndSaysSo) {
    const Report r = in_child([&] {
        // The folder does not exist, so the wave writer cannot create its file. The library itself
        // loads, which separates this failure from that of a missing library.
        setenv("ALSOFT_CONF", wave_config(dir_.path() / "no" / "such" / "folder" / "out.wav").c_str(), 1);
        Report out;
        out["status"] = hrtf::init();
        out["ready"] = hrtf::ready() ? "1" : "0";
        out["again"] = hrtf::init();
        // The sound engine, asked to place a sound in 3-D, plays it on its mixer.
        if (!open_mixer()) return Report{{"error", "mixer"}};
        const fs::path pack = dir_.write("game/sounds/Noise.wav", noise_wav());
        sound::SoundManagerImpl manager((app_ / "sounds").string());
        sound::detail::reset_sound_module(&manager);
        state_.hrtf_enabled = true;
        const auto id = sound::play_at({.file = pack.string(),
                                        .at = sound::Point{50, 60},
                                        .listener = sound::Listener{50, 50, 0},
                                        .volume = 0.5,
                                        .pan = 0.0});
        out["on_mixer"] = id && !manager.channels().at(id).al ? "1" : "0";
        return out;
    });
    EXPECT_FALSE(r.contains("error")) << r.at("error");
    EXPECT_EQ(r.at("status"), "HRTF unavailable: no audio device");
    EXPECT_EQ(r.at("ready"), "0");
    EXPECT_EQ(r.at("again"), "HRTF unavailable: no audio device") << "a failed start is tried afresh";
    EXPECT_EQ(r.at("on_mixer"), "1");
}

// 3-D audio that cannot be had is said once, whatever the sound engine's retries find; the console
// says why each time the reason changes.
TEST_F(HrtfTest, AnUnavailableEngineIsSaidOnceAndItsReasonPrintedWhenItChanges) {
    // Player messages are expected on standard output and console reasons on standard error, so
    // each stream is captured in a file of its own.
    const fs::path out_file = dir_.path() / "stdout.txt", err_file = dir_.path() / "stderr.txt";
    const Report r = in_child([&] {
        // The child inherits whatever the parent had buffered but not yet printed. Flushing first
        // sends that to the old outputs, so it cannot end up in the captured files.
        std::fflush(nullptr);
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        setenv("ALSOFT_CONF", wave_config(dir_.path() / "no" / "such" / "folder" / "out.wav").c_str(), 1);
        hrtf::detail::set_library_candidates(std::vector<std::string>{(dir_.path() / "nowhere.so.1").string()});
        // Four failed starts with two reasons: the library is missing for the first two, and after
        // the default search is restored the device is missing for the other two. That must give
        // one message to the player and two lines on the console, one for each reason.
        hrtf::init();
        hrtf::init();
        hrtf::detail::set_library_candidates(std::nullopt);
        hrtf::init();
        hrtf::init();
        // The files are read back just below and the child leaves without flushing, so buffered
        // lines have to be pushed out now.
        std::fflush(nullptr);
        Report rep;
        // Lines are joined with a bar because a line break would split the value in the report.
        // The prefix filter drops other output, such as the library's own messages.
        for (const auto& [key, file] : {std::pair{"said", out_file}, {"printed", err_file}})
            for (const std::string& line : tbtest::lines_of(tbtest::read_file(file)))
                if (line.starts_with("[SAY] ") || line.starts_with("[HRTF] ")) rep[key] += line + "|";
        return rep;
    });
    EXPECT_FALSE(r.contains("error")) << r.at("error");
    EXPECT_EQ(r.at("said"), "[SAY] 3D audio is unavailable, so sounds use classic stereo panning.|");
    EXPECT_EQ(r.at("printed"),
              "[HRTF] HRTF unavailable: libopenal.so.1 not found; positional sounds use stereo panning|"
              "[HRTF] HRTF unavailable: no audio device; positional sounds use stereo panning|");
}

TEST_F(HrtfTest, BinauralRenderingPutsARightSourceInTheRightEarAndTellsBehindFromAhead) {
    const fs::path sound = dir_.write("game/sounds/Noise.wav", noise_wav());
    const Report r = in_child([&] {
        setenv("ALSOFT_CONF", wave_config(dir_.path() / "out.wav").c_str(), 1);
        if (!open_mixer()) return Report{{"error", "mixer"}};
        Report out;
        // This first start only reads the status, the filter flag and the profiles. It is shut
        // down again because render() starts and stops the back-end for every angle.
        out["status"] = hrtf::init();
        out["filter"] = hrtf::hrtf_filter_on() ? "1" : "0";
        out["profiles"] = std::to_string(hrtf::profiles().size());
        out["current"] = hrtf::current_profile();
        hrtf::shutdown();
        for (const auto& [name, angle] : {std::pair{"right", 90.0}, {"left", -90.0}, {"ahead", 0.0}, {"behind", 180.0}}) {
            const Levels l = render(sound, angle, std::string(name) + ".wav");
            out[std::string(name) + ".left"] = std::to_string(l.left);
            out[std::string(name) + ".right"] = std::to_string(l.right);
            out[std::string(name) + ".frames"] = std::to_string(l.frames);
        }
        return out;
    });
    ASSERT_FALSE(r.contains("error")) << r.at("error");
    EXPECT_EQ(r.at("status"), "HRTF enabled");
    EXPECT_EQ(r.at("filter"), "1");
    EXPECT_NE(r.at("profiles"), "0");
    EXPECT_NE(r.at("current"), "");
    auto level = [&](const std::string& k) { return std::stod(r.at(k)); };
    for (const char* n : {"right", "left", "ahead", "behind"})
        std::printf("[levels] %s: left %s right %s\n", n, r.at(std::string(n) + ".left").c_str(),
                    r.at(std::string(n) + ".right").c_str());
    // Half a second, 22050 frames, was awaited, so 10000 is a generous lower bound. It has to be
    // an assertion that stops the test: the ratios below mean nothing for a voice that was not
    // rendered.
    for (const char* n : {"right", "left", "ahead", "behind"})
        ASSERT_GT(std::stoul(r.at(std::string(n) + ".frames")), 10000u) << n << ": the voice was written";
    EXPECT_GT(db(level("right.right"), level("right.left")), 6.0) << "a source at 90 degrees right";
    EXPECT_GT(db(level("left.left"), level("left.right")), 6.0) << "a source at 90 degrees left";
    // Ahead and behind are both centred, but the filter colours them differently.
    EXPECT_NEAR(db(level("ahead.left"), level("ahead.right")), 0.0, 1.0);
    EXPECT_NEAR(db(level("behind.left"), level("behind.right")), 0.0, 1.0);
    // Which of the two is louder depends on the dataset, so only the size of the difference is
    // checked. Plain panning would give the same level for both and fail here.
    EXPECT_GT(std::fabs(db(level("behind.left"), level("ahead.left"))), 2.0)
        << "ahead " << level("ahead.left") << ", behind " << level("behind.left");
}

TEST_F(HrtfTest, ThePoolOf48TakesOverTheQuietestVoiceUnlessAskedNotToAndReapsFinishedOnes) {
    const fs::path loop = dir_.write("game/sounds/Noise.wav", noise_wav());
    // 441 samples at 44100 Hz last 10 ms, short enough to end by itself while the test waits.
    const fs::path blip = dir_.write("game/sounds/Blip.wav", soundtest::wav_bytes(44100, 1, std::vector<std::int16_t>(441, 3000)));
    const Report r = in_child([&] {
        setenv("ALSOFT_CONF", wave_config(dir_.path() / "out.wav").c_str(), 1);
        if (!open_mixer()) return Report{{"error", "mixer"}};
        Report out;
        const std::string status = hrtf::init();
        // Starting an engine that is already up must return the same status and leave the pool
        // whole: all 48 sources are counted as free just after.
        out["second_init_same"] = hrtf::init() == status ? "1" : "0";
        out["free"] = std::to_string(hrtf::detail::free_sources());
        // 48 looping voices with gains 0.9, 0.8 (twice), then 0.95 ...; gain 1.5 is recorded unclamped.
        std::vector<int> ids;
        for (int i = 0; i < hrtf::SOURCE_POOL; ++i) {
            // By index, voice 0 gets gain 1.5, voices 3 and 7 get 0.8 and the others 0.95, so two
            // voices tie for quietest. Voices 1 and 2 carry the out-of-range pitches 0 and 9.
            double gain = 0.95;
            if (i == 3 || i == 7) gain = 0.8;
            if (i == 0) gain = 1.5;
            const auto id = hrtf::play(loop.string(), gain, 0.0, true, i == 1 ? 0.0 : (i == 2 ? 9.0 : 1.0));
            if (!id) return Report{{"error", "play " + std::to_string(i)}};
            ids.push_back(*id);
        }
        out["recorded_1.5"] = std::to_string(*hrtf::detail::recorded_gain(ids[0]));
        // The pitch the library holds: 0 plays at 1, 9 at 4.
        void* lib = dlopen(hrtf::LIBRARY_NAME, RTLD_NOW | RTLD_NOLOAD);
        // The handle refers to the copy already loaded by the back-end, because RTLD_NOLOAD never
        // loads a second one. The ids returned by play are passed straight to the library as
        // source names, so this reads what the library really holds.
        auto get_f = reinterpret_cast<void (*)(unsigned, int, float*)>(dlsym(lib, "alGetSourcef"));
        float pitch0 = 0, pitch9 = 0, gain15 = 0;
        get_f(static_cast<unsigned>(ids[1]), 0x1003, &pitch0);
        get_f(static_cast<unsigned>(ids[2]), 0x1003, &pitch9);
        // The back-end remembers 1.5 while the library is given 1.0. These values are read before
        // any voice is taken over, since the ids are reused afterwards.
        get_f(static_cast<unsigned>(ids[0]), 0x100A, &gain15);
        out["pitch0"] = std::to_string(pitch0);
        out["pitch9"] = std::to_string(pitch9);
        out["gain1.5"] = std::to_string(gain15);
        // With the pool full and the last argument set, play must return nothing and leave the
        // running voices alone.
        out["no_steal"] = hrtf::play(loop.string(), 0.1, 0.0, false, 1.0, true) ? "played" : "none";
        // Voices 3 and 7 tie at 0.8 and the earlier one is taken. Its source now records 0.9, so
        // the next call finds voice 7 as the only quietest. That call has a gain of just 0.2 and
        // still takes over a voice at 0.8, so the newcomer's own gain plays no part.
        const auto stolen = hrtf::play(loop.string(), 0.9, 0.0, true);
        out["stolen_is_first_quietest"] = stolen && *stolen == ids[3] ? "1" : "0";
        out["old_voice_gone"] = hrtf::detail::recorded_gain(ids[3]) == 0.9 ? "1" : "0";
        const auto next = hrtf::play(loop.string(), 0.2, 0.0, true);
        out["then_the_next_quietest"] = next && *next == ids[7] ? "1" : "0";
        // A finished voice: stop one loop, start a short blip on its source and wait for its end.
        hrtf::stop(ids[10]);
        // The freed source must be used before any voice is taken over; otherwise the blip would
        // land on the source of voice 7, now the quietest at 0.2.
        const auto b = hrtf::play(blip.string(), 0.5, 0.0);
        out["blip_on_freed_source"] = b && *b == ids[10] ? "1" : "0";
        out["blip_ended"] = tbtest::wait_until([&] { return !hrtf::is_playing(*b); }) ? "1" : "0";
        // The blip had refilled the pool to 48 voices. Once it has ended its source counts as free
        // again without a call to stop, which gives 1.
        out["free_after_end"] = std::to_string(hrtf::detail::free_sources());
        hrtf::stop_all();
        out["free_after_stop_all"] = std::to_string(hrtf::detail::free_sources());
        // The size of the list is the first index past its end, so this and -1 test both edges of
        // the valid range.
        out["select_outside"] = hrtf::select_profile(static_cast<int>(hrtf::profiles().size())) ? "1" : "0";
        out["select_negative"] = hrtf::select_profile(-1) ? "1" : "0";
        out["select_first"] = hrtf::select_profile(0) ? "1" : "0";
        out["after_select"] = hrtf::current_profile() == hrtf::profiles()[0] ? "1" : "0";
        hrtf::shutdown();
        out["down"] = !hrtf::ready() && hrtf::hrtf_status() == "not initialized" ? "1" : "0";
        return out;
    });
    ASSERT_FALSE(r.contains("error")) << r.at("error");
    EXPECT_EQ(r.at("second_init_same"), "1");
    EXPECT_EQ(r.at("free"), "48");
    EXPECT_EQ(r.at("recorded_1.5"), "1.500000");
    EXPECT_EQ(r.at("gain1.5"), "1.000000");
    EXPECT_EQ(r.at("pitch0"), "1.000000");
    EXPECT_EQ(r.at("pitch9"), "4.000000");
    EXPECT_EQ(r.at("no_steal"), "none");
    EXPECT_EQ(r.at("stolen_is_first_quietest"), "1");
    EXPECT_EQ(r.at("old_voice_gone"), "1");
    EXPECT_EQ(r.at("then_the_next_quietest"), "1");
    EXPECT_EQ(r.at("blip_on_freed_source"), "1");
    EXPECT_EQ(r.at("blip_ended"), "1");
    EXPECT_EQ(r.at("free_after_end"), "1");
    EXPECT_EQ(r.at("free_after_stop_all"), "48");
    EXPECT_EQ(r.at("select_outside"), "0");
    EXPECT_EQ(r.at("select_negative"), "0");
    EXPECT_EQ(r.at("select_first"), "1");
    EXPECT_EQ(r.at("after_select"), "1");
    EXPECT_EQ(r.at("down"), "1");
}

TEST_F(HrtfTest, TheSoundEngineHandsAPlacedSoundToTheBackEndWhichRendersItWhereItWasPlaced) {
    // Written before the fork, so the child finds it on disk through the shared temporary folder.
    const fs::path sound = dir_.write("game/sounds/Noise.wav", noise_wav());
    const Report r = in_child([&] {
        setenv("ALSOFT_CONF", wave_config(dir_.path() / "out.wav").c_str(), 1);
        if (!open_mixer()) return Report{{"error", "mixer"}};
        sound::SoundManagerImpl manager((app_ / "sounds").string());
        sound::detail::reset_sound_module(&manager);
        state_.hrtf_enabled = true;
        Report out;
        // Facing east, a source to the south is on the right.
        const auto id = sound::play_at(
            {.file = sound.string(), .at = sound::Point{50, 55}, .listener = sound::Listener{50, 50, 0}, .loop = true});
        // The counterpart of the tests without a library or device: here the voice must be on the
        // back-end and not on the mixer.
        out["on_backend"] = id && manager.channels().at(id).al ? "1" : "0";
        await_sounding(dir_.path() / "out.wav", VOICE_FRAMES);
        // The back-end is stopped first so that the file is closed and complete when its levels
        // are measured.
        hrtf::shutdown();
        const Levels l = wav_levels(dir_.path() / "out.wav");
        out["left"] = std::to_string(l.left);
        out["right"] = std::to_string(l.right);
        return out;
    });
    ASSERT_FALSE(r.contains("error")) << r.at("error");
    EXPECT_EQ(r.at("on_backend"), "1");
    EXPECT_GT(db(std::stod(r.at("right")), std::stod(r.at("left"))), 6.0);
}

}  // namespace

namespace {

// The datasets OpenAL Soft offers (the system's, and the game's folder when the configuration names
// it), the saved choice, its fall-back, and a live switch that keeps the device's rate.
TEST_F(HrtfTest, TheSavedDatasetIsChosenAtStartAndASwitchKeepsTheMixingRate) {
    // The game's folder holds copies of the system's datasets under names of its own, so the
    // device offers at least two.
    std::error_code ec;
    // The installed datasets serve as raw material, because a valid one is needed to test with. A
    // missing folder only leaves the list empty, and the test is then skipped.
    std::vector<fs::path> system_sets;
    for (const auto& e : fs::directory_iterator("/usr/share/openal/hrtf", ec))
        if (e.path().extension() == ".mhr") system_sets.push_back(e.path());
    if (system_sets.empty()) GTEST_SKIP() << "no HRTF datasets installed";
    fs::create_directories(app_ / "hrtf");
    // Both copies have the same contents, so only their names tell them apart, and names are what
    // the saved choice refers to.
    fs::copy_file(system_sets[0], app_ / "hrtf" / "Game One.mhr");
    fs::copy_file(system_sets[0], app_ / "hrtf" / "Game Two.mhr");
    const fs::path out = dir_.path() / "out.wav";
    struct Case {
        const char* what;
        std::string saved;
        std::string expect;  // "" : the device's own choice
    };
    const std::vector<Case> cases = {
        {"the saved dataset", "Game Two", "Game Two"},
        // The system's datasets are offered after the game's, OpenAL Soft's built-in ones among them.
        {"a saved name no longer offered: the first built-in set", "Gone", "built-in"},
        {"none saved: the first built-in set", "", "built-in"},
    };
    // Each row needs a child of its own, because the library reads its configuration once per
    // process and the saved name has to be in place before the start.
    for (const Case& c : cases) {
        const Report r = in_child([&] {
            // The game's own configuration, with the wave writer added to the text it ships.
            dir_.write("game/alsoft.ini", "[general]\ndrivers = wave\nsample-type = int16\n[wave]\nfile = " +
                                              out.string() + "\n[general]\nchannels = stereo\nhrtf = true");
            // The empty file cannot be loaded as a library. It makes the game folder the place
            // where the shipped alsoft.ini is found, and loading then falls to the second name,
            // the system's library.
            hrtf::detail::set_library_candidates(
                std::vector<std::string>{dir_.write("game/libopenal.so.1", "").string(), "libopenal.so.1"});
            // This adds the hrtf-paths line at the end of the shipped text. That is why the text
            // above closes with a second [general] section: after [wave], the added line would
            // belong to the wave writer's settings.
            hrtf::configure_alsoft();  // as the program does at start-up
            if (!open_mixer()) return Report{{"error", "mixer"}};
            // Set before the start, because init is what applies the saved choice.
            state_.hrtf_profile = c.saved;
            Report o;
            o["status"] = hrtf::init();
            std::string names;
            for (const auto& n : hrtf::profiles()) names += n + "|";
            o["profiles"] = names;
            o["current"] = hrtf::current_profile();
            // With fewer than two datasets there is nothing to switch to. The missing "switched"
            // entry makes the parent stop with the list of names as its message.
            if (hrtf::profiles().size() < 2) return o;
            void* lib = dlopen(hrtf::LIBRARY_NAME, RTLD_NOW | RTLD_NOLOAD);
            auto current_context = reinterpret_cast<void* (*)()>(dlsym(lib, "alcGetCurrentContext"));
            auto device_of = reinterpret_cast<void* (*)(void*)>(dlsym(lib, "alcGetContextsDevice"));
            auto get_int = reinterpret_cast<void (*)(void*, int, int, int*)>(dlsym(lib, "alcGetIntegerv"));
            // The back-end keeps its device to itself, so the test reaches it through the
            // library's current context.
            void* device = device_of(current_context());
            int before = 0, after = 0;
            get_int(device, 0x1007, 1, &before);
            // Picks an index that is not the current one: 1 when the first dataset is active,
            // otherwise 0.
            const int other = hrtf::current_profile() == hrtf::profiles()[0] ? 1 : 0;
            o["switched"] = hrtf::select_profile(other) ? "1" : "0";
            o["now"] = hrtf::current_profile();
            o["want"] = hrtf::profiles()[static_cast<std::size_t>(other)];
            // The same device handle is asked again after the switch, so switching must reset the
            // open device and not close it and open another.
            get_int(device, 0x1007, 1, &after);
            o["rate_before"] = std::to_string(before);
            o["rate_after"] = std::to_string(after);
            o["status_after"] = hrtf::hrtf_status();
            hrtf::shutdown();
            return o;
        });
        ASSERT_FALSE(r.contains("error")) << c.what << ": " << r.at("error");
        ASSERT_EQ(r.at("status"), "HRTF enabled") << c.what;
        ASSERT_TRUE(r.contains("switched")) << c.what << ": " << r.at("profiles");
        // Each name ends in a bar, so this finds the game's two datasets only when they are
        // offered next to each other and in this order.
        EXPECT_NE(r.at("profiles").find("Game One|Game Two|"), std::string::npos) << c.what << ": " << r.at("profiles");
        if (c.expect == "built-in") {
            // The first name holding "built-in" in any letter case.
            std::string first_built_in;
            std::istringstream names(r.at("profiles"));
            // The search ends at the first match because the loop checks for an empty result
            // before it reads another name. Lowering the case lets "Built-In HRTF" match as well.
            for (std::string n; first_built_in.empty() && std::getline(names, n, '|');) {
                if (text::lower_ascii(n).find("built-in") != std::string::npos) first_built_in = n;
            }
            ASSERT_FALSE(first_built_in.empty()) << c.what << ": " << r.at("profiles");
            EXPECT_EQ(r.at("current"), first_built_in) << c.what;
        } else {
            EXPECT_EQ(r.at("current"), c.expect) << c.what;
        }
        EXPECT_EQ(r.at("switched"), "1") << c.what;
        EXPECT_EQ(r.at("now"), r.at("want")) << c.what;
        // The shipped text of this test sets no frequency, so both values are compared with 44100
        // itself. Comparing them only with each other would miss a device that started at another
        // rate.
        EXPECT_EQ(r.at("rate_before"), "44100") << c.what;
        EXPECT_EQ(r.at("rate_after"), "44100") << c.what;
        EXPECT_EQ(r.at("status_after"), "HRTF enabled") << c.what;
    }
}

}  // namespace
