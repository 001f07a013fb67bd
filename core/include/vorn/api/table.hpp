// The handle on one table folder: rows read through the row cache, and the
// only place where rows are created, rewritten and removed. Every write
// holds the table lock, goes through the durable write, is validated and
// undone when invalid; a change to several files keeps a journal, and one
// that fails is rolled back before the lock is released.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/engine/pipeline.hpp"
#include "vorn/model/schema.hpp"
#include "vorn/model/validator.hpp"
#include "vorn/model/value.hpp"
#include "vorn/query/ast.hpp"
#include "vorn/storage/txn.hpp"
#include "vorn/table/cache.hpp"
#include "vorn/table/checksums.hpp"
#include "vorn/table/loader.hpp"

namespace vorn {

// Foreign keys, which CASCADE and RESTRICT follow, are a database's: a DELETE
// with either is refused over one table folder (QueryExecution).
inline constexpr std::string_view cascade_needs_database = "CASCADE/RESTRICT requires a database directory";

class Table {
public:
    // Opens `folder`: a change a crash interrupted is rolled back first
    // (under the table lock), then the schema is loaded. Throws VornError
    // (JournalRecovery, SchemaNotFound, SchemaInvalid, Parse, Io).
    explicit Table(std::filesystem::path folder);
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const std::filesystem::path& path() const noexcept { return folder_; }
    // The schema as the schema file holds it now (see refresh_schema).
    const Schema& schema();

    TableLoad load();
    std::vector<ValidationError> validate();
    // A SELECT over the rows. Throws VornError(QueryParse) "Only SELECT
    // queries supported" for any other statement.
    ResultSet query_sql(std::string_view sql);
    ResultSet query(const SelectQuery& query);

    // Writes one new document and returns its path. Without `filename`, the
    // slug of the `title` field names it. Throws VornError(Other) for a name
    // that cannot be derived, a file that exists (unless `replace`) and a
    // document that fails validation (nothing is left changed).
    std::filesystem::path insert(const Row& fields, const std::optional<std::string>& body,
                                 const std::optional<std::string>& filename, bool replace);
    // Rewrites the frontmatter entries of `fields` in one document (and its
    // body, when given); every other entry keeps its exact text.
    std::filesystem::path update(std::string_view filename, const Row& fields, const std::optional<std::string>& body);
    // The same for a caller that holds the table lock (and, to defer the
    // write's sync, a transaction). A caller changing many documents passes
    // the checksum record it loaded, takes the entries there, and saves it
    // once (see write_and_validate).
    std::filesystem::path update_no_lock(std::string_view filename, const Row& fields,
                                         const std::optional<std::string>& body,
                                         Durability durability = Durability::Now, ChecksumFile* record = nullptr);
    // Removes one document and its checksum entry (from `record`, when
    // given, as for update_no_lock).
    std::filesystem::path delete_file(std::string_view filename);
    std::filesystem::path delete_no_lock(std::string_view filename, ChecksumFile* record = nullptr);

    // Runs one statement against this table and returns its result text:
    // a SELECT as the fitted text table, INSERT, UPDATE, DELETE and ALTER
    // TABLE as their counts.
    std::string execute_sql(std::string_view sql);
    std::string execute(const Statement& statement);
    // Deletes the named files (names inside the folder) as one journaled
    // change: "DELETE {count}".
    std::string exec_delete_matched(const std::vector<std::string>& file_names);
    // The same for a caller that holds the table lock.
    std::string exec_delete_matched_locked(const std::vector<std::string>& file_names);

    // The folder's documents: every "*.md" entry but the schema, by path.
    std::vector<std::filesystem::path> data_files() const;

    // Field migrations over every document and the schema, under the lock
    // and one journal; each returns the number of documents changed.
    std::size_t rename_field(const std::string& old_name, const std::string& new_name);
    std::size_t drop_field(const std::string& name);
    std::size_t merge_fields(const std::vector<std::string>& sources, const std::string& into);

    // Forgets the cached rows, so that the next load reads every document.
    void clear_cache();

private:
    // The table lock for one write, taken after any change a crash left in
    // the folder is rolled back; the schema is then the file's as it is.
    TableLock lock_for_writing();
    // Reads the schema file again when its bytes differ from those the
    // schema was read from. Loads follow the schema file, so writes and
    // the schema handed out follow it too: a handle kept open while the
    // schema changes judges every document by one schema, never by an old
    // one for writes and the new one for reads.
    void refresh_schema();
    // Drops the cached rows and reads the changed schema back.
    void after_migration();
    // The file names (as the loader read them) of the rows matching `where`,
    // or of every row without one.
    std::vector<std::string> matching_files(const std::optional<WhereClause>& where);
    // Those of `names` whose document, read again now, is still a row that
    // matches `where`.
    std::vector<std::string> still_matching(const std::vector<std::string>& names,
                                            const std::optional<WhereClause>& where) const;
    std::string update_rows(const UpdateQuery& statement);
    std::string delete_rows(const std::optional<WhereClause>& where);

    std::filesystem::path folder_;
    Schema schema_;
    std::string schema_text_;  // the bytes schema_ was read from
    std::mutex cache_mutex_;  // held for a whole load
    TableCache cache_;
};

// The value an INSERT or UPDATE stores for a literal assigned to `column`: a
// string for a `string[]` field is split at every "," into trimmed items;
// anything else converts as the literal reads.
Value statement_value(const SqlValue& literal, std::string_view column, const Schema& schema);

}  // namespace vorn
