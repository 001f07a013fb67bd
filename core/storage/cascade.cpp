// Deletes along foreign keys: the two planners over loaded tables and the
// executor that carries a cascade out over several table folders, one journal
// per folder, every folder rolled back when any step fails.
//
// Invariants of the planners:
//   1. A row is named by the file the loader read it from, never by a `path`
//      value in its content (a frontmatter key may replace that column).
//   2. The rows referring to a value are found through an index built once
//      per foreign key, in row order, so the plan is the one a scan of every
//      row for every deleted row would give, in the same order.
//   3. A row is visited at most once, so cycles and self-references end and
//      no primary delete is also a DeleteRow.

#include "vorn/storage/cascade.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "vorn/base/errors.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/storage/txn.hpp"
#include "vorn/table/checksums.hpp"
#include "vorn/table/table_files.hpp"

namespace vorn {

namespace fs = std::filesystem;

namespace {

// ---- Rows of loaded tables ----

std::optional<std::string> column_text(const Row& row, std::string_view column) {
    const Value* value = row.find(column);
    if (value == nullptr) {
        return std::nullopt;
    }
    return to_display_string(*value);
}

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

template <typename Mapped>
using TextMap = std::unordered_map<std::string, Mapped, TextHash, std::equal_to<>>;

// A (table, file) pair: one row of the whole database.
using RowKey = std::pair<std::string_view, std::string_view>;

struct RowKeyHash {
    std::size_t operator()(const RowKey& key) const noexcept {
        const std::size_t table = std::hash<std::string_view>{}(key.first);
        return table ^ (std::hash<std::string_view>{}(key.second) + 0x9e3779b97f4a7c15ULL + (table << 6) + (table >> 2));
    }
};

// A row that refers to a value through one foreign key column.
struct Referrer {
    std::size_t row = 0;
    bool through_list = false;  // the value is an item of the row's list
    // The schema declares a list there, and the row (a document that fails
    // validation) holds one plain value: RESTRICT still counts it, but a
    // cascade leaves it alone, as it would otherwise delete a whole document
    // over one item of a list.
    bool not_a_list = false;
};

// The loaded tables, indexed the first time a planner asks: each table's
// rows by file, and each referencing column's rows by the value they refer
// to. Either index is built once per table or column, in row order.
class ReferenceIndex {
public:
    explicit ReferenceIndex(const TableMap& tables) : tables_(tables) {}

    // What resolve_fk_value gives, through the index.
    std::optional<std::string> referenced_value(std::string_view table_name, std::string_view file,
                                                std::string_view column) {
        if (column == "path") {
            return std::string(file);
        }
        const auto table = tables_.find(table_name);
        if (table == tables_.end()) {
            return std::nullopt;
        }
        const TextMap<std::size_t>& rows = rows_by_file(table->first, table->second);
        const auto row = rows.find(file);
        if (row == rows.end()) {
            return std::nullopt;
        }
        return column_text((*table->second.rows)[row->second], column);
    }

    // The rows of `table` whose `column` refers to `value`, in row order.
    const std::vector<Referrer>& referrers(const std::string& table_name, const TableData& table,
                                           const std::string& column, std::string_view value) {
        const TextMap<std::vector<Referrer>>& by_value = referrers_by_value(table_name, table, column);
        const auto found = by_value.find(value);
        return found == by_value.end() ? no_referrers_ : found->second;
    }

private:
    const TextMap<std::size_t>& rows_by_file(const std::string& table_name, const TableData& table) {
        auto [slot, fresh] = rows_by_file_.try_emplace(table_name);
        if (fresh) {
            for (std::size_t index = 0; index < table.row_count(); ++index) {
                if (const std::optional<std::string_view> file = table.row_file(index)) {
                    slot->second.try_emplace(std::string(*file), index);  // the first row of a file wins
                }
            }
        }
        return slot->second;
    }

