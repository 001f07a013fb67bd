// Running one statement against a database directory or a table folder:
// the dispatch by statement kind, SELECTs with their common table
// expressions and subqueries, the view statements under the database's
// lock, and deletes along foreign keys planned under every lock they need.

#include "vorn/api/executor.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "vorn/api/subqueries.hpp"
#include "vorn/api/views.hpp"
#include "vorn/base/errors.hpp"
#include "vorn/base/fast_paths.hpp"
#include "vorn/base/text.hpp"
#include "vorn/engine/eval.hpp"
#include "vorn/query/parser.hpp"
#include "vorn/storage/cascade.hpp"
#include "vorn/storage/txn.hpp"
#include "vorn/table/loader.hpp"

namespace vorn {

namespace {

namespace fs = std::filesystem;

// Every failure raised here is a query-execution error that carries only the message. The function
// never returns, so callers can use it where a value is expected.
[[noreturn]] void fail(std::string message) { throw VornError(VornError::Kind::QueryExecution, std::move(message)); }

// A name is a view exactly when some entry in the configuration's view list carries it, compared
// as the same exact string.
bool is_view(const DatabaseConfig& config, std::string_view name) {
    return std::any_of(config.views.begin(), config.views.end(),
                       [&](const ViewDef& view) { return view.name == name; });
}

// The table a write names: never a view, and only one of the database's
// own tables, reached through the folder that declares it.
Table& table_to_write(Database& database, const std::string& name) {
    // The view check comes first, so writing to a view gets its own message rather than "not
    // found".
    if (is_view(database.config(), name)) {
        fail("Cannot write to view '" + name + "' \u2014 views are read-only");
    }
    const std::vector<std::string> names = database.table_names();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        fail("table '" + name + "' not found in database");
    }
    return database.table_for_writing(name);
}

// The pointer points into the statement itself and stays valid only as long as the statement does.
// Statements that write no table, such as SELECT and the view statements, give null.
const std::string* written_table(const Statement& statement) {
    return std::visit(
        [](const auto& query) -> const std::string* {
            using Query = std::decay_t<decltype(query)>;
            if constexpr (std::is_same_v<Query, InsertQuery> || std::is_same_v<Query, UpdateQuery> ||
                          std::is_same_v<Query, DeleteQuery> || std::is_same_v<Query, AlterRenameFieldQuery> ||
                          std::is_same_v<Query, AlterDropFieldQuery> || std::is_same_v<Query, AlterMergeFieldsQuery>) {
                return &query.table;
            } else {
                return nullptr;
            }
        },
        statement);
}

// Whether a SELECT needs the whole database rather than its own folder.
bool needs_database(const SelectQuery& query) {
    // A FROM subquery, a join or a subquery anywhere in the SELECT may read other tables, and a
    // lone folder cannot supply them.
    return query.from_subquery || !query.joins.empty() || select_has_subquery(query);
}

std::pair<QueryResult, std::vector<ValidationError>> execute_on_folder(const fs::path& path,
                                                                       const Statement& statement) {
    // On a path that is no database directory, SELECTs are answered from the folder's own rows.
    // Statements that need the database's configuration are refused before anything is written.
    if (const auto* select = std::get_if<SelectQuery>(&statement)) {
        if (!select->ctes.empty()) {
            fail("CTEs (WITH) require a database directory");
        }
        if (needs_database(*select)) {
            LoadedDatabase loaded = load_database(path);  // fails: a folder is no database
            return {QueryResult{select_in_database(*select, loaded), {}}, std::move(loaded.findings)};
        }
        // The rows are moved into execute_query, and the load's validation errors come back beside
        // the result as findings.
        LoadedTable table = load_table(path);
        return {QueryResult{execute_query(*select, std::move(table.rows)), {}}, std::move(table.errors)};
    }
    // Cascade and restrict deletes follow foreign keys declared in the database's configuration,
    // so only a plain delete can run on a folder alone.
    if (const auto* delete_query = std::get_if<DeleteQuery>(&statement);
        delete_query != nullptr && delete_query->mode != DeleteMode::Default) {
        fail(std::string(cascade_needs_database));
    }
    if (std::holds_alternative<CreateViewQuery>(statement)) {
        fail("CREATE VIEW requires a database directory");
    }
    if (std::holds_alternative<DropViewQuery>(statement)) {
        fail("DROP VIEW requires a database directory");
    }
    // Whatever is left runs through a Table built on the folder. Its message becomes the result,
    // with no findings.
    Table table(path);
    return {QueryResult{std::nullopt, table.execute(statement)}, {}};
}

std::string create_view(Database& database, const CreateViewQuery& statement, std::string_view sql) {
    // Two view statements at once would each write the list they read.
    const TableLock lock = TableLock::acquire(database.path());
    // The configuration is read only after the lock is held, so it includes a view saved by a
    // statement that held the lock just before.
    DatabaseConfig config = load_database_config(database.path());
    LoadedDatabase loaded = database.load();
    // A name already used by a loaded table is refused before the view list is checked, so the
    // table message wins when both apply.
    if (loaded.tables.count(statement.view_name) != 0) {
        fail("Name '" + statement.view_name + "' already exists as a table or view");
    }
    if (is_view(config, statement.view_name)) {
        fail("View '" + statement.view_name + "' already exists");
    }
    // The stored query is the SELECT text cut from the original SQL, not a rendering of the parsed
    // statement, so its spelling and case are kept.
    ViewDef view{statement.view_name, extract_view_query(sql)};
    try {
        // Running the view once against the loaded tables checks its query before anything is
        // saved. Any VornError is reported as a validation failure, and the configuration file is
        // left unchanged.
        materialize_view(view, loaded.tables);
    } catch (const VornError& failure) {
        fail("View query failed validation: " + failure.display());
    }
    config.views.push_back(std::move(view));
    save_database_config(database.path(), config);
    return "View '" + statement.view_name + "' created";
}

std::string drop_view(Database& database, const DropViewQuery& statement) {
    const TableLock lock = TableLock::acquire(database.path());
    DatabaseConfig config = load_database_config(database.path());
    // remove_if shifts the views that do not match to the front and returns where the leftovers
    // start, so getting end back means no view had the name. The erase then drops every view with
    // that name.
    const auto removed = std::remove_if(config.views.begin(), config.views.end(),
                                        [&](const ViewDef& view) { return view.name == statement.view_name; });
    if (removed == config.views.end()) {
        fail("View '" + statement.view_name + "' does not exist");
    }
    config.views.erase(removed, config.views.end());
    save_database_config(database.path(), config);
    return "View '" + statement.view_name + "' dropped";
}

// The tables a delete reads to plan, every document of each a row (so that
// a reference held by an invalid document is seen too), and the files of
// `table` its WHERE matches among the valid rows.
struct DeletePlanning {
    // One TableData per planned table, with rows that may include invalid documents, as the
    // planners read them.
    TableMap tables;
    // This is the folder of each planned table. Its keys are also the tables whose caches are
    // cleared after the delete.
    std::map<std::string, fs::path> folders;
    // These are the file names, in row order, of the target table's rows that satisfy WHERE, or of
    // all its valid rows when there is no WHERE.
    std::vector<std::string> matched;
};

DeletePlanning plan_inputs(Database& database, const DeleteQuery& statement, const std::vector<std::string>& names,
                           std::vector<ValidationError>& findings) {
    DeletePlanning planning;
    const std::vector<std::string> declared = database.table_names();
    for (const std::string& name : names) {
        if (std::find(declared.begin(), declared.end(), name) == declared.end()) {
            continue;  // a view or a name no folder declares holds no files
        }
        Table& table = database.table_for_writing(name);
        const TableLoad valid = table.load();
        TableData data;
        data.schema = valid.schema;
        data.folder = table.path();
        // When validation found errors, or fast paths are off, every document is reloaded against
        // the same schema, so the planners also see rows the validating load left out.
        if (valid.errors.empty() && fast_paths_enabled()) {
            // Every document is valid, so the valid rows are all of them.
            data.rows = std::shared_ptr<const std::vector<Row>>(valid.snapshot, &valid.snapshot->rows);
            data.file_names = std::shared_ptr<const std::vector<std::string>>(valid.snapshot, &valid.snapshot->file_names);
        } else {
            LoadedDocuments every = load_every_document(table.path(), valid.schema);
            data.rows = std::make_shared<const std::vector<Row>>(std::move(every.rows));
            data.file_names = std::make_shared<const std::vector<std::string>>(std::move(every.file_names));
        }
        planning.folders[name] = table.path();
        if (name == statement.table) {
            // The statement matches the table's valid rows only.
            Evaluator evaluator;
            // Rows and file names share an index in the snapshot, so each matching row records its
            // own document's file name.
            for (std::size_t index = 0; index < valid.snapshot->rows.size(); ++index) {
                if (!statement.where_clause || evaluator.evaluate(*statement.where_clause, valid.snapshot->rows[index])) {
                    planning.matched.push_back(valid.snapshot->file_names[index]);
                }
            }
            // Only the target table's validation errors are reported. Those of tables read just to
            // follow references are not.
            findings.insert(findings.end(), valid.errors.begin(), valid.errors.end());
        }
        planning.tables.emplace(name, std::move(data));
    }
    return planning;
}

}  // namespace

