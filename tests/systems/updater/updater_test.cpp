// The update check, download and staging, against a local HTTPS server.
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/systems/updater/updater_fixture.h"

namespace tbtest {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The texts are kept without their console prefix because each one is checked both as a printed
// and as a spoken line. BAD_RESPONSE also serves as the start of a longer line: automatic mode
// adds the quoted reply to it.
const std::string NO_SERVER = "Couldn't reach the update server. Check your internet connection.";
const std::string BAD_RESPONSE = "Update check got an unexpected response; staying on this version.";
const std::string DOWNLOAD_FAILED = "Download failed. Check your internet connection and try again.";
const std::string CORRUPTED = "Update file is corrupted. Please try again later.";
const std::string RESTARTING = "Update downloaded. Restarting to apply.";

// check() captures standard output, so speech is tested through the "[SAY] " line it leaves there.
// The tests match these results against whole lines, so a message with anything added does not
// pass.
std::string spoken(const std::string& text) { return "[SAY] " + text; }
std::string printed(const std::string& text) { return "[Updater] " + text; }

// These are plain calls on two strings, so the test needs neither the server nor a program folder.
TEST(UpdaterVersions, NormalisingAndComparing) {
    struct Case {
        const char* what;
        std::string remote, current;
        // The expected result of is_newer(remote, current). Comparing as text would get two rows
        // wrong: "1000" sorts before "999" and "99" sorts after "123", though 1000 is the greater
        // number and 99 the smaller.
        bool newer;
    } cases[] = {
        {"greater number", "124", "123", true},
        {"leading zeros play no part", "0123", "123", false},
        {"longer number", "1000", "999", true},
        {"smaller number", "99", "123", false},
        {"local not all digits: any other text is newer", "5", "dev", true},
        {"local not all digits: the same text is not", "dev", "dev", false},
        {"empty remote is never newer", "", "dev", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(updater::detail::is_newer(c.remote, c.current), c.newer)
            << c.what << ": remote " << c.remote << ", current " << c.current;
    }
    // The second byte-order mark sits between "12" and "3", so marks are removed wherever they
    // stand, not only at the start. The literal is split before the 3 because a hex escape takes
    // every hex digit after it, and \xBF3 would not fit a char.
    EXPECT_EQ(updater::detail::norm_ver("\xEF\xBB\xBF 12\xEF\xBB\xBF" "3 \r\n"), "123");
}

// Every version outcome in manual mode is printed and spoken. A development build stops short of
// downloading, so "newer" shows as the refusal naming the server's number.
TEST_F(UpdaterTest, ManualOutcomesArePrintedAndSpoken) {
    struct Case {
        const char* what;
        // Without a value, no myversion.txt is written at all, which is a different case from a
        // file holding only blanks.
        std::optional<std::string> local_file;
        int status;
        std::string reply;
        // The message without its prefix. In the first row it shows the local number 123, not the
        // server's 0123.
        std::string line;
    } cases[] = {
        {"byte-order mark, CR LF: 0123 is not newer than 123", "\xEF\xBB\xBF" "123\r\n", 200, "0123",
         "You are up to date. Version 123."},
        {"124 is newer than 123", "\xEF\xBB\xBF" "123\r\n", 200, "124\r\n",
         "An update is available, version 124, but you are running from source, so it won't be applied."},
        {"an empty file falls back to the built-in number", " \r\n", 200, "1", "You are up to date. Version 1."},
        {"no file", std::nullopt, 200, "\xEF\xBB\xBF 1 ", "You are up to date. Version 1."},
        {"a file far larger than a version is not read: the built-in number", std::string(5000, '7'), 200, "1",
         "You are up to date. Version 1."},
        {"a word as the local number", "dev", 200, "5",
         "An update is available, version 5, but you are running from source, so it won't be applied."},
        {"a dotted number", "1", 200, "1.2", BAD_RESPONSE},
        {"an HTML page with a success status", "1", 200, "<html><body>Not here</body></html>", BAD_RESPONSE},
        {"garbage", "1", 200, "12a", BAD_RESPONSE},
        {"an error status", "1", 404, "404", NO_SERVER},
        {"a server error", "1", 500, "7", NO_SERVER},
    };
    // SetUp marks the build as packaged. Were that left on, the rows with a newer number would go
    // on to ask for an archive that this test does not serve.
    updater::detail::environment().packaged = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the row that has no local file would read the one written by the row
        // before it. Removing a file that is not there is no error.
        fs::remove(app_ / "myversion.txt");
        if (c.local_file) write_bytes(app_ / "myversion.txt", *c.local_file);
        serve_version(c.reply, c.status);
        const auto lines = check(true);
        EXPECT_THAT(lines, Contains(printed(c.line)));
        EXPECT_THAT(lines, Contains(spoken(c.line)));
    }
    // Both recorders collect over the whole loop and are not cleared in it, so one check here
    // covers every row: no script was opened and no exit was asked for.
    EXPECT_TRUE(opened_.empty());
    EXPECT_FALSE(exit_status_);
}

// The whole list of lines is compared, not just searched. A "[SAY]" line or a second printed line
// would fail the row, which is how silence is proved.
TEST_F(UpdaterTest, AutomaticModeOnlyPrintsTheQuietOutcomes) {
    struct Case {
        const char* what;
        int status;
        std::string reply;
        bool packaged;
        // The up-to-date line shows the server's text as it was sent, so 0123 keeps its zero
        // beside the local 123. A rejected reply is quoted up to 40 characters: of 50 letters x,
        // 40 appear.
        std::string line;
    } cases[] = {
        {"up to date", 200, "0123", true, "Up to date (v123, server v0123)."},
        {"not a number, quoted", 200, "1.2", true, BAD_RESPONSE + " (got '1.2')"},
        {"a long reply is cut at 40 characters", 200, std::string(50, 'x'), true,
         BAD_RESPONSE + " (got '" + std::string(40, 'x') + "')"},
        {"no server", 404, "", true, NO_SERVER},
        {"development build", 200, "124", false,
         "An update is available, version 124, but you are running from source, so it won't be applied."},
    };
    write_bytes(app_ / "myversion.txt", "123");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the last row has a newer number, 124 against 123. It must run as a development
        // build, or the check would go on to the download and print more than one line.
        updater::detail::environment().packaged = c.packaged;
        serve_version(c.reply, c.status);
        const auto lines = check(false);
        EXPECT_EQ(lines, std::vector<std::string>{printed(c.line)});
    }
}

