#pragma once
// Files as a player's program meets them when the tests run as an administrator, whose rights would
// read and write past what a player meets: a thread that reads only as permissions allow, and a
// folder mounted read-only over itself (a read-only disk, which stops an administrator too).
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tbtest {

// While it lives, the calling thread reads and writes files only as their permissions allow: an
// administrator's rights to pass them are set aside (other threads keep theirs).
class PermissionsApply {
public:
    PermissionsApply() {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header_, lowered);
    }
    ~PermissionsApply() { ::syscall(SYS_capset, &header_, saved_); }
    PermissionsApply(const PermissionsApply&) = delete;
    PermissionsApply& operator=(const PermissionsApply&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

// While it lives, `folder` is mounted read-only over itself: nothing in it can be created, replaced or
// written, by anyone. `mounted()` is false where the system refuses (no right to mount): a test skips.
class ReadOnlyMount {
public:
    explicit ReadOnlyMount(const std::filesystem::path& folder) : folder_(folder.string()) {
        if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
        mounted_ = true;
        if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) release();
    }
    ~ReadOnlyMount() { release(); }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

    bool mounted() const { return mounted_; }
    // Gives the folder back as it was.
    void release() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
        mounted_ = false;
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

}  // namespace tbtest
