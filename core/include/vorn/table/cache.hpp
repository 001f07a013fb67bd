// The per-table row cache: rows of the last full load keyed by the bytes of
// their file's name (two names that differ only in bytes that are not UTF-8
// stay two entries), with the modification times that let a repeated load of
// an unchanged folder skip opening any document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vorn/model/value.hpp"

namespace vorn {

// A file-system modification time, compared exactly (sub-second part too).
struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    friend bool operator==(FileTime, FileTime) = default;
};

// The modification time of `path` (following links), or nothing when the
// file system cannot give one.
std::optional<FileTime> modification_time(const std::filesystem::path& path) noexcept;

struct CachedRow {
    Row row;  // a copy; never the row handed to a caller
    FileTime mtime;
};

struct TableCache {
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, CachedRow, NameHash, std::equal_to<>> rows;
    // The folder's time at the end of the last full load.
    std::optional<FileTime> dir_mtime;

    // Back to the empty state: nothing is served until the next full load.
    void clear() noexcept {
        rows.clear();
        dir_mtime.reset();
    }
};

}  // namespace vorn