TEST_F(UpdaterTest, AStalledVersionRequestGivesUpInTime) {
    // The limit is cut to 1 s while the server holds back its reply. The 7 s bound below leaves
    // room for a slow machine, yet stays under the 8 s default, so a check that ignored this
    // setting would fail.
    updater::detail::environment().version_timeout_s = 1;
    server_->serve("/myversion.txt", {.stall = HttpsServer::Reply::Stall::BeforeReply});
    const auto start = std::chrono::steady_clock::now();
    const auto lines = check(true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(7)) << "1 s, not the 8 s default";
    EXPECT_THAT(lines, Contains(spoken(NO_SERVER)));
}

TEST_F(UpdaterTest, OnlyVerifiedHttpsIsAsked) {
    serve_version("5");
    // The server's certificate is not trusted without the test's certificate file.
    updater::detail::environment().ca_file = (outside_.path() / "missing.pem").string();
    // The version 5 served above is newer than the built-in number, as this folder has no version
    // file. Hearing that the server could not be reached therefore shows that the reply was not
    // used.
    EXPECT_THAT(check(true), Contains(spoken(NO_SERVER)));
    // Plain HTTP is never spoken.
    updater::detail::environment() = updater::detail::real_environment();
    updater::detail::environment().version_url = "http://127.0.0.1:1/myversion.txt";
    // Assigning the real environment also drops the recorders from SetUp. This one is put back so
    // that an exit during the check would be noted and not carried out.
    updater::detail::environment().exit = [this](int s) { exit_status_ = s; };
    EXPECT_THAT(check(true), Contains(spoken(NO_SERVER)));
}

TEST_F(UpdaterTest, AVersionFileThatIsNotUtf8EndsTheCheckWithTheUnexpectedErrorLine) {
    // The byte 0xFF cannot occur in UTF-8 text.
    write_bytes(app_ / "myversion.txt", "12\xFF");
    serve_version("5");
    const auto lines = check(true);
    // Exactly one line means that nothing was spoken, although this is a manual check. It has to
    // be an ASSERT because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("[Updater] Unexpected error, continuing to game: "));
}

