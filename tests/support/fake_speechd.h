/*
 * The constructor opens the listening socket and starts one thread, which takes a connection,
 * answers it until it ends and then accepts the next, so clients are served one after another.
 * Incoming bytes are cut into lines at CRLF, and a line is stored before it is answered, so a test
 * can see a command whose answer is still held back. The mutex guards the lines, the connection
 * list, the closed count and the hold flag, which the test's thread and the serving thread share.
 * Destruction wakes the thread wherever it is blocked, then joins it.
 */
#pragma once
// A speech-dispatcher daemon of a test's own: a unix socket served by a thread that answers the
// protocol's few commands the SAPI voice sends and keeps every line it received, so that no real
// daemon is started. Point SPEECHD_ADDRESS ("unix_socket:<path>") at it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/unix_listener.h"

namespace tbtest {

class FakeSpeechd {
public:
    // `held`: it answers only once `release` is called, as a daemon still loading its speech module.
    explicit FakeSpeechd(const std::string& socket_path, bool held = false) : held_(held) {
        // The listener is stored before the thread starts, because serve() reads it at once and
        // without the lock.
        listener_ = tbtest::listen_unix(socket_path);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread can be blocked in three places: the wait for release, accept4 and read. The flag
    // with its notify ends the first, shutting the listener down the second, and shutting the
    // clients down the third; with one left out, the join could wait for ever.
    ~FakeSpeechd() {
        {
            std::lock_guard lk(m_);
            stop_ = true;
        }
        cv_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        {
            std::lock_guard lk(m_);
            for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
        }
        thread_.join();
    }
    void release() {
        {
            std::lock_guard lk(m_);
            held_ = false;
        }
        cv_.notify_all();
    }
    std::vector<std::string> received() const {
        std::lock_guard lk(m_);
        return lines_;
    }
    // Connections accepted and not yet closed by the voice.
    std::size_t clients() const {
        std::lock_guard lk(m_);
        // Descriptors stay in the list after their connection ends, so the difference counts the
        // open ones: three accepted and two ended gives 1.
        return clients_.size() - closed_;
    }
    bool saw(const std::string& line) const {
        const auto l = received();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    bool saw_command(const std::string& command) const {
        // Only the received line is put in upper case, so `command` must be given in upper case to
        // match.
        for (std::string l : received()) {
            for (char& c : l) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (l == command) return true;
        }
        return false;
    }

private:
    void serve() {
        while (!stop_) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            {
                std::lock_guard lk(m_);
                clients_.push_back(fd);
            }
            talk(fd);
            ::close(fd);
            std::lock_guard lk(m_);
            ++closed_;
        }
    }
    void talk(int fd) {
        std::string buf;
        bool in_text = false;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return;
            buf.append(chunk, static_cast<std::size_t>(n));
            // One read may bring several lines or part of one: "SPEAK\r\nHel" yields the line
            // "SPEAK" and leaves "Hel" in the buffer for the next read.
            for (std::size_t end; (end = buf.find("\r\n")) != std::string::npos;) {
                const std::string line = buf.substr(0, end);
                buf.erase(0, end + 2);
                {
                    std::lock_guard lk(m_);
                    lines_.push_back(line);
                }
                {
                    std::unique_lock lk(m_);
                    cv_.wait(lk, [&] { return !held_ || stop_; });
                }
                std::string reply;
                std::string command = line;  // commands are case-insensitive; the text is not a command
                for (char& c : command) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                // Text lines get no reply until the lone "." ends the message, and a text line
                // reading "list voices" is not answered as a command.
                if (in_text) {
                    if (line == ".") {
                        in_text = false;
                        reply = "225-1\r\n225 OK MESSAGE QUEUED\r\n";
                    }
                } else if (command == "SPEAK") {
                    in_text = true;
                    reply = "230 OK RECEIVING DATA\r\n";
                } else if (command == "LIST VOICES") {
                    for (const char* v : {"MALE1", "MALE2", "MALE3", "FEMALE1", "FEMALE2", "FEMALE3", "CHILD_MALE",
                                          "CHILD_FEMALE"})
                        reply += std::string("249-") + v + "\r\n";
                    reply += "249 OK VOICE LIST SENT\r\n";
                } else if (command == "LIST SYNTHESIS_VOICES") {
                    // About 49 KB in all, so the client has to put the list together from many
                    // pieces.
                    for (int i = 0; i < 2000; ++i) reply += "249-voice" + std::to_string(i) + "\tnone\tnone\r\n";
                    reply += "249 OK VOICE LIST SENT\r\n";
                } else if (command == "GET OUTPUT_MODULE") {
                    reply = "251-espeak-ng\r\n251 OK GET RETURNED\r\n";
                } else {
                    reply = "200 OK\r\n";
                }
                if (!reply.empty() && ::write(fd, reply.data(), reply.size()) < 0) return;
            }
        }
    }

    bool held_;  // guarded by m_
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    // Started in the constructor's body, when the mutex and condition variable declared below it
    // already exist.
    std::thread thread_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    std::vector<int> clients_;
    std::size_t closed_ = 0;
};

// The texts the daemon was given to speak, in order.
inline std::vector<std::string> spoken(const FakeSpeechd& daemon) {
    std::vector<std::string> texts;
    const auto lines = daemon.received();
    // Takes the line after each SPEAK, so a message of several lines gives only its first, and a
    // SPEAK with nothing after it yet gives none.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == "SPEAK" || lines[i] == "speak") texts.push_back(lines[i + 1]);
    return texts;
}

}  // namespace tbtest
