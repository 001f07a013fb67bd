// The table handle: reads through the row cache, single-document writes
// under the lock, and statements run against this one table. A change to
// several documents is matched again under the lock, journaled in one write,
// and rolled back as a whole when any step fails.

#include "vorn/api/table.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "vorn/api/subqueries.hpp"
#include "vorn/api/writer.hpp"
#include "vorn/base/errors.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/base/text.hpp"
#include "vorn/engine/eval.hpp"
#include "vorn/document/parser.hpp"
#include "vorn/engine/projector.hpp"
#include "vorn/engine/streaming/borrowed_rows.hpp"
#include "vorn/model/row_builder.hpp"
#include "vorn/query/parser.hpp"
#include "vorn/storage/txn.hpp"
#include "vorn/table/checksums.hpp"
#include "vorn/table/table_files.hpp"

namespace vorn {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t slug_length = 80;

bool something_at(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::string file_text(const fs::path& path) { return text::to_utf8_lossy(path.native()); }

}  // namespace

TableLock Table::lock_for_writing() {
    // Any change a crashed writer left is rolled back first: a later
    // recovery would otherwise restore its backups over this write.
    TableLock lock = TableLock::acquire(folder_);
    if (journal_exists(folder_)) {
        recover_journal_locked(folder_);
    }
    refresh_schema();
    return lock;
}

void Table::refresh_schema() {
    std::string text;
    int error_number = 0;
    const bool read = try_read_file(folder_ / schema_file_name, text, error_number);
    if (read && text == schema_text_) {
        return;
    }
    // Read by load_schema, which words every failure; a change in between
    // only makes the next call read it once more.
    schema_ = load_schema(folder_);
    schema_text_ = read ? std::move(text) : std::string();
}

const Schema& Table::schema() {
    refresh_schema();
    return schema_;
}

Value statement_value(const SqlValue& literal, std::string_view column, const Schema& schema) {
    const FieldDef* field = schema.find_field(column);
    if (field != nullptr && field->field_type == FieldType::StringList && literal.kind() == SqlValue::Kind::String) {
        const std::string_view whole = std::get<std::string>(literal.storage);
        List items;
        for (std::size_t start = 0;;) {
            const std::size_t comma = whole.find(',', start);
            items.emplace_back(text::trim(whole.substr(start, comma == std::string_view::npos ? comma : comma - start)));
            if (comma == std::string_view::npos) {
                break;
            }
            start = comma + 1;
        }
        return Value(std::move(items));
    }
    return sql_value_to_value(literal);
}

Table::Table(fs::path folder) : folder_(std::move(folder)) {
    recover_journal(folder_);
    refresh_schema();
}

// ---------------------------------------------------------------- reads

TableLoad Table::load() {
    const std::lock_guard<std::mutex> guard(cache_mutex_);
    return load_table_snapshot(folder_, cache_);
}

std::vector<ValidationError> Table::validate() { return load().errors; }

ResultSet Table::query_sql(std::string_view sql) {
    const Statement statement = parse_query(sql);
    const auto* select = std::get_if<SelectQuery>(&statement);
    if (select == nullptr) {
        throw VornError(VornError::Kind::QueryParse, "Only SELECT queries supported");
    }
    return query(*select);
}

ResultSet Table::query(const SelectQuery& select) {
    // A table reads its own rows alone: what needs another table's would
    // be answered as if it were empty, so it is refused instead.
    if (!select.ctes.empty()) {
        throw VornError(VornError::Kind::QueryExecution, "CTEs (WITH) require a database directory");
    }
    if (!select.joins.empty() || select.from_subquery || select_has_subquery(select)) {
        throw VornError(VornError::Kind::QueryExecution,
                        "JOIN, derived tables and subqueries require a database directory");
    }
    const std::shared_ptr<const RowSnapshot> snapshot = load().snapshot;
    return execute_query_borrowed(select, snapshot->rows, &snapshot->indexes, &snapshot->cells);
}

void Table::clear_cache() {
    const std::lock_guard<std::mutex> guard(cache_mutex_);
    cache_.forget_rows();
}

std::vector<fs::path> Table::data_files() const {
    std::vector<fs::path> paths;
    try {
        for (const DocumentFile& file : list_document_files(folder_)) {
            paths.emplace_back(file.path(folder_));
        }
    } catch (const VornError&) {
        // A folder that cannot be listed has no documents to migrate.
    }
    return paths;
}

// ---------------------------------------------------------------- one document

fs::path Table::insert(const Row& fields, const std::optional<std::string>& body,
                       const std::optional<std::string>& filename, bool replace) {
    std::string name;
    if (filename) {
        name = *filename;
    } else if (const Value* title = fields.find("title")) {
        name = slugify(to_display_string(*title), slug_length);
    }
    // A title of punctuation alone has an empty slug, which would name the
    // file ".md".
    if (name.empty() && !filename) {
        throw VornError(VornError::Kind::Other, "Cannot derive filename: provide 'title' in data or pass filename");
    }
    name = row_file_name(name);
    const fs::path path = folder_ / name;

    const TableLock lock = lock_for_writing();
    std::optional<std::string> created;
    std::optional<std::string> previous;
    if (something_at(path)) {
        if (!replace) {
            throw VornError(VornError::Kind::Other, "File already exists: " + text::to_utf8_lossy(name));
        }
        for (const auto& [key, value] : read_existing(path).frontmatter) {
            if (key == "created") {
                created = value;
                break;
            }
        }
        previous = read_utf8_file(path);
    }
    std::string frontmatter = serialize_frontmatter(fields, schema_, created);
    const std::string content = body ? frontmatter + composed_body(*body)
                                     : new_document(std::move(frontmatter), fields, schema_, text::to_utf8_lossy(name));
    write_and_validate(path, content, previous, schema_, folder_);
    clear_cache();
    return path;
}

fs::path Table::update(std::string_view filename, const Row& fields, const std::optional<std::string>& body) {
    const std::string name = row_file_name(filename);
    const TableLock lock = lock_for_writing();
    return update_no_lock(name, fields, body);
}

fs::path Table::update_no_lock(std::string_view filename, const Row& fields, const std::optional<std::string>& body,
                               Durability durability, ChecksumFile* record) {
    const std::string name = row_file_name(filename);
    const fs::path path = folder_ / name;
    if (!something_at(path)) {
        throw VornError(VornError::Kind::Other, "File not found: " + text::to_utf8_lossy(name));
    }
    const std::string previous = read_utf8_file(path);
    const std::string content = updated_document(previous, fields, schema_, body, text::to_utf8_lossy(name));
    write_and_validate(path, content, previous, schema_, folder_, durability, record);
    clear_cache();
    return path;
}

fs::path Table::delete_file(std::string_view filename) {
    const std::string name = row_file_name(filename);
    const TableLock lock = lock_for_writing();
    return delete_no_lock(name);
}

fs::path Table::delete_no_lock(std::string_view filename, ChecksumFile* record) {
    const std::string name = row_file_name(filename);
    const fs::path path = folder_ / name;
    if (!something_at(path)) {
        throw VornError(VornError::Kind::Other, "File not found: " + text::to_utf8_lossy(name));
    }
    if (::unlink(path.c_str()) != 0) {
        throw VornError::io_from_errno();
    }
    clear_cache();
    edit_checksums(folder_, record, [&](ChecksumFile& checksums) { checksums.files.erase(text::to_utf8_lossy(name)); });
    return path;
}

// ---------------------------------------------------------------- statements

std::string Table::execute_sql(std::string_view sql) { return execute(parse_query(sql)); }

std::string Table::execute(const Statement& statement) {
    if (const auto* select = std::get_if<SelectQuery>(&statement)) {
        const ResultSet result = query(*select);
        return format_results(result.rows, result.columns, "table");
    }
    if (const auto* insert_query = std::get_if<InsertQuery>(&statement)) {
        refresh_schema();  // the values are typed before insert() takes the lock
        Row fields;
        const std::size_t count = std::min(insert_query->columns.size(), insert_query->values.size());
        for (std::size_t index = 0; index < count; ++index) {
            const std::string& column = insert_query->columns[index];
            fields.set(column, statement_value(insert_query->values[index], column, schema_));
        }
        const fs::path path = insert(fields, std::nullopt, std::nullopt, false);
        return "INSERT 1 (" + file_text(path.lexically_relative(folder_)) + ")";
    }
    // A subquery the database has not answered would match nothing.
    const auto refuse_subquery = [](const std::optional<WhereClause>& where) {
        if (where && where_has_subquery(*where)) {
            throw VornError(VornError::Kind::QueryExecution, "Subqueries require a database directory");
        }
    };
    if (const auto* update_query = std::get_if<UpdateQuery>(&statement)) {
        refuse_subquery(update_query->where_clause);
        return update_rows(*update_query);
    }
    if (const auto* delete_query = std::get_if<DeleteQuery>(&statement)) {
        // Run as a plain delete, RESTRICT would remove rows others still
        // refer to, and CASCADE would leave their references dangling.
        if (delete_query->mode != DeleteMode::Default) {
            throw VornError(VornError::Kind::QueryExecution, std::string(cascade_needs_database));
        }
        refuse_subquery(delete_query->where_clause);
        return delete_rows(delete_query->where_clause);
    }
    if (const auto* rename = std::get_if<AlterRenameFieldQuery>(&statement)) {
        const std::size_t count = rename_field(rename->old_name, rename->new_name);
        return "ALTER TABLE \u2014 renamed '" + rename->old_name + "' to '" + rename->new_name + "' in " +
               std::to_string(count) + " files";
    }
    if (const auto* drop = std::get_if<AlterDropFieldQuery>(&statement)) {
        const std::size_t count = drop_field(drop->field_name);
        return "ALTER TABLE \u2014 dropped '" + drop->field_name + "' from " + std::to_string(count) + " files";
    }
    if (const auto* merge = std::get_if<AlterMergeFieldsQuery>(&statement)) {
        const std::size_t count = merge_fields(merge->sources, merge->into);
        std::string sources;
        for (const std::string& source : merge->sources) {
            sources += sources.empty() ? "" : ", ";
            sources += "'" + source + "'";
        }
        return "ALTER TABLE \u2014 merged " + sources + " into '" + merge->into + "' in " + std::to_string(count) +
               " files";
    }
    throw VornError(VornError::Kind::QueryExecution,
                    "CREATE VIEW and DROP VIEW require a database directory, not a single table");
}

std::vector<std::string> Table::matching_files(const std::optional<WhereClause>& where) {
    const TableLoad loaded = load();
    const RowSnapshot& snapshot = *loaded.snapshot;
    std::vector<std::string> names;
    Evaluator evaluator;
    for (std::size_t index = 0; index < snapshot.rows.size(); ++index) {
        if (!where || evaluator.evaluate(*where, snapshot.rows[index])) {
            names.push_back(snapshot.file_names[index]);
        }
    }
    return names;
}

std::vector<std::string> Table::still_matching(const std::vector<std::string>& names,
                                               const std::optional<WhereClause>& where) const {
    std::vector<std::string> kept;
    Evaluator evaluator;
    // Each row is judged as a load gives it, with the mark of a document
    // changed since the checksum record.
    const std::optional<ChecksumFile> checksums = load_checksums(folder_);
    const bool normalize = schema_.rules.normalize_numbered_headings;
    std::string bytes;
    for (const std::string& name : names) {
        const fs::path path = folder_ / name;
        if (!something_at(path)) {
            // A file whose name is not UTF-8 loads under its name with U+FFFD
            // for the bytes it cannot read, and no file has that name: its
            // row matched, but it cannot be written by name.
            if (name.find(text::replacement_character) != std::string::npos) {
                throw VornError(VornError::Kind::Other, "Cannot write '" + name +
                                                            "': the file's name is not valid UTF-8; rename the "
                                                            "file to change its row");
            }
            continue;  // deleted in between
        }
        // Read once, for the parse and the digest alike; a file that cannot
        // be read as text goes to parse_file, which words the failure.
        int error_number = 0;
        const bool readable = try_read_file(path, bytes, error_number) && text::is_valid_utf8(bytes);
        ParsedFile parsed = readable ? parse_text(bytes, name, normalize) : parse_file(path, folder_, normalize);
        if (!validate_file(parsed, schema_).empty()) {
            continue;  // no longer a row
        }
        if (!where) {
            kept.push_back(name);
            continue;
        }
        Row row = to_row(std::move(parsed), schema_);
        if (checksums && differs_from_record(*checksums, name, readable ? content_hash(bytes) : std::string())) {
            row.set(std::string(modified_externally_column), Value(true));
        }
        if (evaluator.evaluate(*where, row)) {
            kept.push_back(name);
        }
    }
    return kept;
}

std::string Table::update_rows(const UpdateQuery& statement) {
    // Matched once without the lock, so that a statement matching nothing
    // leaves no lock file and no journal; each match is read again under
    // the lock, so that a row another writer changed in between is judged
    // as it is now.
    std::vector<std::string> names = matching_files(statement.where_clause);
    if (names.empty()) {
        return "UPDATE 0";
    }
    const TableLock lock = lock_for_writing();
    // Typed by the schema as it is under the lock.
    Row assignments;
    for (const auto& [column, literal] : statement.assignments) {
        assignments.set(column, statement_value(literal, column, schema_));
    }
    names = still_matching(names, statement.where_clause);
    if (names.empty()) {
        return "UPDATE 0";
    }
    std::vector<fs::path> paths;
    for (const std::string& name : names) {
        paths.push_back(folder_ / name);
    }
    // Each document written takes its new digest into the checksum file; a
    // rollback must take those back too, or the documents it restores would
    // read as changed by another program. The record is saved once, after
    // the last document: saved with each, a statement over n documents
    // wrote n * n entries.
    std::optional<ChecksumFile> checksums = load_checksums(folder_);
    if (checksums) {
        paths.push_back(folder_ / checksum_file_name);
    }
    const std::size_t count = with_multi_file_txn(folder_, "UPDATE", [&](TableTransaction& transaction) {
        transaction.backup_all(paths);
        for (const std::string& name : names) {
            update_no_lock(name, assignments, std::nullopt, transaction.durability(), checksums ? &*checksums : nullptr);
        }
        if (checksums) {
            save_checksums(folder_, *checksums, transaction.durability());
        }
        return names.size();
    });
    clear_cache();
    return "UPDATE " + std::to_string(count);
}

std::string Table::delete_rows(const std::optional<WhereClause>& where) {
    std::vector<std::string> names = matching_files(where);
    if (names.empty()) {
        return "DELETE 0";
    }
    const TableLock lock = lock_for_writing();
    names = still_matching(names, where);
    if (names.empty()) {
        return "DELETE 0";
    }
    return exec_delete_matched_locked(names);
}

std::string Table::exec_delete_matched(const std::vector<std::string>& file_names) {
    if (file_names.empty()) {
        return "DELETE 0";
    }
    for (const std::string& name : file_names) {
        row_file_name(name);  // refuses a name outside the folder before anything is locked
    }
    const TableLock lock = lock_for_writing();
    return exec_delete_matched_locked(file_names);
}

std::string Table::exec_delete_matched_locked(const std::vector<std::string>& file_names) {
    std::vector<std::pair<fs::path, std::string>> contents;
    for (const std::string& name : file_names) {
        const fs::path path = folder_ / row_file_name(name);
        contents.emplace_back(path, read_utf8_file(path));
    }
    const std::size_t count = with_multi_file_txn(folder_, "DELETE", [&](TableTransaction& transaction) {
        // As for UPDATE: a rollback restores the entries the deletes
        // removed, and the record is saved once.
        std::optional<ChecksumFile> checksums = load_checksums(folder_);
        if (checksums) {
            transaction.backup(folder_ / checksum_file_name);
        }
        transaction.record_deletes(std::move(contents));
        for (const std::string& name : file_names) {
            delete_no_lock(name, checksums ? &*checksums : nullptr);
        }
        if (checksums) {
            save_checksums(folder_, *checksums, transaction.durability());
        }
        return file_names.size();
    });
    clear_cache();
    return "DELETE " + std::to_string(count);
}

}  // namespace vorn
