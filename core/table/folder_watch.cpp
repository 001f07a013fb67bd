// The folder watch over inotify: one watch per table folder, read without
// blocking; any event but the opening of the lock file counts as a change.

#include "vorn/table/folder_watch.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "vorn/base/fast_paths.hpp"

namespace vorn {

namespace {

// File systems whose every change, made by any process, is announced to a
// watch: local disks and memory. Network and user-space file systems can
// change without a word and are left to the modification times.
bool announces_every_change(const std::filesystem::path& folder) {
    struct statfs status {};
    if (::statfs(folder.c_str(), &status) != 0) {
        return false;
    }
    constexpr unsigned long ext4 = 0xEF53;
    constexpr unsigned long xfs = 0x58465342;
    constexpr unsigned long btrfs = 0x9123683E;
    constexpr unsigned long tmpfs = 0x01021994;
    constexpr unsigned long f2fs = 0xF2F52010;
    constexpr unsigned long overlay = 0x794C7630;
    switch (static_cast<unsigned long>(status.f_type)) {
        case ext4:
        case xfs:
        case btrfs:
        case tmpfs:
        case f2fs:
        case overlay: return true;
        default: return false;
    }
}

// Writers open the lock file to wait for it; that changes no row.
constexpr std::string_view lock_file = ".vorn_lock";

}  // namespace

std::optional<FolderWatch::Identity> FolderWatch::identity_of(const std::filesystem::path& folder) noexcept {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return Identity{status.st_dev, status.st_ino};
}

bool FolderWatch::announces_changes_of(const std::filesystem::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        return errno == ENOENT;
    }
    return S_ISREG(status.st_mode) && status.st_nlink == 1;
}

std::optional<FolderWatch> FolderWatch::start(const std::filesystem::path& folder) {
    if (!fast_paths_enabled() || !announces_every_change(folder)) {
        return std::nullopt;
    }
    // Taken before the watch is added: a folder put in the path's place in
    // between is then a different folder when the watch is asked.
    const std::optional<Identity> identity = identity_of(folder);
    if (!identity) {
        return std::nullopt;
    }
    UniqueFd descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!descriptor) {
        return std::nullopt;
    }
    constexpr std::uint32_t changes = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    if (::inotify_add_watch(descriptor.get(), folder.c_str(), changes) < 0) {
        return std::nullopt;
    }
    return FolderWatch(std::move(descriptor), folder, *identity);
}

bool FolderWatch::read_events(bool until_changed) {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    while (!(until_changed && changed_)) {
        const ssize_t length = ::read(descriptor_.get(), buffer.data(), buffer.size());
        if (length < 0) {
            // Nothing pending. Anything else is taken as a change, which
            // only costs a full load, and as a watch that cannot go on.
            return errno == EAGAIN;
        }
        for (ssize_t offset = 0; offset < length;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + offset, sizeof event);
            const char* name = buffer.data() + offset + sizeof event;
            const std::string_view file = event.len > 0 ? std::string_view(name) : std::string_view();
            changed_ = changed_ || file != lock_file;
            lost_ = lost_ || (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) != 0;
            offset += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    return true;
}

bool FolderWatch::unchanged() {
    // Checked before the events are read, so that a forked process leaves
    // them to the process that began the watch.
    if (!changed_ && (::getpid() != owner_ || identity_of(folder_) != identity_)) {
        changed_ = true;
    }
    if (!changed_ && !read_events(true)) {
        changed_ = true;
    }
    return !changed_;
}

bool FolderWatch::restart() {
    if (::getpid() != owner_ || lost_ || identity_of(folder_) != identity_) {
        return false;
    }
    // Every event so far is read and dropped; the folder's state from here on
    // is what the load about to begin reads.
    if (!read_events(false) || lost_) {
        lost_ = true;
        return false;
    }
    changed_ = false;
    return true;
}

}  // namespace vorn