    const TextMap<std::vector<Referrer>>& referrers_by_value(const std::string& table_name, const TableData& table,
                                                             const std::string& column) {
        auto [slot, fresh] = referrers_.try_emplace({table_name, column});
        if (!fresh) {
            return slot->second;
        }
        TextMap<std::vector<Referrer>>& by_value = slot->second;
        // Documents that fail validation are planned too, so that none is
        // left referring to a row deleted.
        const FieldDef* field = table.schema.find_field(column);
        const bool declared_list = field != nullptr && field->field_type == FieldType::StringList;
        for (std::size_t index = 0; index < table.row_count(); ++index) {
            const Value* value = (*table.rows)[index].find(column);
            if (value == nullptr || value->is_null()) {
                continue;
            }
            if (value->kind() != Value::Kind::List) {
                by_value[to_display_string(*value)].push_back(Referrer{index, false, declared_list});
                continue;
            }
            for (const std::string& item : value->as_list()) {
                std::vector<Referrer>& rows = by_value[item];
                // A list naming the value twice still refers to it once.
                if (rows.empty() || rows.back().row != index) {
                    rows.push_back(Referrer{index, true});
                }
            }
        }
        return by_value;
    }

    const TableMap& tables_;
    std::map<std::string, TextMap<std::size_t>, std::less<>> rows_by_file_;
    std::map<std::pair<std::string, std::string>, TextMap<std::vector<Referrer>>> referrers_;
    const std::vector<Referrer> no_referrers_;
};

CascadePlan with_primary_deletes(std::string_view table, const std::vector<std::string>& files) {
    CascadePlan plan;
    plan.primary_deletes.reserve(files.size());
    for (const std::string& file : files) {
        plan.primary_deletes.emplace_back(std::string(table), file);
    }
    return plan;
}

// ---- Execution ----

bool something_at(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// One step of a plan on one folder.
struct Step {
    enum class Kind { PrimaryDelete, CascadeDelete, Prune };
    Kind kind = Kind::PrimaryDelete;
    std::string name;                      // the file inside the folder
    const CascadeAction* action = nullptr;  // Prune: field and value
};

struct FolderSteps {
    fs::path folder;
    std::vector<Step> steps;  // in plan order
};

struct Counts {
    std::size_t primary = 0;
    std::size_t cascade_deleted = 0;
    std::size_t pruned = 0;
};

// A file of the plan as the steps leave it.
struct FileChange {
    std::string name;
    fs::path path;
    std::string original;
    std::optional<std::string> current;  // nothing once deleted
};

// The plan's steps by folder, folders in ascending order of their tables'
// names (the lock order), each folder's steps in plan order. Every name is
// checked before anything is read, so a name reaching outside its folder
// fails the whole plan with nothing changed. A table without a folder (a
// view) has no files, as a plan naming files that are gone has nothing to
// do for them.
std::vector<FolderSteps> steps_by_folder(const CascadePlan& plan, const std::map<std::string, fs::path>& folders) {
    std::map<std::string, std::vector<Step>, std::less<>> by_table;
    for (const auto& [table, file] : plan.primary_deletes) {
        by_table[table].push_back(Step{Step::Kind::PrimaryDelete, row_file_name(file), nullptr});
    }
    for (const CascadeAction& action : plan.cascade_actions) {
        const Step::Kind kind =
            action.kind == CascadeAction::Kind::DeleteRow ? Step::Kind::CascadeDelete : Step::Kind::Prune;
        by_table[action.table].push_back(Step{kind, row_file_name(action.file), &action});
    }
    std::vector<FolderSteps> result;
    std::map<fs::path, std::size_t> position_of_folder;
    for (auto& [table, steps] : by_table) {
        const auto folder = folders.find(table);
        if (folder == folders.end()) {
            continue;
        }
        const auto [slot, fresh] = position_of_folder.try_emplace(folder->second, result.size());
        if (fresh) {
            result.push_back(FolderSteps{folder->second, {}});
        }
        std::vector<Step>& target = result[slot->second].steps;
        target.insert(target.end(), std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
    }
    return result;
}

// Reads the folder's files and plays its steps on them in memory: what each
// file becomes, and the counts. A file missing when first named is skipped
// by every step, as is one an earlier step deleted.
std::vector<FileChange> play_steps(const FolderSteps& work, Counts& counts) {
    std::vector<FileChange> changes;
    TextMap<std::size_t> position_of_name;
    std::unordered_set<std::string> missing;
    for (const Step& step : work.steps) {
        if (missing.contains(step.name)) {
            continue;
        }
        auto [slot, fresh] = position_of_name.try_emplace(step.name, changes.size());
        if (fresh) {
            fs::path path = work.folder / step.name;
            if (!something_at(path)) {
                position_of_name.erase(slot);
                missing.insert(step.name);
                continue;
            }
            std::string text = read_utf8_file(path);
            changes.push_back(FileChange{step.name, std::move(path), text, std::move(text)});
        }
        FileChange& change = changes[slot->second];
        if (!change.current) {
            continue;
        }
        switch (step.kind) {
            case Step::Kind::PrimaryDelete:
                change.current.reset();
                ++counts.primary;
                break;
            case Step::Kind::CascadeDelete:
                change.current.reset();
                ++counts.cascade_deleted;
                break;
            case Step::Kind::Prune:
                // Only a real removal counts: a list that no longer holds
                // the item, or holds it only inline in a form the field
                // does not read as a list, is left alone.
                if (std::optional<std::string> pruned =
                        remove_list_item(*change.current, step.action->field, step.action->value)) {
                    change.current = std::move(*pruned);
                    ++counts.pruned;
                }
                break;
        }
    }
    return changes;
}

// Journals and makes the changes of one folder inside `transaction`. Every
// previous text is on disk before the first file changes: the deleted files
// with the text just read, the rewritten ones (and the checksum file, whose
// entries of deleted files go) read again by the journal.
void apply_changes(const fs::path& folder, std::vector<FileChange>& changes, TableTransaction& transaction) {
    std::vector<std::pair<fs::path, std::string>> deleted;
    std::vector<fs::path> rewritten;
    for (FileChange& change : changes) {
        if (!change.current) {
            deleted.emplace_back(change.path, std::move(change.original));
        } else if (*change.current != change.original) {
            rewritten.push_back(change.path);
        }
    }
    std::optional<ChecksumFile> checksums;
    if (!deleted.empty()) {
        checksums = load_checksums(folder);
        if (checksums) {
            rewritten.push_back(folder / checksum_file_name);
        }
    }
    if (!rewritten.empty()) {
        transaction.backup_all(rewritten);
    }
    if (!deleted.empty()) {
        transaction.record_deletes(std::move(deleted));
    }
    for (const FileChange& change : changes) {
        if (!change.current) {
            if (::unlink(change.path.c_str()) != 0 && errno != ENOENT) {
                throw VornError::io_from_errno();
            }
            if (checksums) {
                checksums->files.erase(change.name);
            }
        } else if (*change.current != change.original) {
            atomic_write(change.path, *change.current, transaction.durability());
        }
    }
    if (checksums) {
        save_checksums(folder, *checksums);
    }
}

bool changes_anything(const std::vector<FileChange>& changes) {
    for (const FileChange& change : changes) {
        if (!change.current || *change.current != change.original) {
            return true;
        }
    }
    return false;
}

std::string result_text(const Counts& counts) {
    std::string text = "DELETE " + std::to_string(counts.primary);
    if (counts.cascade_deleted == 0 && counts.pruned == 0) {
        return text;
    }
    text += " (cascade:";
    if (counts.cascade_deleted != 0) {
        text += ' ';
        text += std::to_string(counts.cascade_deleted);
        text += " deleted";
    }
    if (counts.cascade_deleted != 0 && counts.pruned != 0) {
        text += ',';
    }
    if (counts.pruned != 0) {
        text += ' ';
        text += std::to_string(counts.pruned);
        text += " list refs pruned";
    }
    text += ")";
    return text;
}

}  // namespace

std::optional<std::string> resolve_fk_value(std::string_view table, std::string_view file, std::string_view column,
                                            const TableMap& tables) {
    if (column == "path") {
        return std::string(file);
    }
    const auto found = tables.find(table);
    if (found == tables.end()) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < found->second.row_count(); ++index) {
        if (found->second.row_file(index) == file) {
            return column_text((*found->second.rows)[index], column);
        }
    }
    return std::nullopt;
}

CascadePlan build_cascade_plan(std::string_view table, const std::vector<std::string>& files,
                               const DatabaseConfig& config, const TableMap& tables) {
    CascadePlan plan = with_primary_deletes(table, files);
    if (tables.empty()) {
        return plan;
    }
    ReferenceIndex index(tables);
    // Rows are named by views into the arguments, the configuration and the
    // loaded tables, which all outlive the planning: no text is copied to
    // remember a row.
    std::unordered_set<RowKey, RowKeyHash> visited;
    std::deque<RowKey> queue;
    for (const std::string& file : files) {
        visited.emplace(table, file);
        queue.emplace_back(table, file);
    }
    while (!queue.empty()) {
        const auto [deleted_table, deleted_file] = queue.front();
        queue.pop_front();
        for (const ForeignKey& key : config.foreign_keys) {
            const auto from = tables.find(key.from_table);
            if (key.to_table != deleted_table || from == tables.end()) {
                continue;
            }
            const std::optional<std::string> value = index.referenced_value(deleted_table, deleted_file, key.to_column);
            if (!value) {
                continue;
            }
            for (const Referrer& referrer : index.referrers(from->first, from->second, key.from_column, *value)) {
                const std::optional<std::string_view> file = from->second.row_file(referrer.row);
                if (!file) {
                    continue;
                }
                if (referrer.not_a_list) {
                    continue;
                }
                if (referrer.through_list) {
                    plan.cascade_actions.push_back(CascadeAction{CascadeAction::Kind::PruneListRef, key.from_table,
                                                                 std::string(*file), key.from_column, *value});
                } else if (visited.emplace(key.from_table, *file).second) {
                    plan.cascade_actions.push_back(
                        CascadeAction{CascadeAction::Kind::DeleteRow, key.from_table, std::string(*file), {}, {}});
                    queue.emplace_back(key.from_table, *file);
                }
            }
        }
    }
    return plan;
}

CascadePlan build_restrict_plan(std::string_view table, const std::vector<std::string>& files,
                                const DatabaseConfig& config, const TableMap& tables) {
    CascadePlan plan = with_primary_deletes(table, files);
    ReferenceIndex index(tables);
    for (const std::string& file : files) {
        for (const ForeignKey& key : config.foreign_keys) {
            const auto from = tables.find(key.from_table);
            if (key.to_table != table || from == tables.end()) {
                continue;
            }
            const std::optional<std::string> value = index.referenced_value(table, file, key.to_column);
            if (!value) {
                continue;
            }
            for (const Referrer& referrer : index.referrers(from->first, from->second, key.from_column, *value)) {
                plan.restrict_violations.push_back(key.from_table + "/" +
                                                   std::string(from->second.row_file(referrer.row).value_or("")) +
                                                   " references " + std::string(table) + "/" + file + " via " +
                                                   key.from_table + "." + key.from_column);
            }
        }
    }
    return plan;
}

std::vector<std::string> cascade_tables(std::string_view table, const DatabaseConfig& config) {
    std::set<std::string, std::less<>> reached{std::string(table)};
    std::deque<std::string> queue{std::string(table)};
    while (!queue.empty()) {
        const std::string referenced = std::move(queue.front());
        queue.pop_front();
        for (const ForeignKey& key : config.foreign_keys) {
            if (key.to_table == referenced && reached.insert(key.from_table).second) {
                queue.push_back(key.from_table);
            }
        }
    }
    return {reached.begin(), reached.end()};
}

std::string execute_cascade_plan(const CascadePlan& plan, const std::map<std::string, fs::path>& folders) {
    if (plan.primary_deletes.empty()) {
        return "DELETE 0";
    }
    const std::vector<FolderSteps> work = steps_by_folder(plan, folders);
    std::vector<fs::path> work_folders;
    for (const FolderSteps& folder : work) {
        work_folders.push_back(folder.folder);
    }
    Counts counts;
    TransactionGroup group(work_folders, "CASCADE DELETE");
    try {
        // Folder by folder: each folder's files are read, its journal written
        // and its changes made before the next folder is read, so a failure
        // in a later folder finds the earlier ones journaled and undoes them.
        for (const FolderSteps& folder : work) {
            std::vector<FileChange> changes = play_steps(folder, counts);
            if (!changes_anything(changes)) {
                continue;
            }
            apply_changes(folder.folder, changes, group.begin(folder.folder));
        }
        // Every table's changes are on disk before the group commits.
        group.make_durable();
    } catch (...) {
        group.undo();
        throw;
    }
    group.commit();
    return result_text(counts);
}

std::string action_text(const CascadeAction& action) {
    if (action.kind == CascadeAction::Kind::DeleteRow) {
        return "DELETE " + action.table + "/" + action.file;
    }
    return "PRUNE " + action.table + "/" + action.file + " remove '" + action.value + "' from " + action.field;
}

}  // namespace vorn
