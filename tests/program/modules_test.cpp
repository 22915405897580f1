// The real program binds its extension libraries when it starts and refuses to start without them.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

namespace fs = std::filesystem;
using tbtest::ProgramFolder;

constexpr const char* LIBRARIES[] = {"sound", "stamina", "radar", "player", "hordevox", "crowdvox", "weapons", "websocket"};
constexpr const char* REQUIRED[] = {"sound", "weapons", "player", "radar", "hordevox", "crowdvox"};

TEST(ProgramFolderLayout, HoldsTheProgramTheEightLibrariesAndTheDataFolders) {
    const fs::path game = tbtest::built_game_dir();
    EXPECT_TRUE(fs::is_regular_file(game / "tarrowby2"));
    for (const char* lib : LIBRARIES) EXPECT_TRUE(fs::is_regular_file(game / "_internal" / (std::string(lib) + ".so"))) << lib;
    for (const char* dir : {"sounds", "maps", "lang", "hrtf"}) EXPECT_TRUE(fs::is_directory(game / dir)) << dir;
}

// The libraries a 64-bit ELF file names as needed (its DT_NEEDED entries), in its order.
std::vector<std::string> needed_libraries(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto at = [&bytes](std::size_t offset, auto& out) {
        if (offset + sizeof out > bytes.size()) throw std::runtime_error("truncated ELF file");
        std::memcpy(&out, bytes.data() + offset, sizeof out);
    };
    Elf64_Ehdr header{};
    at(0, header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error("not a 64-bit ELF file");
    std::vector<std::string> names;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr dynamic{};
        at(header.e_shoff + i * sizeof(Elf64_Shdr), dynamic);
        if (dynamic.sh_type != SHT_DYNAMIC) continue;
        Elf64_Shdr strings{};
        at(header.e_shoff + dynamic.sh_link * sizeof(Elf64_Shdr), strings);
        for (std::size_t d = 0; d + sizeof(Elf64_Dyn) <= dynamic.sh_size; d += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry{};
            at(dynamic.sh_offset + d, entry);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == DT_NEEDED) names.emplace_back(bytes.data() + strings.sh_offset + entry.d_un.d_val);
        }
    }
    return names;
}

// The mixer library, the updater's transfer and archive libraries, voice chat's audio-device library,
// the speech daemon's client library, ICU and the dozens they bring are loaded when first used (the
// sound engine's opening, an update, voice chat or the crash log's device query, the first spoken line,
// the first key a menu reads): neither the program nor an extension library has the loader map them
// at its start. The TLS library is needed by the connection's own library alone, loaded at the first
// connection.
TEST(ProgramFolderLayout, NoFileNeedsTheLibrariesLoadedWhenFirstUsed) {
    const fs::path game = tbtest::built_game_dir();
    std::vector<fs::path> files{game / "tarrowby2"};
    for (const char* lib : LIBRARIES) files.push_back(game / "_internal" / (std::string(lib) + ".so"));
    for (const fs::path& file : files) {
        const std::vector<std::string> needed = needed_libraries(file);
        EXPECT_FALSE(needed.empty()) << file;  // the reader found the list: every file needs the C library
        const bool connection = file.filename() == "websocket.so";
        for (const std::string& name : needed) {
            for (const char* later : {"libSDL2_mixer", "libcurl", "libzip", "libportaudio", "libspeechd", "libicu"})
                EXPECT_EQ(name.find(later), std::string::npos) << file.filename() << " needs " << name;
            if (connection) continue;
            for (const char* tls : {"libssl", "libcrypto"})
                EXPECT_EQ(name.find(tls), std::string::npos) << file.filename() << " needs " << name;
        }
    }
}

TEST(ProgramFolderLayout, ALibraryLoadedWhenFirstUsedThatCannotBeLoadedLeavesOnlyItsOwnPartOut) {
    // Files by the libraries' names that are not libraries, found first on the library path.
    tbtest::TempDir junk;
    for (const char* name : {"libspeechd.so.2", "libportaudio.so.2"})
        std::ofstream(junk.path() / name) << "this is not a shared library\n";
    ProgramFolder folder;
    auto env = tbtest::headless_env();
    env["LD_LIBRARY_PATH"] = junk.path().string();
    // The speech worker says why speech is silent as it reaches for the daemon at the start, and the
    // start menu speaks its title, in either order: the menu is closed once both are said.
    const std::string silent = "[SPEECH] speech-dispatcher is not available (libspeechd.so.2 could not be loaded: ";
    tbtest::LiveOutput live;
    const auto both_said = [&] {
        const std::string out = live.text();
        return tbtest::contains(out, silent) && tbtest::contains(out, "[SAY] Tarrowby 2 main menu.");
    };
    auto r = tbtest::run(folder.program(), {.env = env, .close_once = both_said, .live = &live});
    // The start menu came up and closed as usual; speech says why it is silent once.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[SAY] Tarrowby 2 main menu."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(silent), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(silent), r.out.rfind(silent)) << r.out;
    // The crash log's device query reports the library, and there is no version line for it.
    const std::string log = tbtest::read_file(folder.path() / "tarrowby2_crash.log");
    EXPECT_NE(log.find("ENV audio_out query failed: PortAudioError: libportaudio.so.2 could not be loaded: "),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("ENV PortAudio="), std::string::npos) << log;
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
