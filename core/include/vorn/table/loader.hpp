// Table loading: a folder of documents becomes the rows of its valid
// documents and the findings of its invalid ones, parsed in parallel and
// gathered in file-name order, optionally served from a row cache.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "vorn/table/cache.hpp"
#include "vorn/model/value.hpp"
#include "vorn/model/schema.hpp"
#include "vorn/model/validator.hpp"

namespace vorn {

// Takes each row, in file-name order, on the calling thread.
using RowSink = std::function<void(Row&&)>;

struct LoadedDocuments {
    std::vector<Row> rows;                 // ascending file-name order; empty when a sink took them
    std::vector<ValidationError> errors;   // grouped by file in the same order
    // The file name of each row, beside it. A document's own `path` key
    // replaces its row's path column, so writes find files by these.
    std::vector<std::string> file_names;
};

struct LoadedTable {
    Schema schema;
    std::vector<Row> rows;
    std::vector<ValidationError> errors;
    std::vector<std::string> file_names;  // as in LoadedDocuments
};

// Loads every document of `folder` against `schema`. Rows whose bytes
// differ from the checksum record get `_modified_externally` = true. Throws
// VornError(Io) only when the folder cannot be listed. With a sink, rows are
// handed to it as they are ready instead of being collected (whatever the
// sink throws propagates).
LoadedDocuments load_md_files(const std::filesystem::path& folder, const Schema& schema, const RowSink& sink = {});

// The same, with a row for every document that could be read, valid or
// not, beside the findings: what must be seen of every document, such as
// the references a delete would leave dangling.
LoadedDocuments load_every_document(const std::filesystem::path& folder, const Schema& schema);

// A load through a table's row cache (held exclusively by the caller for the
// whole call): an unchanged folder is served from memory without opening a
// document, and a full load refills the cache when every document is valid.
// The rows are shared with the cache.
struct CachedLoad {
    std::shared_ptr<const RowSnapshot> snapshot;
    std::vector<ValidationError> errors;
};
CachedLoad load_md_files_cached(const std::filesystem::path& folder, const Schema& schema, TableCache& cache);

// load_schema, then load_md_files.
LoadedTable load_table(const std::filesystem::path& folder, const RowSink& sink = {});

// A load of a table folder through its row cache: its schema, its valid
// rows (shared with the cache) and every finding.
struct TableLoad {
    Schema schema;
    std::shared_ptr<const RowSnapshot> snapshot;
    std::vector<ValidationError> errors;
};
// load_schema, then load_md_files_cached; while the folder's watch sees
// nothing, the schema is served from the cache with the rows.
TableLoad load_table_snapshot(const std::filesystem::path& folder, TableCache& cache);

// load_table_snapshot, the rows copied.
LoadedTable load_table_cached(const std::filesystem::path& folder, TableCache& cache);

}  // namespace vorn
