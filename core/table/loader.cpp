// Table loading. Workers on the process-wide oneTBB pool read, parse and
// validate one file each into a slot of their own; the calling thread then
// walks the slots in file-name order, so the outcome equals a sequential pass.

#include "vorn/table/loader.hpp"

#include <fcntl.h>

#include <algorithm>
#include <thread>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "vorn/table/checksums.hpp"
#include "vorn/base/errors.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/document/parser.hpp"
#include "vorn/model/row_builder.hpp"
#include "vorn/table/table_files.hpp"
#include "vorn/base/text.hpp"

namespace vorn {

namespace {

struct FileResult {
    std::optional<Row> row;
    std::vector<ValidationError> errors;
    std::optional<FileTime> mtime;
    bool single_link = false;  // the file read has no other name
    std::string digest;  // of the bytes parsed; only when a checksum record exists
    bool built_by_caller = false;  // parsed on the thread that called the load
};

// `buffer` is reused across the files of one worker.
FileResult load_one(const DocumentFile& file, const std::filesystem::path& folder, int folder_fd,
                    const Schema& schema, bool want_digest, bool every_document, std::string& buffer) {
    FileResult result;
    const bool normalize = schema.rules.normalize_numbered_headings;
    try {
        int error_number = 0;
        ParsedFile parsed;
        // The time comes from the open file before its bytes are read: a
        // change racing with the read leaves a newer time on disk than in
        // the cache, never the reverse, so a stale row is never served.
        ModificationTime modified;
        std::size_t length = 0;
        const bool read =
            folder_fd >= 0
                ? read_file_at(folder_fd, file.raw_name.c_str(), buffer, length, error_number, &modified)
                : read_file_at(AT_FDCWD, file.path(folder).c_str(), buffer, length, error_number, &modified);
        const std::string_view content(buffer.data(), read ? length : 0);
        if (read && text::is_valid_utf8(content)) {
            result.mtime = FileTime{modified.seconds, modified.nanoseconds};
            result.single_link = modified.links == 1;
            // Every path is the folder joined with the entry name, so the
            // name is the path relative to the folder.
            parsed = parse_text(content, file.name, normalize);
            if (want_digest) {
                result.digest = content_hash(content);
            }
        } else {
            // parse_file owns the wording of read failures; let it fail again
            // (or succeed, if the file became readable in between).
            const std::filesystem::path path = file.path(folder);
            result.mtime = modification_time(path);
            parsed = parse_file(path, folder, normalize);
            if (want_digest && try_read_file(path, buffer, error_number)) {
                result.digest = content_hash(buffer);
            }
        }
        result.errors = validate_file(parsed, schema);
        if (result.errors.empty() || every_document) {
            result.row = to_row(std::move(parsed), schema);
        }
    } catch (const VornError& failure) {
        result.errors.push_back(ValidationError{text::to_utf8_lossy(file.path(folder)), ErrorType::ParseError,
                                                failure.display(), std::nullopt, std::nullopt});
    }
    return result;
}

// Whether the cache's snapshot is the folder as it is now: the same files,
// each with the time it had when it was read.
bool cache_is_fresh(const std::filesystem::path& folder, const std::vector<DocumentFile>& files,
                    const TableCache& cache) {
    if (!cache.snapshot || cache.snapshot->file_names.size() != files.size()) {
        return false;
    }
    const std::optional<FileTime> folder_time = modification_time(folder);
    if (!folder_time || !cache.dir_mtime || *folder_time != *cache.dir_mtime) {
        return false;
    }
    const std::optional<FileTime> schema_time = modification_time(folder / schema_file_name);
    if (!schema_time || schema_time != cache.schema_mtime) {
        return false;
    }
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (files[index].name != cache.snapshot->file_names[index]) {
            return false;
        }
        const std::optional<FileTime> file_time = modification_time(files[index].path(folder));
        if (!file_time || *file_time != cache.times[index]) {
            return false;
        }
    }
    return true;
}

// A task group that is always waited for: if delivering a batch throws, the
// parse running beside it must finish before the buffers it writes go away.
struct BackgroundWork {
    tbb::task_group group;
    bool finished = false;
    void finish() {
        finished = true;
        group.wait();
    }
    BackgroundWork() = default;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;
    ~BackgroundWork() {
        if (!finished) {
            try {
                group.wait();
            } catch (...) {
                // The exception already unwinding is the one to report.
            }
        }
    }
};

}  // namespace