// The program must stay the first member: one test erases the first entry to get an archive
// without a program, and another puts its own program text into members[0]. "_Internal" with a
// capital is deliberate, since its file must still land in the staged library folder. Names ending
// in a slash are folder entries.
std::vector<Member> good_archive() {
    return {
        {"tarrowby2", "new program"},
        {"_internal/", ""},
        {"_internal/sound.so", "new sound library"},
        {"_Internal/sub/radar.so", "new radar library"},
        {"myversion.txt", "124\r\n"},
        {"Changelog.txt", "What is new"},
        {"sounds/", ""},
        {"sounds/new.ogg", "a new sound"},
    };
}

// The script is only recorded here, not run, so the test sees the folder as it stands between
// staging and swap. The program, the libraries and the build number wait under their staged names,
// while other files such as Changelog.txt are already replaced.
TEST_F(UpdaterTest, AnUpdateIsStagedTheScriptStartedAndTheProgramEnds) {
    write_bytes(app_ / "myversion.txt", "123");
    write_bytes(app_ / "Changelog.txt", "old notes");
    // Left by an earlier attempt: cleared before staging.
    write_bytes(app_ / "_internal_update" / "stale.so", "stale");
    serve_version("124");
    serve_archive(make_zip(good_archive()));

    // The call returns even though the updater ends the program, because the fixture's exit only
    // stores the status.
    const auto lines = check(true);

    EXPECT_THAT(lines, Contains(spoken("Update available, version 124. Downloading now, please wait.")));
    EXPECT_THAT(lines, Contains(spoken(RESTARTING)));
    EXPECT_EQ(read_file(app_ / "tarrowby2.update"), "new program");
    // make_zip records regular files with mode 0644, so the execute bit has to come from the
    // updater. Without it the swapped-in program could not be started.
    EXPECT_EQ(fs::status(app_ / "tarrowby2.update").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(read_file(app_ / "_internal_update" / "sound.so"), "new sound library");
    EXPECT_EQ(read_file(app_ / "_internal_update" / "sub" / "radar.so"), "new radar library");
    EXPECT_FALSE(fs::exists(app_ / "_internal_update" / "stale.so"));
    EXPECT_EQ(read_file(app_ / "myversion.txt.update"), "124\r\n");
    // The old number stays until the swap. If the swap never happens, 123 is still older than the
    // server's 124 and the update is found again.
    EXPECT_EQ(read_file(app_ / "myversion.txt"), "123");
    EXPECT_EQ(read_file(app_ / "Changelog.txt"), "What is new");
    EXPECT_EQ(read_file(app_ / "sounds" / "new.ogg"), "a new sound");
    EXPECT_FALSE(fs::exists(app_ / "tarrowby2_update.zip"));

    const fs::path script = app_ / "apply_update.bat";
    ASSERT_EQ(opened_, std::vector<fs::path>{script});
    EXPECT_EQ(read_file(script), updater::detail::apply_batch_text(app_));
    // The mode must be exactly 0600. No execute bit is needed, as the script is passed to the
    // runner as an argument.
    EXPECT_EQ(fs::status(script).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // One pause of two seconds was asked for; the recorder notes it without waiting.
    EXPECT_EQ(slept_, std::vector<double>{2.0});
    EXPECT_EQ(exit_status_, 0);
}

// Each row adds one member to an otherwise good archive. That member must be reported once and
// leave its target as it was, while the rest of the update is staged as usual.
TEST_F(UpdaterTest, UnsafeMembersAreSkippedAndNothingIsWrittenOutside) {
    struct Case {
        const char* what;
        Member member;
        // Where the member would land if its name were followed, with backslashes read as
        // separators. For example, "sounds\..\..\evil.txt" goes down one folder and up two, so it
        // ends beside the program folder as "../evil.txt".
        fs::path must_not_change;  // relative to the program folder
    } cases[] = {
        {"climbing out", {"../evil.txt", "x"}, "../evil.txt"},
        {"a backslash at the start", {"\\evil.txt", "x"}, "evil.txt"},
        {"a drive letter", {"C:/evil.txt", "x"}, "C:/evil.txt"},
        {"a library climbing two levels", {"_internal/../../evil.so", "x"}, "../evil.so"},
        {"a library climbing with backslashes", {"_internal\\..\\..\\evil.so", "x"}, "../evil.so"},
        {"climbing through a folder", {"sounds/../../evil.txt", "x"}, "../evil.txt"},
        {"backslashes climbing", {"sounds\\..\\..\\evil.txt", "x"}, "../evil.txt"},
        {"an empty component", {"sounds//evil.txt", "x"}, "sounds/evil.txt"},
        {"a link", {"sounds/link.ogg", "/etc/passwd", true}, "sounds/link.ogg"},
        {"a link among the libraries", {"_internal/link.so", "/etc/passwd", true}, "_internal_update/link.so"},
        {"the player's settings", {"progress.ini", "x"}, "progress.ini"},
        {"the player's bindings in other letters", {"KeyConfig.INI", "x"}, "keyconfig.ini"},
        {"a folder in the place of the player's volumes", {"volumes.txt/x", "x"}, "volumes.txt"},
        {"a folder in the place of the player's beacons", {"beacons.json\\x", "x"}, "beacons.json"},
        {"the crash log", {"tarrowby2_crash.log", "x"}, "tarrowby2_crash.log"},
        {"the swap script", {"apply_update.bat", "x"}, "apply_update.bat"},
        {"the runner that will run the swap script", {"update_runner", "x"}, "update_runner"},
        {"the runner in other letters", {"Update_Runner", "x"}, "update_runner"},
        {"the runner's backups", {".update_backup\\0", "x"}, ".update_backup/0"},
        {"the program outside its staged name", {"Tarrowby2", "x"}, "Tarrowby2"},
        {"a staged name", {"myversion.txt.update", "x"}, "myversion.txt.update"},
        {"the build number in other letters", {"MyVersion.txt", "x"}, "MyVersion.txt"},
    };
    write_bytes(app_ / "myversion.txt", "123");
    serve_version("124");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The three files are rewritten in each round so that a row which watches one of them
        // compares against known contents, whatever an earlier round did.
        write_bytes(app_ / "progress.ini", "Music volume: 40\n");
        write_bytes(app_ / "keyconfig.ini", "bindings\n");
        write_bytes(app_ / "update_runner", "the runner\n");
        // The ".." parts are resolved in the text alone, so this works even when the folders named
        // in the path do not exist.
        const fs::path watched = (app_ / c.must_not_change).lexically_normal();
        // symlink_status looks at the link itself. A link that had been created would count as
        // present even if its target were missing.
        const bool existed = fs::exists(fs::symlink_status(watched));
        // Files staged by earlier rounds are still here. In the row for "myversion.txt.update" the
        // file already holds 124 with CR LF, and the good archive writes the same again, so only
        // the extra member's "x" would change it.
        const std::string before = existed ? read_file(watched) : "";
        std::vector<Member> members = good_archive();
        members.push_back(c.member);
        serve_archive(make_zip(members));
        opened_.clear();

        const auto lines = check(true);

        // The name is reported as the archive spells it, with its own backslashes and capitals,
        // and only once.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), printed("skipping unsafe asset path: " + c.member.name)), 1);
        EXPECT_EQ(fs::exists(fs::symlink_status(watched)), existed);
        if (existed) {
            EXPECT_EQ(read_file(watched), before);
        }
        EXPECT_EQ(opened_.size(), 1u) << "the rest of the update is staged";
        EXPECT_EQ(read_file(app_ / "sounds" / "new.ogg"), "a new sound");
    }
    // The program folder lies directly inside folder_, so this is where the climbing names would
    // have ended up. Checking after the loop covers all rows together.
    EXPECT_FALSE(fs::exists(folder_.path() / "evil.txt"));
    EXPECT_FALSE(fs::exists(folder_.path() / "evil.so"));
}

// The library is in use while the program runs: a library member is staged whichever separator
// its name uses, and the running library is left as it is until the swap script merges the update.
TEST_F(UpdaterTest, LibraryMembersAreStagedWhicheverSeparatorTheirNamesUse) {
    struct Case {
        const char* name;
        // The prefix is recognised in capitals too, and inner separators become folders:
        // "_INTERNAL\sub\b.so" is staged as sub/b.so.
        fs::path staged;  // relative to the staged library folder
    } cases[] = {
        {"_internal/a.so", "a.so"},
        {"_internal\\a.so", "a.so"},
        {"_INTERNAL\\sub\\b.so", "sub/b.so"},
        {"_internal\\sub/c.so", "sub/c.so"},
    };
    write_bytes(app_ / "myversion.txt", "123");
    serve_version("124");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The running library gets a file at the same relative path, so a member written straight
        // into the live folder would show as changed contents below.
        write_bytes(app_ / "_internal" / c.staged, "running library");
        std::vector<Member> members = good_archive();
        members.push_back({c.name, "new library"});
        serve_archive(make_zip(members));
        opened_.clear();

        const auto lines = check(true);

        EXPECT_THAT(lines, Not(Contains(HasSubstr("skipping"))));
        EXPECT_EQ(read_file(app_ / "_internal_update" / c.staged), "new library");
        EXPECT_EQ(read_file(app_ / "_internal" / c.staged), "running library");
        EXPECT_EQ(opened_.size(), 1u);
        fs::remove_all(app_ / "_internal");
    }
    // Nothing landed under the names the backslashes would make of them in the program folder.
    for (const auto& e : fs::directory_iterator(app_)) {
        // On this platform a backslash is an ordinary character in a file name. A name used
        // untranslated would create one file called "_internal\a.so" here instead of a file in a
        // folder.
        EXPECT_THAT(e.path().filename().string(), Not(HasSubstr("\\"))) << e.path();
    }
}

