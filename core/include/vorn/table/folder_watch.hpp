// A watch on a table folder that tells, without looking at each file,
// whether anything in it changed since the watch began: the fast path of the
// row cache, which otherwise compares every file's modification time.
#pragma once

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
    // created, written, removed, renamed or touched, and the folder itself
    // neither moved nor removed. Once it answers false it always will.
    bool unchanged();

private:
    explicit FolderWatch(UniqueFd descriptor) noexcept : descriptor_(std::move(descriptor)) {}
    UniqueFd descriptor_;
    bool changed_ = false;
};

}  // namespace vorn
