// A database directory's own `_vorn.md`: its name, the foreign keys between
// its tables, its stored views and sync settings; and the tables of a loaded
// database as every cross-table operation reads them.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/model/column_cells.hpp"
#include "vorn/model/schema.hpp"
#include "vorn/model/text_index.hpp"
#include "vorn/model/validator.hpp"
#include "vorn/model/value.hpp"

namespace vorn {

struct ForeignKey {
    std::string from_table;   // the referencing side
    std::string from_column;
    std::string to_table;     // the referenced side
    std::string to_column;
    friend bool operator==(const ForeignKey&, const ForeignKey&) = default;
};

struct ViewDef {
    std::string name;
    std::string query;  // the SELECT as written; parsed when the view is materialised
    friend bool operator==(const ViewDef&, const ViewDef&) = default;
};

struct SyncConfig {
    std::string remote_host;
    std::string remote_path;
    std::optional<std::string> ssh_key;
    friend bool operator==(const SyncConfig&, const SyncConfig&) = default;
};

struct DatabaseConfig {
    std::string name;
    std::vector<ForeignKey> foreign_keys;  // file order
    std::vector<ViewDef> views;            // file order
    std::optional<SyncConfig> sync;
    friend bool operator==(const DatabaseConfig&, const DatabaseConfig&) = default;
};

// One table of a loaded database, a stored view or a common table
// expression: its schema and its rows. The rows are shared, never changed
// once loaded (a table's row cache may hold the same ones).
struct TableData {
    Schema schema;
    std::shared_ptr<const std::vector<Row>> rows;
    // A table's own folder, as found in the directory; empty for a view or
    // a common table expression.
    std::filesystem::path folder;
    // The file each row was read from, beside it (empty for a view).
    std::shared_ptr<const std::vector<std::string>> file_names;
    // The indexes kept beside a table's cached rows (null for a view).
    std::shared_ptr<TextIndexes> indexes;
    // The cell lists kept beside them (null for a view).
    std::shared_ptr<ColumnCells> cells;

    std::size_t row_count() const noexcept { return rows ? rows->size() : 0; }
    // The file row `index` was read from (a frontmatter key `path` may have
    // replaced that column); a table that does not list them (a view) names
    // its rows by their `path` text; nothing when neither is there.
    std::optional<std::string_view> row_file(std::size_t index) const;
};

// Tables and views by name.
using TableMap = std::map<std::string, TableData, std::less<>>;

// Whether `path` holds a `_vorn.md` that declares `type: database`. Never
// fails: any problem means false.
bool is_database_dir(const std::filesystem::path& path);

// Reads and checks `path`/_vorn.md. Throws VornError: ConfigInvalid with the
// message naming what is wrong, Parse when the file cannot be read.
DatabaseConfig load_database_config(const std::filesystem::path& path);

// Writes the configuration's views into `path`/_vorn.md; nothing else of
// the file's frontmatter changes value, and its body stays byte for byte.
// Throws VornError (Io, ConfigInvalid).
void save_database_config(const std::filesystem::path& path, const DatabaseConfig& config);

// The findings of the foreign keys over loaded tables: unknown tables, and
// referencing values (compared by display text) that no referenced row holds.
std::vector<ValidationError> validate_foreign_keys(const DatabaseConfig& config, const TableMap& tables);

}  // namespace vorn
