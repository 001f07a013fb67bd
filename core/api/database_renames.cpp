// The two renames that reach across tables. A row file is renamed under the
// locks of every table involved, with a journal per table, so that a crash
// or a failure never leaves a reference to a file that is gone; a table
// folder is renamed in steps that each leave a database that loads, undone
// in reverse when a later step fails.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "vorn/api/database.hpp"
#include "vorn/base/errors.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/base/text.hpp"
#include "vorn/document/frontmatter_lines.hpp"
#include "vorn/document/parser.hpp"
#include "vorn/document/yaml.hpp"
#include "vorn/storage/txn.hpp"
#include "vorn/table/table_files.hpp"

namespace vorn {

namespace {

namespace fs = std::filesystem;

bool something_at(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

yaml::Node string_node(std::string text) {
    yaml::Node node;
    node.kind = yaml::Node::Kind::String;
    node.text = std::move(text);
    return node;
}

// The value of a reference entry with every occurrence of `old_text` (the
// whole value, or an item of a list) replaced by `new_text`; nothing when
// it holds none.
std::optional<yaml::Node> replaced_reference(const yaml::Node& value, const std::string& old_text,
                                             const std::string& new_text) {
    const yaml::Node& bare = value.untagged();
    if (bare.is_string() && bare.text == old_text) {
        return string_node(new_text);
    }
    if (bare.kind != yaml::Node::Kind::Sequence) {
        return std::nullopt;
    }
    yaml::Node changed = bare;
    bool found = false;
    for (yaml::Node& item : changed.items) {
        if (item.untagged().is_string() && item.untagged().text == old_text) {
            item = string_node(new_text);
            found = true;
        }
    }
    return found ? std::optional<yaml::Node>(std::move(changed)) : std::nullopt;
}

// Refuses the rename, before anything changes, when a referencing entry of
// the document still names the old file after its rewrite: one that cannot
// be rewritten alone (another key aliases its value) would be left naming a
// file that is gone.
void refuse_a_reference_left_behind(const std::string& text, const std::vector<std::string>& columns,
                                    const std::string& old_name, const std::string& new_name, const fs::path& document) {
    if (text.find(old_name) == std::string::npos) {
        return;  // the common case: the document never names the file
    }
    const ParsedFile parsed = parse_text(text, std::string(), false);
    for (const std::string& column : columns) {
        const yaml::Node* value = parsed.raw_frontmatter.is_mapping() ? parsed.raw_frontmatter.find(column) : nullptr;
        if (value != nullptr && replaced_reference(*value, old_name, new_name)) {
            throw VornError(VornError::Kind::Other, "Cannot rewrite the reference '" + column + ": " + old_name +
                                                        "' in " + text::to_utf8_lossy(document.native()) +
                                                        " without changing other fields; nothing was renamed");
        }
    }
}

// A table name the database may use as a folder name: one plain name.
bool is_folder_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// The frontmatter of a configuration or schema text, as the loaders read it.
yaml::Node frontmatter_of(const std::string& text) { return parse_text(text, std::string(), false).raw_frontmatter; }

// Whether one side of a foreign key, its `from` or its `to`, names `table`
// ("table.column").
bool side_names_table(const yaml::MappingEntry& side, const std::string& table) {
    const std::string& role = side.key.untagged().text;
    const yaml::Node& value = side.value.untagged();
    return (role == "from" || role == "to") && value.is_string() && value.text.starts_with(table + ".");
}

// Whether a foreign key of the configuration text still names `table` in
// its `from` or `to`.
bool keys_name_table(const std::string& config, const std::string& table) {
    const yaml::Node frontmatter = frontmatter_of(config);
    const yaml::Node* keys = frontmatter.is_mapping() ? frontmatter.find("foreign_keys") : nullptr;
    if (keys == nullptr || keys->untagged().kind != yaml::Node::Kind::Sequence) {
        return false;
    }
    for (const yaml::Node& key : keys->untagged().items) {
        for (const yaml::MappingEntry& side : key.untagged().entries) {
            if (side_names_table(side, table)) {
                return true;
            }
        }
    }
    return false;
}

// Whether the schema text's `table` entry is `table`.
bool schema_names_table(const std::string& schema, const std::string& table) {
    const yaml::Node frontmatter = frontmatter_of(schema);
    const yaml::Node* entry = frontmatter.is_mapping() ? frontmatter.find("table") : nullptr;
    return entry != nullptr && entry->untagged().is_string() && entry->untagged().text == table;
}

}  // namespace

std::string Database::rename(std::string_view table_name, std::string_view old_filename,
                             std::string_view new_filename) {
    const std::string old_name = row_file_name(old_filename);
    const std::string new_name = row_file_name(new_filename);
    const auto declared = declared_.find(table_name);
    if (declared == declared_.end()) {
        throw VornError(VornError::Kind::Other, "Table '" + std::string(table_name) + "' not found");
    }
    const fs::path folder = table_for_writing(table_name).path();
    const std::string table_text(table_name);

    // Every table that may refer to the file, and the columns it does so by.
    std::map<std::string, std::vector<std::string>> referencing;
    for (const ForeignKey& key : config_.foreign_keys) {
        if (key.to_table != table_name || key.to_column != "path") {
            continue;
        }
        if (declared_.find(key.from_table) == declared_.end()) {
            throw VornError(VornError::Kind::Other, "Referencing table '" + key.from_table + "' not found");
        }
        referencing[key.from_table].push_back(key.from_column);
    }

    // Locks in ascending name order, so that two writers of several tables
    // never wait for each other in a cycle.
    std::set<std::string> involved{table_text};
    for (const auto& entry : referencing) {
        involved.insert(entry.first);
    }
    std::vector<TableLock> locks;
    std::map<std::string, fs::path> folders;
    for (const std::string& name : involved) {
        const fs::path table_folder = table_for_writing(name).path();
        folders[name] = table_folder;
        locks.push_back(TableLock::acquire(table_folder));
        if (journal_exists(table_folder)) {
            recover_journal_locked(table_folder);
        }
    }

    if (!something_at(folder / old_name)) {
        throw VornError(VornError::Kind::Other, "File not found: " + table_text + "/" + old_name);
    }
    if (something_at(folder / new_name)) {
        throw VornError(VornError::Kind::Other, "Target already exists: " + table_text + "/" + new_name);
    }

    // Every rewrite is worked out before anything changes.
    struct Rewrite {
        fs::path path;
        std::string old_text;
        std::string new_text;
    };
    std::map<std::string, std::vector<Rewrite>> rewrites;
    for (const auto& [name, columns] : referencing) {
        for (const fs::path& document : table_for_writing(name).data_files()) {
            std::string text;
            int error_number = 0;
            if (!try_read_file(document, text, error_number) || !text::is_valid_utf8(text)) {
                continue;  // a file that cannot be read holds no reference that can be kept right
            }
            std::string changed = text;
            for (const std::string& column : columns) {
                if (std::optional<std::string> next = rewrite_frontmatter_entry(
                        changed, column,
                        [&](const yaml::Node& value) { return replaced_reference(value, old_name, new_name); })) {
                    changed = std::move(*next);
                }
            }
            refuse_a_reference_left_behind(changed, columns, old_name, new_name, document);
            if (changed != text) {
                rewrites[name].push_back(Rewrite{document, std::move(text), std::move(changed)});
            }
        }
    }

    std::vector<fs::path> group_folders;
    for (const auto& entry : folders) {
        group_folders.push_back(entry.second);
    }
    TransactionGroup group(group_folders, "RENAME");
    std::map<std::string, const TableTransaction*, std::less<>> transaction_of;
    std::size_t count = 0;
    try {
        // Each table's journal holds every file before the first changes.
        for (const auto& [name, table_folder] : folders) {
            // Held for the rollback as soon as its journal exists: a record
            // that fails must not leave a journal that the next open would
            // replay over later edits.
            TableTransaction& transaction = group.begin(table_folder);
            transaction_of[name] = &transaction;
            std::vector<std::pair<fs::path, std::string>> previous;
            for (const Rewrite& rewrite : rewrites[name]) {
                previous.emplace_back(rewrite.path, rewrite.old_text);
            }
            if (name == table_text) {
                previous.emplace_back(folder / old_name, read_utf8_file(folder / old_name));
            }
            transaction.record_deletes(std::move(previous));
            if (name == table_text) {
                transaction.record_create(folder / new_name);
            }
        }
        for (auto& [name, list] : rewrites) {
            for (const Rewrite& rewrite : list) {
                atomic_write(rewrite.path, rewrite.new_text, transaction_of.at(name)->durability());
                ++count;
            }
        }
        if (::rename((folder / old_name).c_str(), (folder / new_name).c_str()) != 0) {
            throw VornError::io_from_errno();
        }
        sync_directory(folder);
        // Every table's changes are on disk before the group commits.
        group.make_durable();
    } catch (...) {
        group.undo();
        throw;
    }
    group.commit();
    for (const auto& entry : folders) {
        table_at(entry.second).clear_cache();
    }
    std::string result = "RENAME " + table_text + "/" + old_name + " \u2192 " + new_name;
    if (count > 0) {
        result += " \u2014 updated " + std::to_string(count) + " reference" + (count == 1 ? "" : "s");
    }
    return result;
}

std::string Database::rename_table(std::string_view old_name, std::string_view new_name) {
    const auto declared = declared_.find(old_name);
    if (declared == declared_.end()) {
        throw VornError(VornError::Kind::Other, "Table '" + std::string(old_name) + "' not found");
    }
    if (declared_.find(new_name) != declared_.end()) {
        throw VornError(VornError::Kind::Other, "Table '" + std::string(new_name) + "' already exists");
    }
    if (!is_folder_name(new_name)) {
        throw VornError(VornError::Kind::Other,
                        "Table name '" + std::string(new_name) + "' cannot name a folder of the database");
    }
    // A foreign key names its column as "table.column", split at the first
    // dot: a table name holding one could never be named by a key.
    if (new_name.find('.') != std::string_view::npos) {
        throw VornError(VornError::Kind::Other, "Table name '" + std::string(new_name) +
                                                    "' cannot hold '.': foreign keys name columns as table.column");
    }
    const fs::path old_folder = table_for_writing(old_name).path();
    const fs::path new_folder = path_ / std::string(new_name);
    // The configuration is read and written whole, as view statements do:
    // under the database's own lock, so that neither loses the other's change.
    const TableLock database_lock = TableLock::acquire(path_);
    if (something_at(new_folder)) {
        throw VornError(VornError::Kind::Other, "Table '" + std::string(new_name) + "' already exists");
    }
    const std::string old_text(old_name);
    const std::string new_text(new_name);
    const fs::path schema_path = old_folder / schema_file_name;
    const fs::path config_path = path_ / schema_file_name;
    // A statement names a view and a table alike, and the view would win:
    // the renamed table could no longer be written.
    if (something_at(config_path)) {
        for (const ViewDef& view : load_database_config(path_).views) {
            if (view.name == new_text) {
                throw VornError(VornError::Kind::Other, "Name '" + new_text + "' already exists as a view");
            }
        }
    }

    // The new texts of the schema and of the configuration, before anything
    // changes: the schema's `table` entry, and every foreign key naming the
    // table in its `from` or `to`.
    std::optional<std::string> old_schema;
    std::optional<std::string> new_schema;
    std::optional<std::string> old_config;
    std::optional<std::string> new_config;
    {
        // The table's writers are waited for, and a change a crash left in it
        // rolled back while its paths still name the old folder.
        const TableLock lock = TableLock::acquire(old_folder);
        if (journal_exists(old_folder)) {
            recover_journal_locked(old_folder);
        }
        old_schema = read_utf8_file(schema_path);
        new_schema = rewrite_frontmatter_entry(*old_schema, "table", [&](const yaml::Node& value) {
            return value.untagged().is_string() && value.untagged().text == old_text
                       ? std::optional<yaml::Node>(string_node(new_text))
                       : std::nullopt;
        });
        if (something_at(config_path)) {
            old_config = read_utf8_file(config_path);
            new_config = rewrite_frontmatter_entry(*old_config, "foreign_keys", [&](const yaml::Node& value) {
                const yaml::Node& keys = value.untagged();
                if (keys.kind != yaml::Node::Kind::Sequence) {
                    return std::optional<yaml::Node>();
                }
                yaml::Node changed = keys;
                for (yaml::Node& key : changed.items) {
                    for (yaml::MappingEntry& side : key.entries) {
                        if (side_names_table(side, old_text)) {
                            side.value = string_node(new_text + side.value.untagged().text.substr(old_text.size()));
                        }
                    }
                }
                return std::optional<yaml::Node>(std::move(changed));
            });
        }
        // An entry written in a form the rewrite cannot reach (a flow
        // mapping, an alias) would keep naming the old table while the
        // folder moved: refused before anything changes.
        if (schema_names_table(new_schema.value_or(*old_schema), old_text)) {
            throw VornError(VornError::Kind::Other, "Cannot rewrite 'table: " + old_text + "' in " +
                                                        text::to_utf8_lossy(schema_path.native()) +
                                                        "; nothing was renamed");
        }
        if (old_config && keys_name_table(new_config.value_or(*old_config), old_text)) {
            throw VornError(VornError::Kind::Other, "Cannot rewrite the foreign keys naming '" + old_text + "' in " +
                                                        text::to_utf8_lossy(config_path.native()) +
                                                        "; nothing was renamed");
        }
        // Step by step, each undone when a later one fails: the schema names
        // the new table, the folder takes its name, the keys follow.
        if (new_schema) {
            atomic_write(schema_path, *new_schema);
        }
        if (::rename(old_folder.c_str(), new_folder.c_str()) != 0) {
            const VornError failure = VornError::io_from_errno();
            if (new_schema) {
                atomic_write(schema_path, *old_schema);
            }
            throw failure;
        }
        sync_directory(path_);
    }
    try {
        if (new_config) {
            atomic_write(config_path, *new_config);
        }
    } catch (...) {
        ::rename(new_folder.c_str(), old_folder.c_str());
        if (new_schema) {
            atomic_write(old_folder / schema_file_name, *old_schema);
        }
        throw;
    }
    by_folder_.erase(old_folder);
    config_ = load_database_config(path_);
    open_tables();
    return "RENAME TABLE " + old_text + " \u2192 " + new_text;
}

}  // namespace vorn
