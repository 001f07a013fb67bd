// The per-table row cache: the rows of the last full load, shared, with the
// modification times that let a repeated load of an unchanged folder skip
// opening any document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#include "vorn/model/column_cells.hpp"
#include "vorn/model/schema.hpp"
#include "vorn/model/text_index.hpp"
#include "vorn/model/value.hpp"
#include "vorn/table/folder_watch.hpp"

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

// The rows of a table folder as one full load made them, in file-name order,
// with the file each came from. Shared by the cache and everyone who reads
// it, and never changed once made.
struct RowSnapshot {
    std::vector<Row> rows;
    std::vector<std::string> file_names;
    // Made from the rows as queries ask, and kept as long as they are.
    mutable TextIndexes indexes;
    mutable ColumnCells cells;
};

// A folder with fewer documents is served by comparing times, without a
// watch: comparing them costs little there (0.3 ms for 100 documents, 1.7 ms
// for 1,000, 21 ms for 9,000), and each watch holds one of the few inotify
// instances the system grants a user (128 by default), which editors and
// other programs need too. A database of many small tables would take them
// all.
inline constexpr std::size_t least_watched_documents = 256;

struct TableCache {
    // The last full load in which every document was valid and had a known
    // modification time, with those times (one per file, in order).
    std::shared_ptr<const RowSnapshot> snapshot;
    // The schema those rows were typed by, once a load through the cache
    // has kept it: served with them while the watch sees nothing.
    std::optional<Schema> schema;
    std::vector<FileTime> times;
    // The folder's time at the end of that load, and the schema file's
    // before it: rows typed by a schema that changed since are stale too.
    std::optional<FileTime> dir_mtime;
    std::optional<FileTime> schema_mtime;
    // Where the folder can be watched, the watch begun before that load: as
    // long as it saw nothing, the snapshot is served without looking at any
    // file.
    std::optional<FolderWatch> watch;
    // Whether a watch announces every change of the files of that load.
    bool watchable = false;

    // Back to the empty state: nothing is served until the next full load.
    void clear() noexcept {
        snapshot.reset();
        schema.reset();
        times.clear();
        dir_mtime.reset();
        schema_mtime.reset();
        watch.reset();
        watchable = false;
    }

    // The same after the caller changed the folder itself, but the watch is
    // kept, marked as having seen a change, for the next full load to begin
    // again: closing a watch holds up the next one the system makes.
    void forget_rows() noexcept {
        std::optional<FolderWatch> kept = std::move(watch);
        clear();
        if (kept) {
            kept->mark_changed();
            watch = std::move(kept);
        }
    }
};

}  // namespace vorn