TEST_F(UpdaterTest, ADamagedArchiveIsRefusedWithoutAScript) {
    std::string damaged = make_zip(good_archive());
    // make_zip stores members uncompressed, so their text can be found in the archive as it is.
    // Swapping one letter keeps all sizes and offsets valid, and only the checksum gives the
    // damage away.
    const std::size_t at = damaged.find("new sound library");
    ASSERT_NE(at, std::string::npos);
    damaged[at] = 'N';  // the stored checksum no longer matches
    std::vector<Member> no_program = good_archive();
    // The first member is the program itself; the rest of the archive stays valid.
    no_program.erase(no_program.begin());
    struct Case {
        const char* what;
        std::string archive;
    } cases[] = {
        {"not a ZIP archive", "PK this is not an archive"},
        {"no program file", make_zip(no_program)},
        {"a checksum that does not match", damaged},
    };
    write_bytes(app_ / "myversion.txt", "123");
    serve_version("124");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve_archive(c.archive);
        const auto lines = check(true);
        // All three kinds of damage end in the same message, and neither the script nor the
        // downloaded archive may remain afterwards.
        EXPECT_THAT(lines, Contains(spoken(CORRUPTED)));
        EXPECT_THAT(lines, Not(Contains(spoken(RESTARTING))));
        EXPECT_FALSE(fs::exists(app_ / "apply_update.bat"));
        EXPECT_FALSE(fs::exists(app_ / "tarrowby2_update.zip"));
    }
    EXPECT_TRUE(opened_.empty());
    EXPECT_FALSE(exit_status_);
}

