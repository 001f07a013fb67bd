// The statement executor: one statement run against a database directory or
// a single table folder. It prepares SELECTs (common table expressions,
// subqueries, joins), owns the view statements, keeps views read-only, and
// routes writes to their table and cascading deletes to the cascade.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/api/database.hpp"
#include "vorn/engine/pipeline.hpp"

namespace vorn {

// The outcome of a statement: result rows, or a message for the user.
struct QueryResult {
    std::optional<ResultSet> rows;
    std::string message;
};

// Runs `sql` against `path`. Returns the result and the findings of the
// loads a SELECT or a cascading delete made.
std::pair<QueryResult, std::vector<ValidationError>> execute(const std::filesystem::path& path, std::string_view sql);

// The same against an open database, whose table handles' row caches serve
// the loads of a SELECT.
std::pair<QueryResult, std::vector<ValidationError>> execute(Database& database, const Statement& statement,
                                                             std::string_view sql);

// A SELECT over a loaded database: its common table expressions added to
// the tables, its subqueries replaced, then run. Throws VornError.
ResultSet select_in_database(const SelectQuery& query, LoadedDatabase& loaded);
// The two halves of it: each common table expression run in order and
// added to the tables under its name (hiding a table of that name), then the
// statement run with its subqueries replaced (run_with_subqueries, in
// api/subqueries).
void add_common_tables(const SelectQuery& query, TableMap& tables);

// The SELECT text of a CREATE VIEW statement: what follows its AS. Throws
// VornError(QueryExecution) "CREATE VIEW must contain AS clause followed by
// SELECT".
std::string extract_view_query(std::string_view sql);

// The files of `table` a DELETE matches, and its plan, made under the locks
// of every table the delete can reach (ascending by name), which it holds
// until the delete ends: a reference added meanwhile is never missed.
std::string delete_in_database(Database& database, const DeleteQuery& statement, std::vector<ValidationError>& findings);

// What a DELETE would do, without changing anything: the primary deletes,
// the cascade actions and the restrict violations, as texts.
struct DeletePreview {
    std::vector<std::string> primary_deletes;
    std::vector<std::string> cascade_actions;
    std::vector<std::string> restrict_violations;
};
DeletePreview preview_delete(Database& database, const DeleteQuery& statement);

}  // namespace vorn
