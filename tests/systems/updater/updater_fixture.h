#pragma once
// The updater's tests: a program folder of the test's own, a local HTTPS server that the updater
// trusts through its certificate file, and ZIP archives made to order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/https_server.h"
#include "systems/updater.h"

namespace tbtest {

// Writes `bytes` to `path`, creating its folders.
inline void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// One member of a test archive.
struct Member {
    std::string name;
    std::string bytes;
    bool symlink = false;  // recorded as a link (its bytes are the link's target)
};

// The bytes of a ZIP archive holding `members` in order, stored uncompressed.
inline std::string make_zip(const std::vector<Member>& members) {
    TempDir dir;
    const fs::path path = dir.path() / "a.zip";
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) throw std::runtime_error("zip_open");
    for (const Member& m : members) {
        zip_source_t* src = zip_source_buffer(z, m.bytes.data(), m.bytes.size(), 0);
        const zip_int64_t i = zip_file_add(z, m.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (i < 0) throw std::runtime_error("zip_file_add " + m.name);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
        const zip_uint32_t mode = (m.symlink ? (S_IFLNK | 0777) : (S_IFREG | 0644));
        zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, mode << 16);
    }
    if (zip_close(z) != 0) throw std::runtime_error("zip_close");
    return read_file(path);
}

class UpdaterTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        setenv("TARROWBY_SAPI_RECORD", (outside_.path() / "sapi.txt").c_str(), 1);
        app_ = folder_.path() / "Tarrowby 2";
        fs::create_directories(app_);
        config::init(app_.string());
        static const TestCertificate certificate = make_test_certificate();
        server_ = std::make_unique<HttpsServer>(certificate);
        const fs::path ca = outside_.write("ca.pem", certificate.cert_pem);

        updater::detail::Environment env = updater::detail::real_environment();
        env.version_url = server_->url("/myversion.txt");
        env.zip_url = server_->url("/tarrowby2.zip");
        env.ca_file = ca.string();
        env.packaged = true;
        env.sleep = [this](double s) { slept_.push_back(s); };
        env.open_script = [this](const fs::path& script) {
            opened_.push_back(script);
            return true;
        };
        env.exit = [this](int status) { exit_status_ = status; };
        updater::detail::environment() = env;
    }
    void TearDown() override {
        updater::detail::environment() = updater::detail::real_environment();
        server_.reset();
        unsetenv("TARROWBY_SAPI_RECORD");
        HeadlessTest::TearDown();
    }

    void serve_version(const std::string& body, int status = 200) {
        server_->serve("/myversion.txt", {.status = status, .body = body});
    }
    void serve_archive(const std::string& bytes) { server_->serve("/tarrowby2.zip", {.body = bytes}); }

    // Runs the check and returns the console lines it printed.
    std::vector<std::string> check(bool manual) {
        ::testing::internal::CaptureStdout();
        updater::maybe_update(manual);
        std::istringstream out(::testing::internal::GetCapturedStdout());
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line);) lines.push_back(line);
        return lines;
    }

    fs::path app_;
    TempDir outside_;
    std::unique_ptr<HttpsServer> server_;
    std::vector<double> slept_;
    std::vector<fs::path> opened_;
    std::optional<int> exit_status_;
};

}  // namespace tbtest
