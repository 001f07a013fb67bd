// Loading a database directory and the handle on it: table folders found by
// listing the directory, tables keyed by the name their schema declares but
// always reached through their own folder, and views materialised in order.

#include "vorn/api/database.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "vorn/api/views.hpp"
#include "vorn/base/errors.hpp"
#include "vorn/base/text.hpp"
#include "vorn/query/parser.hpp"
#include "vorn/table/loader.hpp"

namespace vorn {

namespace {

namespace fs = std::filesystem;

// Deleter for the unique_ptr around the directory listing, so the listing is closed on every
// return or exception.
struct DirectoryCloser {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

// stat follows symbolic links, so a link to a directory counts as a folder; a failed stat gives
// false.
bool names_a_directory(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// True for anything at the path, whatever its type; used to require a schema file inside a folder.
bool names_something(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// Aliasing constructors: each field points at one member of the snapshot but shares ownership of
// the whole snapshot, so the snapshot lives as long as any of the four pointers does.
TableData table_data(TableLoad loaded, const fs::path& folder) {
    TableData data;
    data.schema = std::move(loaded.schema);
    data.folder = folder;
    // The snapshot's rows and names stay shared with the row cache.
    const std::shared_ptr<const RowSnapshot> snapshot = loaded.snapshot;
    data.rows = std::shared_ptr<const std::vector<Row>>(snapshot, &snapshot->rows);
    data.file_names = std::shared_ptr<const std::vector<std::string>>(snapshot, &snapshot->file_names);
    data.indexes = std::shared_ptr<TextIndexes>(snapshot, &snapshot->indexes);
    data.cells = std::shared_ptr<ColumnCells>(snapshot, &snapshot->cells);
    return data;
}

// Declared names joined with commas in the map's order, or "(none)" when none are declared; used
// in the not-found message.
std::string joined_names(const std::map<std::string, std::vector<fs::path>, std::less<>>& declared) {
    std::string names;
    for (const auto& entry : declared) {
        names += names.empty() ? "" : ", ";
        names += entry.first;
    }
    return names.empty() ? "(none)" : names;
}

}  // namespace

// Only subdirectories holding a schema file count as tables. Sorting by name makes the order
// deterministic, and callers rely on it: when folders "a" and "b" both declare "tasks", the later
// one, "b", wins. Throws when the directory cannot be opened.
std::vector<fs::path> table_folders(const fs::path& directory) {
    std::unique_ptr<DIR, DirectoryCloser> listing(::opendir(directory.c_str()));
    if (!listing) {
        throw VornError::io_from_errno();
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        const fs::path folder = directory / name;
        if (names_a_directory(folder) && names_something(folder / schema_file_name)) {
            names.emplace_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    std::vector<fs::path> folders;
    for (const std::string& name : names) {
        folders.push_back(directory / name);
    }
    return folders;
}

// Materialises through materialize_view, with no caching.
void add_views(const DatabaseConfig& config, TableMap& tables, std::vector<ValidationError>& findings) {
    add_views(config, tables, findings, materialize_view);
}

// Views are added in configuration order, each seeing the tables and the views added before it, so
// a view can read only views listed earlier. A name that is already taken, or a VornError while
// materialising, becomes a finding and the view is skipped; other exceptions propagate.
void add_views(const DatabaseConfig& config, TableMap& tables, std::vector<ValidationError>& findings,
               const std::function<TableData(const ViewDef&, const TableMap&)>& materialize) {
    for (const ViewDef& view : config.views) {
        const auto finding = [&](std::string message) {
            findings.push_back(ValidationError{std::string(schema_file_name), ErrorType::ViewError, std::move(message),
                                               view.name, std::nullopt});
        };
        // A second view with the same name lands here too, since the first one was already
        // emplaced.
        if (tables.count(view.name) != 0) {
            finding("View '" + view.name + "' conflicts with existing table name");
            continue;
        }
        try {
            tables.emplace(view.name, materialize(view, tables));
        } catch (const VornError& failure) {
            finding("View '" + view.name + "': " + failure.display());
        }
    }
}

LoadedDatabase load_database(const fs::path& path) {
    LoadedDatabase loaded;
    loaded.config = load_database_config(path);
    for (const fs::path& folder : table_folders(path)) {
        LoadedTable table = load_table(folder);
        // A fresh snapshot of the loaded rows, with empty indexes and cells.
        auto snapshot = std::make_shared<RowSnapshot>(RowSnapshot{std::move(table.rows), std::move(table.file_names), {}, {}});
        for (ValidationError& finding : table.errors) {
            loaded.findings.push_back(std::move(finding));
        }
        const std::string name = table.schema.table;
        // A later folder declaring the same table name replaces the earlier one, but the findings
        // of both are kept.
        loaded.tables.insert_or_assign(name, table_data(TableLoad{std::move(table.schema), snapshot, {}}, folder));
    }
    for (ValidationError& finding : validate_foreign_keys(loaded.config, loaded.tables)) {
        loaded.findings.push_back(std::move(finding));
    }
    add_views(loaded.config, loaded.tables, loaded.findings);
    return loaded;
}

// ---------------------------------------------------------------- the handle

Database::Database(fs::path path) : path_(std::move(path)) {
    config_ = load_database_config(path_);
    open_tables();
}

void Database::refresh() {
    config_ = load_database_config(path_);
    open_tables();
}

// Rebuilds the map from declared name to folders, in sorted folder order. Table objects in
// by_folder_ are kept and reused for folders that are still listed.
void Database::open_tables() {
    declared_.clear();
    for (const fs::path& folder : table_folders(path_)) {
        declared_[table_at(folder).schema().table].push_back(folder);
    }
}

// Table objects are created on first use and kept, so one folder always maps to the same object
// and its cached state.
Table& Database::table_at(const fs::path& folder) {
    auto found = by_folder_.find(folder);
    if (found == by_folder_.end()) {
        found = by_folder_.emplace(folder, std::make_unique<Table>(folder)).first;
    }
    return *found->second;
}

// When several folders declare the name, the last in sorted order is used, which matches the
// loads, where the later folder replaces the earlier one.
Table& Database::table(std::string_view name) {
    const auto found = declared_.find(name);
    if (found == declared_.end()) {
        throw VornError(VornError::Kind::Other, "Table '" + std::string(name) + "' not found in database '" +
                                                    config_.name + "'. Available: " + joined_names(declared_));
    }
    return table_at(found->second.back());
}

// Reads choose one folder when a name is ambiguous; writes refuse and list every folder that
// declares it.
Table& Database::table_for_writing(std::string_view name) {
    const auto found = declared_.find(name);
    if (found != declared_.end() && found->second.size() > 1) {
        std::string folders;
        for (const fs::path& folder : found->second) {
            folders += folders.empty() ? "" : ", ";
            folders += text::to_utf8_lossy(folder.filename().native());
        }
        throw VornError(VornError::Kind::Other, "Table '" + std::string(name) + "' is declared by several folders (" +
                                                    folders + "): rename one table before writing to it");
    }
    return table(name);
}

std::vector<std::string> Database::table_names() const {
    std::vector<std::string> names;
    for (const auto& entry : declared_) {
        names.push_back(entry.first);
    }
    return names;
}

// The cached configuration is reused only while the watch reports no change; otherwise it is read
// again under a new watch, which starts before the read so that a write landing during the read
// falls after the watch began.
const DatabaseConfig& Database::current_config() {
    // The watch sees the configuration file written, replaced or removed and
    // the directory moved; changes inside the table folders do not wake it.
    if (loaded_config_ && config_watch_ && config_watch_->unchanged()) {
        return *loaded_config_;
    }
    // Cleared first, so a load that throws leaves nothing cached and the next call reads the file
    // again.
    loaded_config_.reset();
    config_watch_ = FolderWatch::start(path_);
    loaded_config_ = load_database_config(path_);
    // Its file edited through another name would go unannounced.
    if (!FolderWatch::announces_changes_of(path_ / schema_file_name)) {
        config_watch_.reset();
    }
    return *loaded_config_;
}

// Unlike load_database, this goes through the cached Table objects and view results. It checks
// foreign keys only when findings are asked for; a load for a query materialises just the views
// that query needs.
LoadedDatabase Database::load(const LoadFor& purpose) {
    LoadedDatabase loaded;
    loaded.config = current_config();
    for (const fs::path& folder : table_folders(path_)) {
        TableLoad table = table_at(folder).load();
        for (ValidationError& finding : table.errors) {
            loaded.findings.push_back(std::move(finding));
        }
        const std::string name = table.schema.table;
        loaded.tables.insert_or_assign(name, table_data(std::move(table), folder));
    }
    if (purpose.findings) {
        for (ValidationError& finding : validate_foreign_keys(loaded.config, loaded.tables)) {
            loaded.findings.push_back(std::move(finding));
        }
    }

    // The views the purpose needs: all of them, or those a query reads,
    // following views that read views.
    std::set<std::string, std::less<>> needed;
    // A worklist seeded with the names the query reads, extended by the names each matching view
    // reads; the insert check stops repeats and cycles. For example, a query on v1, where v1 reads
    // v2 and tasks, gives {v1, v2, tasks}.
    if (!purpose.findings && purpose.query != nullptr) {
        std::vector<std::string> pending = tables_read(*purpose.query);
        while (!pending.empty()) {
            const std::string name = std::move(pending.back());
            pending.pop_back();
            if (!needed.insert(name).second) {
                continue;
            }
            for (const ViewDef& view : loaded.config.views) {
                if (view.name == name) {
                    try {
                        // A view whose statement fails to parse adds nothing to the worklist but
                        // stays needed.
                        const Statement statement = parse_query(view.query);
                        if (const auto* select = std::get_if<SelectQuery>(&statement)) {
                            const std::vector<std::string> read = tables_read(*select);
                            pending.insert(pending.end(), read.begin(), read.end());
                        }
                    } catch (const VornError&) {
                        // Materialising it reports the failure.
                    }
                }
            }
        }
    }
    // A copy, so filtering out views leaves loaded.config whole.
    DatabaseConfig views = loaded.config;
    if (!purpose.findings && purpose.query != nullptr) {
        std::erase_if(views.views, [&](const ViewDef& view) { return needed.count(view.name) == 0; });
    }
    // A cached view result is reused only when its query text matches and every row vector in the
    // map so far is the same shared object, including tables the view does not read. Reloading any
    // table, or rebuilding an earlier view, makes the view materialise again.
    add_views(views, loaded.tables, loaded.findings, [this](const ViewDef& view, const TableMap& tables) {
        std::vector<std::shared_ptr<const std::vector<Row>>> inputs;
        for (const auto& entry : tables) {
            inputs.push_back(entry.second.rows);
        }
        const auto found = views_.find(view.name);
        if (found != views_.end() && found->second.query == view.query && found->second.inputs == inputs) {
            return found->second.table;
        }
        TableData table = materialize_view(view, tables);
        views_.insert_or_assign(view.name, ViewResult{view.query, std::move(inputs), table});
        return table;
    });
    return loaded;
}

}  // namespace vorn