namespace {

// The full load. With `times`, each row's file time (as the open file gave
// it before its bytes were read) is recorded beside it, or the whole vector
// emptied when one is unknown; `watchable` then tells whether a watch on the
// folder announces every change of every file read.
LoadedDocuments load_documents(const std::filesystem::path& folder, const std::vector<DocumentFile>& files,
                               const Schema& schema, const RowSink& sink, std::vector<FileTime>* times,
                               bool* watchable = nullptr, bool every_document = false) {

    LoadedDocuments loaded;
    auto deliver = [&](Row&& row, const std::string& file_name) {
        if (sink) {
            sink(std::move(row));
        } else {
            loaded.rows.push_back(std::move(row));
            loaded.file_names.push_back(file_name);
        }
    };

    // Read before the parse so workers can digest the bytes they already
    // hold instead of reading every file a second time.
    const std::optional<ChecksumFile> checksums = load_checksums(folder);

    // Files are opened relative to the folder; if it cannot be opened as
    // such, each file is opened by its full path instead.
    const UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!sink) {
        loaded.rows.reserve(files.size());
        loaded.file_names.reserve(files.size());
    }
    // Batches bound the rows alive at once when a sink takes them away, and
    // keep each batch's rows warm in the cache while they are delivered.
    // While the calling thread delivers one batch (for Python, building its
    // dicts), the workers already parse the next, so the two costs overlap
    // instead of adding up.
    constexpr std::size_t batch_size = 1024;
    // Nothing runs beside the delivery of the last batch, so the table ends
    // in a short one rather than in whatever a full batch leaves over.
    constexpr std::size_t last_batch_size = 256;
    auto batch_end = [&](std::size_t first) {
        const std::size_t remaining = files.size() - first;
        if (remaining > batch_size) {
            return first + batch_size;
        }
        return remaining > last_batch_size ? files.size() - last_batch_size : files.size();
    };
    // One read buffer per thread for the whole table.
    tbb::enumerable_thread_specific<std::string> buffers;
    // Each thread frees the rows it built, beside the other thread's work.
    // The allocator gives each thread an arena of its own, and a block one
    // thread frees into another's arena waits for that arena's lock while
    // its owner allocates: with section texts of a kilobyte and more, that
    // was thousands of sleeps a load.
    const std::thread::id caller = std::this_thread::get_id();
    auto parse_batch = [&](std::size_t first, std::vector<FileResult>& results) {
        const std::size_t last = batch_end(first);
        results.assign(last - first, FileResult{});  // frees what is left of a delivered batch
        tbb::parallel_for(tbb::blocked_range<std::size_t>(first, last), [&](const tbb::blocked_range<std::size_t>& range) {
            std::string& buffer = buffers.local();
            const bool by_caller = std::this_thread::get_id() == caller;
            for (std::size_t i = range.begin(); i != range.end(); ++i) {
                FileResult& result = results[i - first];
                result = load_one(files[i], folder, folder_fd.get(), schema, checksums.has_value(), every_document, buffer);
                result.built_by_caller = by_caller;
            }
        });
    };
    auto free_rows_built_by_caller = [](std::vector<FileResult>& results) {
        for (FileResult& result : results) {
            if (result.built_by_caller) {
                result = FileResult{};
            }
        }
    };
    bool all_times_known = true;
    auto deliver_batch = [&](std::size_t first, std::vector<FileResult>& results) {
        for (std::size_t i = first; i < first + results.size(); ++i) {
            FileResult& result = results[i - first];
            for (ValidationError& error : result.errors) {
                loaded.errors.push_back(std::move(error));
            }
            if (files[i].shares_name) {
                // Its row stays, but nothing can tell its changes from the
                // other file's: the user is told to give it a name of its own.
                loaded.errors.push_back(ValidationError{
                    files[i].name, ErrorType::ParseError,
                    "File name is not valid UTF-8 and reads as the name of another file in the folder: changes to "
                    "either are not tracked until one is renamed",
                    std::nullopt, std::nullopt});
            }
            if (!result.row) {
                continue;
            }
            Row& row = *result.row;
            // A name two files share has no entry that is surely this file's:
            // comparing would mark a file unchanged since the record.
            if (checksums && !files[i].shares_name && differs_from_record(*checksums, files[i].name, result.digest)) {
                row.set(std::string(modified_externally_column), Value(true));
            }
            if (times != nullptr) {
                times->push_back(result.mtime.value_or(FileTime{}));
                all_times_known = all_times_known && result.mtime.has_value();
            }
            if (watchable != nullptr) {
                *watchable = *watchable && files[i].regular_entry && result.single_link;
            }
            deliver(std::move(row), files[i].name);
        }
    };

    std::vector<FileResult> current;
    std::vector<FileResult> next;
    if (!files.empty()) {
        parse_batch(0, current);
    }
    for (std::size_t first = 0; first < files.size();) {
        const std::size_t next_first = first + current.size();
        if (next_first >= files.size()) {
            deliver_batch(first, current);
            break;
        }
        BackgroundWork background;
        background.group.run([&] { parse_batch(next_first, next); });
        deliver_batch(first, current);
        free_rows_built_by_caller(current);
        background.finish();
        std::swap(current, next);
        first = next_first;
    }
    if (times != nullptr && !all_times_known) {
        times->clear();
    }
    return loaded;
}

}  // namespace

