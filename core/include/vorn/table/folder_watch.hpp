// A watch on a table folder that tells, without looking at each file,
// whether anything in it changed since the watch began: the fast path of the
// row cache, which otherwise compares every file's modification time.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "vorn/base/file_io.hpp"

namespace vorn {

class FolderWatch {
public:
    // A watch on `folder`, or nothing where a change might go unreported:
    // with fast paths off, on a file system that is not a local one (a
    // network share's changes made elsewhere are never announced here), or
    // when the system gives no watch. Start it before reading the folder, so
    // that a change made while reading is seen.
    static std::optional<FolderWatch> start(const std::filesystem::path& folder);

    // Whether nothing in the folder changed since the watch began: no file
    // created, written, removed, renamed or touched, the folder itself
    // neither moved nor removed, and its path still naming the same folder
    // (a parent moved or a symbolic link retargeted is not announced). In a
    // process forked since the watch began, always false: the two processes
    // share the watch, and either one reading it takes the other's news.
    // Once it answers false it always will, until restarted.
    bool unchanged();

    // Begins the watch again, for a full load about to read the folder:
    // what it saw so far is dropped, and it answers for changes from now on.
    // False, and the watch useless, where it cannot go on: in another
    // process than the one that began it, once the folder was removed or its
    // path names another folder, or when the system lost its watch.
    // Reusing a watch spares the system closing one, which holds up the
    // next watch any process makes for several milliseconds.
    bool restart();

    // Makes `unchanged` answer false until the next restart: the folder was
    // changed by the caller.
    void mark_changed() noexcept { changed_ = true; }

    // Whether the watch on the folder holding `file` announces every change
    // of it: it is missing (its creation is announced) or a regular file
    // with no other name. Changes made through a symbolic link's target, or
    // through another hard link, are announced only to the folder they are
    // made in.
    static bool announces_changes_of(const std::filesystem::path& file);

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        friend bool operator==(Identity, Identity) = default;
    };
    static std::optional<Identity> identity_of(const std::filesystem::path& folder) noexcept;
    // Reads the pending events (up to the first change, or all of them),
    // noting a change and a lost watch; false when reading failed.
    bool read_events(bool until_changed);

    FolderWatch(UniqueFd descriptor, std::filesystem::path folder, Identity identity) noexcept
        : descriptor_(std::move(descriptor)), folder_(std::move(folder)), identity_(identity), owner_(::getpid()) {}
    UniqueFd descriptor_;
    std::filesystem::path folder_;
    Identity identity_;
    pid_t owner_;
    bool changed_ = false;
    bool lost_ = false;  // the system removed the watch (the folder went)
};

}  // namespace vorn
