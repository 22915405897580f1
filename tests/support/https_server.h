#pragma once
// A small HTTPS server on 127.0.0.1 for tests of the program's downloads: it serves fixed replies
// by path, with a self-signed certificate that a test trusts explicitly (the system never does).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tbtest {

// A self-signed certificate for "127.0.0.1" and "localhost", made fresh by the test.
struct TestCertificate {
    std::string cert_pem;
    std::string key_pem;
};
TestCertificate make_test_certificate();

class HttpsServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        // Goes silent and holds the connection open until the server stops: before the reply,
        // or after this many bytes of the body.
        enum class Stall { None, BeforeReply, MidBody } stall = Stall::None;
        std::size_t stall_after = 0;
    };

    explicit HttpsServer(const TestCertificate& certificate);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // What a GET of `path` answers; an unknown path answers 404.
    void serve(const std::string& path, Reply reply);
    // "https://127.0.0.1:<port><path>".
    std::string url(const std::string& path) const;
    // How many requests reached `path`.
    int hits(const std::string& path) const;

private:
    void accept_loop();
    void handle(int fd);
    Reply reply_for(const std::string& path);
    void stall();

    void* ctx_ = nullptr;  // SSL_CTX
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::map<std::string, Reply> replies_;
    std::map<std::string, int> hits_;
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace tbtest