// Upper-casing a copy byte by byte keeps positions identical, so positions found in the copy cut
// the original and the SELECT keeps its case. For example, "create view v as select a from t"
// finds " AS " at 13, skips the space to 17 and returns "select a from t".
std::string extract_view_query(std::string_view sql) {
    std::string upper(sql);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Skips whitespace from the given position and returns where SELECT starts there, or nothing.
    // At the end of the text, compare just sees an empty remainder.
    const auto starts_select = [&](std::size_t from) {
        std::size_t at = from;
        while (at < upper.size() && std::isspace(static_cast<unsigned char>(upper[at])) != 0) {
            ++at;
        }
        return upper.compare(at, 6, "SELECT") == 0 ? std::optional<std::size_t>(at) : std::nullopt;
    };
    // The first " AS " is tried first. If SELECT does not follow it, or AS is set off by tabs or
    // newlines, every whitespace-bounded AS is then tried from the start.
    if (const std::size_t as = upper.find(" AS "); as != std::string::npos) {
        if (const std::optional<std::size_t> select = starts_select(as + 4)) {
            return std::string(sql.substr(*select));
        }
    }
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    // Requiring at + 4 <= size keeps at + 3 inside the text. A match needs whitespace on both
    // sides, so the letters AS inside a longer word are not taken.
    for (std::size_t at = 0; at + 4 <= upper.size(); ++at) {
        if (is_space(upper[at]) && upper.compare(at + 1, 2, "AS") == 0 && is_space(upper[at + 3])) {
            if (const std::optional<std::size_t> select = starts_select(at + 4)) {
                return std::string(sql.substr(*select));
            }
        }
    }
    // This is reached when no AS followed by SELECT appears anywhere, which includes any text
    // shorter than four characters.
    fail("CREATE VIEW must contain AS clause followed by SELECT");
}