TEST_F(UpdaterTest, DownloadFailuresAreSpoken) {
    struct Case {
        const char* what;
        HttpsServer::Reply reply;
    } cases[] = {
        {"an error status", {.status = 404, .body = "missing"}},
        {"a download that stalls", {.body = std::string(100000, 'z'), .stall = HttpsServer::Reply::Stall::MidBody,
                                    .stall_after = 1000}},
    };
    // The second row sends 1000 of its 100000 bytes and then stalls. The short limit makes the
    // updater give up on it quickly. The version request is answered normally in both rows, so the
    // failure belongs to the download.
    updater::detail::environment().low_speed_time_s = 1;
    write_bytes(app_ / "myversion.txt", "123");
    serve_version("124");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_->serve("/tarrowby2.zip", c.reply);
        const auto lines = check(true);
        EXPECT_THAT(lines, Contains(spoken(DOWNLOAD_FAILED)));
        // Checked for the stalled row above all: the part that did arrive must not be left behind.
        EXPECT_FALSE(fs::exists(app_ / "tarrowby2_update.zip"));
    }
    EXPECT_TRUE(opened_.empty());
}

TEST_F(UpdaterTest, AFileThatCannotBeWrittenGivesUp) {
    // A plain file named "sounds" keeps the archive's folder of that name from being created. The
    // program comes earlier in the archive, so it has already been staged when the failure
    // happens.
    write_bytes(app_ / "sounds", "a file where the folder should be");
    write_bytes(app_ / "myversion.txt", "123");
    serve_version("124");
    serve_archive(make_zip(good_archive()));
    const auto lines = check(true);
    EXPECT_THAT(lines, Contains(spoken(
                           "Couldn't save the update. The game folder may be protected by antivirus or ransomware "
                           "protection. Try moving Tarrowby 2 to a normal folder like C colon backslash Games. "
                           "Starting the current version for now.")));
    // Without a script nothing swaps the partly staged update in, so the current version keeps
    // running.
    EXPECT_TRUE(opened_.empty());
    // What was written before the failure stays.
    EXPECT_EQ(read_file(app_ / "tarrowby2.update"), "new program");
}

