// The handle on a database directory: its configuration, one table handle
// per table folder (each with its row cache), loading every table with the
// views materialised, and the two renames that reach across tables.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/api/table.hpp"
#include "vorn/model/database_config.hpp"
#include "vorn/query/ast.hpp"
#include "vorn/table/folder_watch.hpp"

namespace vorn {

// A database as one statement reads it.
struct LoadedDatabase {
    DatabaseConfig config;
    TableMap tables;  // every table by its declared name, then every view that materialised
    std::vector<ValidationError> findings;  // the tables', then the foreign keys', then the views'
};

// The table folders of a database directory: its sub-directories (links
// followed) that hold a `_vorn.md`, in byte order of their names. Throws
// VornError(Io) when the directory cannot be listed.
std::vector<std::filesystem::path> table_folders(const std::filesystem::path& directory);

// Appends each stored view of `config` to `tables` (a later view may read an
// earlier one), and a finding for each that conflicts with a name or fails.
// `materialize` runs a view (materialize_view, unless a caller keeps
// results).
void add_views(const DatabaseConfig& config, TableMap& tables, std::vector<ValidationError>& findings);
void add_views(const DatabaseConfig& config, TableMap& tables, std::vector<ValidationError>& findings,
               const std::function<TableData(const ViewDef&, const TableMap&)>& materialize);

// Reads `path` afresh: configuration, every table folder, the foreign-key
// findings and the views. Throws VornError (ConfigInvalid, Io, a table's
// schema errors).
LoadedDatabase load_database(const std::filesystem::path& path);

class Database {
public:
    // Reads the configuration and opens every table folder (each recovers a
    // change a crash interrupted, then reads its schema).
    explicit Database(std::filesystem::path path);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    const DatabaseConfig& config() const noexcept { return config_; }

    // The table declared as `name`. Throws VornError(Other) "Table '{}' not
    // found in database '{}'. Available: {}" for any other name.
    Table& table(std::string_view name);
    // The same for a write, which must know which folder it changes: also
    // refused when two folders declare the name.
    Table& table_for_writing(std::string_view name);
    // Declared table names, ascending.
    std::vector<std::string> table_names() const;
    // Reads the configuration and lists the table folders again, for a
    // statement that must see the directory as it is now.
    void refresh();

    // What a load is for: a statement's findings need every foreign key
    // checked and every view run; a query alone needs only the views it
    // reads (and the views those read).
    struct LoadFor {
        bool findings = true;
        const SelectQuery* query = nullptr;
    };
    // Like load_database, but the directory's tables are read through the
    // row caches of this handle's tables, and a view over tables that did not
    // change is not run again: a repeated load of an unchanged database parses
    // and runs nothing.
    LoadedDatabase load(const LoadFor& purpose);
    LoadedDatabase load() { return load(LoadFor{}); }

    // Renames a row file of `table_name` and rewrites every reference to it.
    std::string rename(std::string_view table_name, std::string_view old_filename, std::string_view new_filename);
    // Renames a table: its folder, its schema's name and the foreign keys.
    std::string rename_table(std::string_view old_name, std::string_view new_name);

private:
    void open_tables();
    // The configuration as the directory holds it now: read again unless
    // the directory's watch saw nothing since the last reading.
    const DatabaseConfig& current_config();
    // The handle of a table folder, opened when first needed.
    Table& table_at(const std::filesystem::path& folder);

    std::filesystem::path path_;
    DatabaseConfig config_;
    // The last configuration read by a load, with the watch begun before it.
    std::optional<DatabaseConfig> loaded_config_;
    std::optional<FolderWatch> config_watch_;
    std::map<std::filesystem::path, std::unique_ptr<Table>> by_folder_;
    // Every folder declaring each name, in folder order; the last one wins
    // where a name is only read.
    std::map<std::string, std::vector<std::filesystem::path>, std::less<>> declared_;
    // The last result of each view, with the query it ran and the rows of
    // every table and view it could read then (rows loaded once are never
    // changed, so the same rows mean the same result).
    struct ViewResult {
        std::string query;
        std::vector<std::shared_ptr<const std::vector<Row>>> inputs;
        TableData table;
    };
    std::map<std::string, ViewResult, std::less<>> views_;
};

}  // namespace vorn