void add_common_tables(const SelectQuery& query, TableMap& tables) {
    // CTEs run in declaration order against the growing map, so a later CTE can read an earlier
    // one. insert_or_assign lets a CTE name replace a table of the same name in this map.
    for (const CteClause& cte : query.ctes) {
        ResultSet result = run_with_subqueries(*cte.query, tables);
        TableData table;
        table.schema = build_view_schema(cte.name, result.columns, result.rows);
        table.rows = std::make_shared<const std::vector<Row>>(std::move(result.rows));
        // A CTE's rows come from no files, so its file-name list stays empty.
        table.file_names = std::make_shared<const std::vector<std::string>>();
        tables.insert_or_assign(cte.name, std::move(table));
    }
}

ResultSet select_in_database(const SelectQuery& query, LoadedDatabase& loaded) {
    // The CTEs are added to the caller's loaded tables, so the LoadedDatabase passed in keeps them
    // after the call.
    add_common_tables(query, loaded.tables);
    return run_with_subqueries(query, loaded.tables);
}

// An UPDATE or DELETE whose WHERE holds subqueries, with each answered
// against the database as a SELECT's would be; nothing for any other.
std::optional<Statement> with_subqueries_answered(Database& database, const Statement& statement) {
    return std::visit(
        [&](const auto& query) -> std::optional<Statement> {
            using Query = std::decay_t<decltype(query)>;
            if constexpr (std::is_same_v<Query, UpdateQuery> || std::is_same_v<Query, DeleteQuery>) {
                if (query.where_clause && where_has_subquery(*query.where_clause)) {
                    // Only the copy's WHERE is rewritten, so the caller's statement keeps its
                    // subqueries. Each call loads the database afresh to answer them.
                    Query answered = query;
                    materialize_in_where(*answered.where_clause, database.load().tables);
                    return Statement(std::move(answered));
                }
            }
            return std::nullopt;
        },
        statement);
}