TEST_F(UpdaterTest, AFolderThatCannotBeWrittenOrNamedSafelyIsRefusedBeforeDownloading) {
    const std::string not_writable =
        "An update is available, but Tarrowby 2 cannot write to its own folder. Move the Tarrowby 2 folder to a "
        "normal location such as C colon backslash Games, not Downloads or Program Files, and make sure antivirus or "
        "ransomware protection isn't blocking it. Then restart. Starting the current version for now.";
    // No version file is written in this test, so the built-in number applies and 124 is newer.
    // The archive is served as well, so that a refusal cannot come from a missing download.
    serve_version("124");
    serve_archive(make_zip(good_archive()));

    // The write probe cannot be created.
    fs::create_directory(app_ / ".update_write_test.tmp");
    // This refusal is spoken even in automatic mode, unlike the quiet outcomes.
    EXPECT_THAT(check(false), Contains(spoken(not_writable)));
    // The probe must work again, or the second half would be refused for the first half's reason.
    fs::remove(app_ / ".update_write_test.tmp");

    // A folder whose path the script's quotes cannot hold.
    const fs::path odd = folder_.path() / "100% \"games\"";
    fs::create_directories(odd);
    config::init(odd.string());
    const auto lines = check(true);
    EXPECT_THAT(lines, Contains(spoken(not_writable)));
    EXPECT_THAT(lines, Contains(HasSubstr("[Updater] The update script cannot name this folder safely")));
    // The server counts requests over the whole test, so zero covers both refusals.
    EXPECT_EQ(server_->hits("/tarrowby2.zip"), 0);
}

TEST(UpdaterScript, TheSwapScriptByteForByte) {
    // The move is tried at most 60 times, with a one-second wait before each: the 59th failure
    // gives 59 < 60 and loops, the 60th gives 60 and falls through to the message. "if errorlevel
    // 8" is true for 8 and above, because robocopy uses the lower codes for success. The build
    // number moves only after the libraries are merged, so a failed merge keeps the old number.
    // Each path past the first check starts the program and then deletes the script.
    const std::string expected =
        "@echo off\r\n"
        "if not exist \"/opt/Tarrowby 2/tarrowby2.update\" goto :eof\r\n"
        "set /a tries=0\r\n"
        ":retry\r\n"
        "timeout /t 1 /nobreak > nul\r\n"
        "move /y \"/opt/Tarrowby 2/tarrowby2.update\" \"/opt/Tarrowby 2/tarrowby2\"\r\n"
        "if not errorlevel 1 goto :swapped\r\n"
        "set /a tries+=1\r\n"
        "if %tries% lss 60 goto :retry\r\n"
        "echo.\r\n"
        "echo Could not apply the update - the program may be locked by\r\n"
        "echo antivirus or ransomware protection (Downloads, Documents and\r\n"
        "echo Desktop are often protected). Move Tarrowby 2 to a normal folder\r\n"
        "echo such as C:\\Games\\Tarrowby2, then restart, to update.\r\n"
        "echo Starting the current version...\r\n"
        "timeout /t 6 /nobreak > nul\r\n"
        "start \"\" \"/opt/Tarrowby 2/tarrowby2\"\r\n"
        "del \"%~f0\"\r\n"
        "goto :eof\r\n"
        ":swapped\r\n"
        "if not exist \"/opt/Tarrowby 2/_internal_update\" goto :setver\r\n"
        "robocopy \"/opt/Tarrowby 2/_internal_update\" \"/opt/Tarrowby 2/_internal\" /E /R:5 /W:1 /NFL /NDL /NJH "
        "/NJS > nul\r\n"
        "if errorlevel 8 goto :swapfail\r\n"
        "rmdir /s /q \"/opt/Tarrowby 2/_internal_update\"\r\n"
        ":setver\r\n"
        "if exist \"/opt/Tarrowby 2/myversion.txt.update\" move /y \"/opt/Tarrowby 2/myversion.txt.update\" "
        "\"/opt/Tarrowby 2/myversion.txt\" > nul\r\n"
        "start \"\" \"/opt/Tarrowby 2/tarrowby2\"\r\n"
        "del \"%~f0\"\r\n"
        "goto :eof\r\n"
        ":swapfail\r\n"
        "echo.\r\n"
        "echo The update could not fully apply (a file was locked, often by\r\n"
        "echo antivirus). It will retry the next time you start Tarrowby 2.\r\n"
        "timeout /t 5 /nobreak > nul\r\n"
        "start \"\" \"/opt/Tarrowby 2/tarrowby2\"\r\n"
        "del \"%~f0\"\r\n";
    // The folder is only a name here and is not created by the test. Its blank shows that every
    // path is quoted.
    EXPECT_EQ(updater::detail::apply_batch_text("/opt/Tarrowby 2"), expected);
}

