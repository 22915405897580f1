#pragma once
// A listening unix stream socket at a path, for tests that stand in for a local daemon.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

namespace tbtest {

// The listening socket's descriptor (close-on-exec); a failure is a test failure.
inline int listen_unix(const std::string& path, int backlog = 8) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    EXPECT_EQ(::listen(fd, backlog), 0) << path;
    return fd;
}

}  // namespace tbtest