std::string delete_in_database(Database& database, const DeleteQuery& statement,
                               std::vector<ValidationError>& findings) {
    const DatabaseConfig config = load_database_config(database.path());
    // This check runs before any lock is taken or any table is planned.
    table_to_write(database, statement.table);  // refuses a view and a table the database does not have
    // Every table the delete can reach is locked, in ascending name order,
    // before anything is read: a reference added meanwhile is seen.
    const std::vector<std::string> names = cascade_tables(statement.table, config);
    const std::vector<std::string> declared = database.table_names();
    std::vector<TableLock> locks;
    for (const std::string& name : names) {
        // Names that no folder declares, such as views, are skipped here just as plan_inputs skips
        // them, so no lock is taken for them.
        if (std::find(declared.begin(), declared.end(), name) == declared.end()) {
            continue;
        }
        const fs::path folder = database.table_for_writing(name).path();
        locks.push_back(TableLock::acquire(folder));
        // Recovery runs under the lock just taken and before plan_inputs reads the folder.
        if (journal_exists(folder)) {
            recover_journal_locked(folder);
        }
    }
    DeletePlanning planning = plan_inputs(database, statement, names, findings);
    std::string result;
    // A cascade plan is carried out over every planned folder. Any other mode reaching this point
    // runs the restrict plan.
    if (statement.mode == DeleteMode::Cascade) {
        const CascadePlan plan = build_cascade_plan(statement.table, planning.matched, config, planning.tables);
        result = execute_cascade_plan(plan, planning.folders);
    } else {
        const CascadePlan plan = build_restrict_plan(statement.table, planning.matched, config, planning.tables);
        // Restrict refuses the whole delete if any reference remains, with each violation on its
        // own line. For two violations the message reads "2 dependent references:" followed by
        // both, each set off by a newline and two spaces.
        if (!plan.restrict_violations.empty()) {
            std::string listed;
            for (const std::string& violation : plan.restrict_violations) {
                listed += listed.empty() ? "" : "\n  ";
                listed += violation;
            }
            fail("RESTRICT: cannot delete \u2014 " + std::to_string(plan.restrict_violations.size()) +
                 " dependent references:\n  " + listed);
        }
        // With no violations, only the target's matched files are deleted, through the call meant
        // for a table whose lock is already held.
        result = database.table_for_writing(statement.table).exec_delete_matched_locked(planning.matched);
    }
    // The caches of every planned table are cleared after the write, since a cascade may have
    // changed any of them.
    for (const auto& entry : planning.folders) {
        database.table_for_writing(entry.first).clear_cache();
    }
    return result;
}