// The real exit: a staged update ends the program with status 0.
TEST_F(UpdaterTest, StagingEndsTheProgramWithStatusZero) {
    // In this style the child process runs the test again from its start and so sets up its own
    // folder and server. A plain fork would carry over only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_bytes(app_ / "myversion.txt", "123");
    serve_version("124");
    serve_archive(make_zip(good_archive()));
    // The block runs in the child only, so the parent keeps its recording exit. Status 3 tells a
    // check that returned without ending the program apart from a real exit with 0. The empty
    // pattern accepts any error output.
    EXPECT_EXIT(
        {
            updater::detail::environment().exit = [](int status) { std::exit(status); };
            updater::maybe_update(true);
            std::exit(3);  // not reached when the update was staged
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tbtest

namespace tbtest {
namespace {

// From the check to the new build running: the real runner, started detached as the shell would,
// swaps the staged update in once the check has ended and starts the new program.
TEST_F(UpdaterTest, TheSwapScriptRunsDetachedAndStartsTheNewBuild) {
    fs::copy_file(built_game_dir() / "update_runner", app_ / "update_runner");
    // Both programs write their build into "started" beside themselves, so that file tells which
    // one was launched after the swap.
    write_bytes(app_ / "tarrowby2", "#!/bin/sh\necho old > \"$(dirname \"$0\")/started\"\n");
    write_bytes(app_ / "_internal" / "sound.so", "old sound library");
    write_bytes(app_ / "myversion.txt", "123");
    std::vector<Member> members = good_archive();
    members[0].bytes = "#!/bin/sh\necho new > \"$(dirname \"$0\")/started\"\n";
    serve_version("124");
    serve_archive(make_zip(members));
    // Only the opening of the script becomes real. Sleep and exit still just record, so the test
    // outlives the updater's exit and can look at the result.
    updater::detail::environment().open_script = updater::detail::real_environment().open_script;
    // The runner inherits this variable, which shortens the script's waits, so it must be set
    // before the check starts it. It can be removed right after the check, because a started
    // process has its own copy of the environment.
    setenv("TARROWBY_BATCH_TIME_SCALE", "0.001", 1);

    check(true);
    unsetenv("TARROWBY_BATCH_TIME_SCALE");
    ASSERT_EQ(exit_status_, 0);

    // The runner is detached, so there is no exit status to wait for and the mark is polled
    // instead. The shell creates the file before it writes to it, hence the test for contents and
    // not for existence. If the wait runs out, the comparison below fails.
    tbtest::wait_until([&] { return !read_file(app_ / "started").empty(); });
    EXPECT_EQ(read_file(app_ / "started"), "new\n");
    EXPECT_EQ(read_file(app_ / "_internal" / "sound.so"), "new sound library");
    EXPECT_EQ(read_file(app_ / "myversion.txt"), "124\r\n");
    EXPECT_FALSE(fs::exists(app_ / "apply_update.bat"));
}

}  // namespace
}  // namespace tbtest
