// scripts/install-deps.sh run as a set-up runs it, with the package tools replaced by recorders: what
// it asks apt-get to install on a machine that has none of its packages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

void write_tool(const tbtest::TempDir& dir, const std::string& name, const std::string& body) {
    const fs::path p = dir.write("bin/" + name, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

TEST(InstallDeps, AMinimalMachineGetsTheCertificatesThatWssAndTheUpdaterVerifyAgainst) {
    tbtest::TempDir dir;
    const fs::path log = dir.path() / "apt-get.log";
    // Nothing is installed; apt-get and sudo only record what they are asked.
    write_tool(dir, "dpkg-query", "exit 1\n");
    write_tool(dir, "apt-get", "echo \"$@\" >>'" + log.string() + "'\n");
    write_tool(dir, "sudo", "exec \"$@\"\n");
    const std::string cmd = "PATH='" + (dir.path() / "bin").string() + "':\"$PATH\" bash '" +
                            (tbtest::source_dir() / "scripts/install-deps.sh").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    std::vector<std::string> install;
    std::istringstream lines(tbtest::read_file(log));
    for (std::string line; std::getline(lines, line);)
        if (line.find("install") != std::string::npos) install = words_of(line);
    ASSERT_FALSE(install.empty()) << tbtest::read_file(log);
    // Recommended packages are left out, so whatever the program needs at run time is named.
    EXPECT_NE(std::find(install.begin(), install.end(), "--no-install-recommends"), install.end());
    for (const char* needed : {"ca-certificates", "libopenal1", "speech-dispatcher", "tk8.6-dev"})
        EXPECT_NE(std::find(install.begin(), install.end(), needed), install.end()) << needed;
}

}  // namespace