// A preview does the same planning as a real delete, but it takes no lock, recovers no journal and
// carries out no plan.
DeletePreview preview_delete(Database& database, const DeleteQuery& given) {
    const std::optional<Statement> answered = with_subqueries_answered(database, given);
    const DeleteQuery& statement = answered ? std::get<DeleteQuery>(*answered) : given;
    const DatabaseConfig config = load_database_config(database.path());
    // Unlike a real delete, a view name passes this check. plan_inputs then skips it, so none of
    // its files are matched.
    if (!is_view(config, statement.table)) {
        const std::vector<std::string> declared = database.table_names();
        if (std::find(declared.begin(), declared.end(), statement.table) == declared.end()) {
            // This error has kind Other, not the query-execution kind raised elsewhere in this
            // file.
            throw VornError(VornError::Kind::Other, "Table '" + statement.table + "' not found");
        }
    }
    std::vector<ValidationError> findings;
    const std::vector<std::string> names = cascade_tables(statement.table, config);
    DeletePlanning planning = plan_inputs(database, statement, names, findings);
    CascadePlan plan;
    if (statement.mode == DeleteMode::Cascade) {
        plan = build_cascade_plan(statement.table, planning.matched, config, planning.tables);
    } else if (statement.mode == DeleteMode::Restrict) {
        plan = build_restrict_plan(statement.table, planning.matched, config, planning.tables);
    } else {
        // A plain delete follows no references, so the preview lists just the target's matched
        // files.
        for (const std::string& file : planning.matched) {
            plan.primary_deletes.emplace_back(statement.table, file);
        }
    }
    DeletePreview preview;
    // Each primary delete is shown as "table/file", for example "books/a.md".
    for (const auto& [name, file] : plan.primary_deletes) {
        preview.primary_deletes.push_back(name + "/" + file);
    }
    for (const CascadeAction& action : plan.cascade_actions) {
        preview.cascade_actions.push_back(action_text(action));
    }
    preview.restrict_violations = plan.restrict_violations;
    return preview;
}

std::pair<QueryResult, std::vector<ValidationError>> execute(Database& database, const Statement& given,
                                                             std::string_view sql) {
    // The database is refreshed first, before the subqueries are answered from its load and before
    // any branch below reads it.
    database.refresh();
    const std::optional<Statement> answered = with_subqueries_answered(database, given);
    const Statement& statement = answered ? *answered : given;
    if (const auto* select = std::get_if<SelectQuery>(&statement)) {
        // A SELECT reads a single load of the database, and that load's findings are returned
        // beside the result.
        LoadedDatabase loaded = database.load();
        ResultSet result = select_in_database(*select, loaded);
        return {QueryResult{std::move(result), {}}, std::move(loaded.findings)};
    }
    if (const auto* create = std::get_if<CreateViewQuery>(&statement)) {
        return {QueryResult{std::nullopt, create_view(database, *create, sql)}, {}};
    }
    if (const auto* drop = std::get_if<DropViewQuery>(&statement)) {
        return {QueryResult{std::nullopt, drop_view(database, *drop)}, {}};
    }
    // Only cascade and restrict deletes go through the locked planner. A plain DELETE falls
    // through with the other writes.
    if (const auto* delete_query = std::get_if<DeleteQuery>(&statement);
        delete_query != nullptr && delete_query->mode != DeleteMode::Default) {
        std::vector<ValidationError> findings;
        std::string message = delete_in_database(database, *delete_query, findings);
        return {QueryResult{std::nullopt, std::move(message)}, std::move(findings)};
    }
    // The remaining kinds reach the one table they name, after the view and membership checks in
    // table_to_write.
    const std::string* name = written_table(statement);
    return {QueryResult{std::nullopt, table_to_write(database, *name).execute(statement)}, {}};
}

std::pair<QueryResult, std::vector<ValidationError>> execute(const fs::path& path, std::string_view sql) {
    // Parsing happens before the path is examined, so a malformed statement fails the same way on
    // a folder as on a database.
    const Statement statement = parse_query(sql);
    // A directory that is not a database is treated as a single table folder.
    if (!is_database_dir(path)) {
        return execute_on_folder(path, statement);
    }
    Database database(path);
    return execute(database, statement, sql);
}

}  // namespace vorn
