// Deletes along foreign keys: what a DELETE on one table means for the rows
// of other tables that point at the deleted rows, planned over loaded tables
// and carried out as one change over several table folders, each with its
// own journal, all rolled back when any step fails.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/model/database_config.hpp"

namespace vorn {

struct CascadeAction {
    enum class Kind { DeleteRow, PruneListRef };
    Kind kind = Kind::DeleteRow;
    std::string table;
    std::string file;
    std::string field;  // PruneListRef: the list field
    std::string value;  // PruneListRef: the item to remove
};

struct CascadePlan {
    std::vector<std::pair<std::string, std::string>> primary_deletes;  // (table, file)
    std::vector<CascadeAction> cascade_actions;                        // in discovery order
    std::vector<std::string> restrict_violations;
};

// The value referencing rows hold when they point at row `file` of `table`
// through a foreign key whose referenced column is `column`: the file name
// itself for "path", else the display text of that row's column.
std::optional<std::string> resolve_fk_value(std::string_view table, std::string_view file, std::string_view column,
                                            const TableMap& tables);

// Follows references transitively: a row referring to a deleted row through
// a single value is deleted too, one listing it loses that list item. The
// rows of each table are indexed once per foreign key, so planning grows
// with the rows, not with their product.
CascadePlan build_cascade_plan(std::string_view table, const std::vector<std::string>& files,
                               const DatabaseConfig& config, const TableMap& tables);

// One level deep: every reference that deleting `files` would leave dangling.
CascadePlan build_restrict_plan(std::string_view table, const std::vector<std::string>& files,
                                const DatabaseConfig& config, const TableMap& tables);

// The names of `table` and of every table whose rows may be deleted or
// changed by a cascade from it (following foreign keys from referenced to
// referencing tables), sorted ascending: the locks to take, in that order.
std::vector<std::string> cascade_tables(std::string_view table, const DatabaseConfig& config);

// Carries out `plan` on the table folders named in `folders`, whose locks
// the caller holds. Each table's changes are journaled; a failure rolls
// every table back, removes the journals and is rethrown. Returns
// "DELETE {n}" with the cascade's counts.
std::string execute_cascade_plan(const CascadePlan& plan, const std::map<std::string, std::filesystem::path>& folders);

// The document `text` without the item `value` of the top-level list field
// `field` (a block sequence below the key, or a flow list on its line), or
// nothing when the field holds no such item.
std::optional<std::string> remove_list_item(std::string_view text, std::string_view field, std::string_view value);

// The preview texts of a plan's actions: "DELETE {table}/{file}" and
// "PRUNE {table}/{file} remove '{value}' from {field}".
std::string action_text(const CascadeAction& action);

}  // namespace vorn