LoadedDocuments load_md_files(const std::filesystem::path& folder, const Schema& schema, const RowSink& sink) {
    return load_documents(folder, list_document_files(folder), schema, sink, nullptr);
}

LoadedDocuments load_every_document(const std::filesystem::path& folder, const Schema& schema) {
    return load_documents(folder, list_document_files(folder), schema, {}, nullptr, nullptr, true);
}

CachedLoad load_md_files_cached(const std::filesystem::path& folder, const Schema& schema, TableCache& cache) {
    // The one place that chooses the fast path: a watch that saw nothing
    // since the cached load.
    if (cache.snapshot && cache.watch && cache.watch->unchanged()) {
        return CachedLoad{cache.snapshot, {}};
    }
    // A watch that saw a change means a full load. Without one, every
    // file's time is compared.
    const bool seen_changing = cache.watch.has_value();
    std::vector<DocumentFile> files = list_document_files(folder);
    std::optional<FolderWatch> watch;
    if (files.size() >= least_watched_documents) {
        // The watch begins before any document is read, and the folder is
        // listed again once it has. The one that saw the change begins
        // again where it can: a watch made anew for every load would hold
        // up each load for the milliseconds the system takes to close the
        // one before.
        if (cache.watch && cache.watch->restart()) {
            watch = std::move(cache.watch);
        } else {
            watch = FolderWatch::start(folder);
        }
        if (watch) {
            files = list_document_files(folder);
        }
    }
    if (!seen_changing && cache_is_fresh(folder, files, cache)) {
        if (cache.watchable) {
            cache.watch = std::move(watch);
        }
        return CachedLoad{cache.snapshot, {}};
    }
    cache.clear();
    const std::optional<FileTime> schema_time = modification_time(folder / schema_file_name);
    std::vector<FileTime> times;
    bool watchable = true;
    LoadedDocuments loaded = load_documents(folder, files, schema, {}, &times, &watchable);
    // A file changed through another name than its entry here (a link's
    // target, another hard link) goes unannounced: such a folder is served
    // by comparing times, as is a small one.
    watchable = watchable && files.size() >= least_watched_documents &&
                FolderWatch::announces_changes_of(folder / schema_file_name);
    auto snapshot = std::make_shared<RowSnapshot>(RowSnapshot{std::move(loaded.rows), std::move(loaded.file_names), {}, {}});
    // Only a folder of valid documents whose times are all known can be
    // served again: any other is read anew at every load.
    if (loaded.errors.empty() && times.size() == files.size()) {
        cache.snapshot = snapshot;
        cache.times = std::move(times);
        cache.dir_mtime = modification_time(folder);
        cache.schema_mtime = schema_time;
        cache.watchable = watchable;
        if (watchable) {
            cache.watch = std::move(watch);
        }
    } else if (watch) {
        // Read anew at every load, the folder keeps its watch only to begin
        // it again then, rather than close it and make another.
        watch->mark_changed();
        cache.watch = std::move(watch);
    }
    return CachedLoad{std::move(snapshot), std::move(loaded.errors)};
}

LoadedTable load_table(const std::filesystem::path& folder, const RowSink& sink) {
    Schema schema = load_schema(folder);
    LoadedDocuments documents = load_md_files(folder, schema, sink);
    return LoadedTable{std::move(schema), std::move(documents.rows), std::move(documents.errors),
                       std::move(documents.file_names)};
}

TableLoad load_table_snapshot(const std::filesystem::path& folder, TableCache& cache) {
    // The watch covers the schema file too, so one that saw nothing since
    // the cached load vouches for both.
    if (cache.snapshot && cache.schema && cache.watch && cache.watch->unchanged()) {
        return TableLoad{*cache.schema, cache.snapshot, {}};
    }
    // A schema changed after it was read but before the load began its
    // watch would go unseen: the load is then not kept.
    const std::optional<FileTime> schema_time = modification_time(folder / schema_file_name);
    Schema schema = load_schema(folder);
    CachedLoad loaded = load_md_files_cached(folder, schema, cache);
    if (cache.snapshot && cache.snapshot == loaded.snapshot) {
        if (schema_time && schema_time == modification_time(folder / schema_file_name)) {
            cache.schema = schema;
        } else {
            cache.clear();
        }
    }
    return TableLoad{std::move(schema), std::move(loaded.snapshot), std::move(loaded.errors)};
}

LoadedTable load_table_cached(const std::filesystem::path& folder, TableCache& cache) {
    TableLoad loaded = load_table_snapshot(folder, cache);
    return LoadedTable{std::move(loaded.schema), loaded.snapshot->rows, std::move(loaded.errors),
                       loaded.snapshot->file_names};
}

}  // namespace vorn
