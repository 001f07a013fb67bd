// Deletes along foreign keys: the plans of hand-made databases, the indexed
// planners against a plain scan of every row written here, the removal of a
// list item judged by the YAML trees before and after, and the executor over
// real folders, rolled back whole when a step fails.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/temp_folder.hpp"
#include "document/tricky_text.hpp"
#include "vorn/base/errors.hpp"
#include "vorn/document/parser.hpp"
#include "vorn/document/yaml.hpp"
#include "vorn/document/yaml_emit.hpp"
#include "vorn/storage/cascade.hpp"
#include "vorn/table/checksums.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing_files::read_file;
using testing_files::TempFolder;
using testing_files::write_file;

// Builds a Row by setting each named column in the order given, so a test can write a
// frontmatter-like row in one expression.
Row row_of(std::initializer_list<std::pair<const char*, Value>> columns) {
    Row row;
    for (const auto& [name, value] : columns) {
        row.set(name, value);
    }
    return row;
}

// A loaded table whose rows were read from `file_names` (none: a view).
TableData table_of(std::vector<Row> rows, std::optional<std::vector<std::string>> file_names = std::nullopt) {
    TableData table;
    // Without explicit file names, each row is named by its own `path` column when that is a
    // string, and by an empty name otherwise. The file list then has one entry per row: a row
    // whose `path` is the number 3 gets "".
    if (!file_names) {
        file_names.emplace();
        for (const Row& row : rows) {
            const Value* path = row.find("path");
            file_names->push_back(path != nullptr && path->kind() == Value::Kind::String ? path->as_string() : "");
        }
    }
    // Rows and names go behind shared pointers to const vectors, so copies of the TableData in a
    // TableMap share one set of rows.
    table.rows = std::make_shared<const std::vector<Row>>(std::move(rows));
    table.file_names = std::make_shared<const std::vector<std::string>>(std::move(*file_names));
    return table;
}

TableData view_of(std::vector<Row> rows) {
    // Only the rows are set and file_names keeps its default; this is how RandomDatabase makes a
    // table that was not read from files.
    TableData view;
    view.rows = std::make_shared<const std::vector<Row>>(std::move(rows));
    return view;
}

// A plan as lines: its primary deletes, actions and violations, in order.
std::vector<std::string> described(const CascadePlan& plan) {
    std::vector<std::string> lines;
    // Primary deletes come first as table/file, then the actions in plan order through
    // action_text, then the violations. Two plans compare equal only when all three lists match in
    // order.
    for (const auto& [table, file] : plan.primary_deletes) {
        lines.push_back("primary " + table + "/" + file);
    }
    for (const CascadeAction& action : plan.cascade_actions) {
        lines.push_back(action_text(action));
    }
    for (const std::string& violation : plan.restrict_violations) {
        lines.push_back("violation " + violation);
    }
    return lines;
}

// The name is fixed; only the foreign keys differ between tests.
DatabaseConfig config_of(std::vector<ForeignKey> keys) {
    DatabaseConfig config;
    config.name = "db";
    config.foreign_keys = std::move(keys);
    return config;
}

// Authors referenced by posts through a single value and through a list.
TableMap blog() {
    // ana is the single author of p1 and is listed by p2, and twice by p3; bob is p3's single
    // author and is listed by p2.
    TableMap tables;
    tables["authors"] = table_of({row_of({{"path", "ana.md"}, {"name", "Ana"}}),
                                  row_of({{"path", "bob.md"}, {"name", "Bob"}})});
    tables["posts"] = table_of({
        row_of({{"path", "p1.md"}, {"author", "ana.md"}}),
        row_of({{"path", "p2.md"}, {"authors", Value(List{"ana.md", "bob.md"})}}),
        row_of({{"path", "p3.md"}, {"author", "bob.md"}, {"authors", Value(List{"ana.md", "ana.md"})}}),
    });
    return tables;
}

const DatabaseConfig blog_config =
    config_of({{"posts", "author", "authors", "path"}, {"posts", "authors", "authors", "path"}});

// ---- Planning ----

TEST(CascadePlan, DeletesSingleReferencesAndPrunesListReferences) {
    // Deleting ana deletes p1, which names her through the single-valued author column. p2 and p3
    // only list her, so they just lose the item. p3 keeps its own author bob, so it stays.
    const std::vector<std::string> expected = {
        "primary authors/ana.md",
        "DELETE posts/p1.md",
        "PRUNE posts/p2.md remove 'ana.md' from authors",
        "PRUNE posts/p3.md remove 'ana.md' from authors",  // once, though listed twice
    };
    EXPECT_EQ(described(build_cascade_plan("authors", {"ana.md"}, blog_config, blog())), expected);
}

// The deleted rows are followed in turn. ana under both keys gives DELETE p1 and the two prunes.
// Then bob deletes p3 under author and prunes p2 again under authors. p3 is pruned and then
// deleted, and both actions stay in the plan.
TEST(CascadePlan, ARowListingTwoDeletedRowsLosesBothItems) {
    const std::vector<std::string> expected = {
        "primary authors/ana.md",
        "primary authors/bob.md",
        "DELETE posts/p1.md",
        "PRUNE posts/p2.md remove 'ana.md' from authors",
        "PRUNE posts/p3.md remove 'ana.md' from authors",
        // p3 lost a list item for ana; for bob, whom it names as its single
        // author, it is deleted.
        "DELETE posts/p3.md",
        "PRUNE posts/p2.md remove 'bob.md' from authors",
    };
    EXPECT_EQ(described(build_cascade_plan("authors", {"ana.md", "bob.md"}, blog_config, blog())), expected);
}

TEST(CascadePlan, MatchesAReferencedColumnByItsDisplayText) {
    // ana's badge is the number 7, so the referenced text is its display text, which t1's text,
    // t2's integer and t3's float are all expected to match. t4's null and t5's missing owner
    // match nothing, and t6 names ana's file, not her badge.
    TableMap tables;
    tables["people"] = table_of({row_of({{"path", "ana.md"}, {"badge", Value(std::int64_t{7})}}),
                                 row_of({{"path", "bob.md"}, {"badge", "7 "}})});
    tables["tasks"] = table_of({
        row_of({{"path", "t1.md"}, {"owner", "7"}}),
        row_of({{"path", "t2.md"}, {"owner", Value(std::int64_t{7})}}),
        row_of({{"path", "t3.md"}, {"owner", Value(7.0)}}),
        row_of({{"path", "t4.md"}, {"owner", Value()}}),
        row_of({{"path", "t5.md"}}),
        row_of({{"path", "t6.md"}, {"owner", "ana.md"}}),
    });
    const DatabaseConfig config = config_of({{"tasks", "owner", "people", "badge"}});
    const std::vector<std::string> expected = {"primary people/ana.md", "DELETE tasks/t1.md", "DELETE tasks/t2.md",
                                               "DELETE tasks/t3.md"};
    EXPECT_EQ(described(build_cascade_plan("people", {"ana.md"}, config, tables)), expected);
}

TEST(CascadePlan, CyclesAndSelfReferencesEnd) {
    // a and b refer to each other, tasks t1 to t3 form a loop through parent, and t4 names itself;
    // each walk must stop once it reaches a row already in the plan.
    TableMap tables;
    tables["a"] = table_of({row_of({{"path", "x.md"}, {"b", "y.md"}})});
    tables["b"] = table_of({row_of({{"path", "y.md"}, {"a", "x.md"}})});
    tables["tasks"] = table_of({
        row_of({{"path", "t1.md"}, {"parent", "t3.md"}}),
        row_of({{"path", "t2.md"}, {"parent", "t1.md"}}),
        row_of({{"path", "t3.md"}, {"parent", "t2.md"}}),
        row_of({{"path", "t4.md"}, {"parent", "t4.md"}}),
    });
    const DatabaseConfig config = config_of(
        {{"a", "b", "b", "path"}, {"b", "a", "a", "path"}, {"tasks", "parent", "tasks", "path"}});
    // x.md deletes y.md, whose own reference leads back to x.md, a primary row, so the walk ends
    // there.
    EXPECT_EQ(described(build_cascade_plan("a", {"x.md"}, config, tables)),
              (std::vector<std::string>{"primary a/x.md", "DELETE b/y.md"}));
    // t1 deletes t2, which deletes t3, whose parent t1 is already planned.
    EXPECT_EQ(described(build_cascade_plan("tasks", {"t1.md"}, config, tables)),
              (std::vector<std::string>{"primary tasks/t1.md", "DELETE tasks/t2.md", "DELETE tasks/t3.md"}));
    EXPECT_EQ(described(build_cascade_plan("tasks", {"t4.md"}, config, tables)),
              (std::vector<std::string>{"primary tasks/t4.md"}));
    // A primary row is never deleted a second time by the cascade.
    EXPECT_EQ(described(build_cascade_plan("tasks", {"t2.md", "t1.md"}, config, tables)),
              (std::vector<std::string>{"primary tasks/t2.md", "primary tasks/t1.md", "DELETE tasks/t3.md"}));
}

// A frontmatter key `path` replaces the row's `path` column; the row is still
// the file the loader read.
TEST(CascadePlan, NamesRowsByTheFilesTheyWereReadFrom) {
    // people's rows are named by the listed files, not by their `path`: the row read from ana.md
    // has name Ana, and the one read from bob.md has no name column at all.
    TableMap tables;
    tables["people"] = table_of({row_of({{"path", "bob.md"}, {"name", "Ana"}}), row_of({{"path", "ana.md"}})},
                                std::vector<std::string>{"ana.md", "bob.md"});
    // tasks lists one file for three rows. The first row is t1.md, the second falls back to its
    // `path` t2.md, and the third, whose `path` is a number, has no name.
    tables["tasks"] = table_of(
        {
            row_of({{"path", "elsewhere.md"}, {"owner", "Ana"}}),
            row_of({{"path", "t2.md"}, {"owner", "Ana"}}),  // beyond the file list: its `path` names it
            row_of({{"path", Value(std::int64_t{3})}, {"owner", "Ana"}}),  // no name at all
        },
        std::vector<std::string>{"t1.md"});
    const DatabaseConfig config = config_of({{"tasks", "owner", "people", "name"}});
    // Cascading skips the nameless row, since there is no file to delete.
    EXPECT_EQ(described(build_cascade_plan("people", {"ana.md"}, config, tables)),
              (std::vector<std::string>{"primary people/ana.md", "DELETE tasks/t1.md", "DELETE tasks/t2.md"}));
    // bob.md's row lacks the referenced name column, so there is no value to look for and no
    // action follows.
    EXPECT_EQ(described(build_cascade_plan("people", {"bob.md"}, config, tables)),
              (std::vector<std::string>{"primary people/bob.md"}));
    // Restrict reports the nameless row too, with an empty file name after the slash.
    EXPECT_EQ(described(build_restrict_plan("people", {"ana.md"}, config, tables)),
              (std::vector<std::string>{"primary people/ana.md",
                                        "violation tasks/t1.md references people/ana.md via tasks.owner",
                                        "violation tasks/t2.md references people/ana.md via tasks.owner",
                                        "violation tasks/ references people/ana.md via tasks.owner"}));
}

TEST(CascadePlan, NothingFollowsWithoutLoadedTables) {
    // With no loaded tables the plan is just the primary deletes as given, repeats included.
    EXPECT_EQ(described(build_cascade_plan("authors", {"ana.md", "ana.md"}, blog_config, TableMap{})),
              (std::vector<std::string>{"primary authors/ana.md", "primary authors/ana.md"}));
}

TEST(RestrictPlan, ReportsEveryDanglingReferenceOneLevelDeep) {
    // Violations are listed per deleted file, then per key in config order, then per row. p3
    // appears once for ana under authors although it lists her twice, since each row is checked
    // once per key. Nothing is followed beyond the rows that refer directly to the deleted ones.
    const std::vector<std::string> expected = {
        "primary authors/ana.md",
        "primary authors/bob.md",
        "violation posts/p1.md references authors/ana.md via posts.author",
        "violation posts/p2.md references authors/ana.md via posts.authors",
        "violation posts/p3.md references authors/ana.md via posts.authors",
        "violation posts/p3.md references authors/bob.md via posts.author",
        "violation posts/p2.md references authors/bob.md via posts.authors",
    };
    EXPECT_EQ(described(build_restrict_plan("authors", {"ana.md", "bob.md"}, blog_config, blog())), expected);
}

TEST(ResolveFkValue, GivesTheReferencedTextOfARow) {
    // The column `path` gives the file name itself without a lookup, so even gone.md resolves. Any
    // other column needs a loaded table, a row read from that file, and the column in that row.
    const TableMap tables = blog();
    EXPECT_EQ(resolve_fk_value("authors", "ana.md", "name", tables), "Ana");
    EXPECT_EQ(resolve_fk_value("authors", "gone.md", "path", tables), "gone.md");  // nothing looked up
    EXPECT_EQ(resolve_fk_value("ghosts", "ana.md", "name", tables), std::nullopt);
    EXPECT_EQ(resolve_fk_value("authors", "gone.md", "name", tables), std::nullopt);
    EXPECT_EQ(resolve_fk_value("authors", "ana.md", "nick", tables), std::nullopt);
    // Here the row's `path` column says other.md but the row was read from a.md, so it is found
    // under a.md only.
    TableMap renamed;
    renamed["people"] = table_of({row_of({{"path", "other.md"}, {"name", "Ana"}})}, std::vector<std::string>{"a.md"});
    EXPECT_EQ(resolve_fk_value("people", "a.md", "name", renamed), "Ana");
    EXPECT_EQ(resolve_fk_value("people", "other.md", "name", renamed), std::nullopt);
}

TEST(CascadeTables, FollowsKeysFromReferencedToReferencingTables) {
    // Keys are followed backwards, from the referenced table to the tables that refer to it: from
    // a to b, from b to c, and from c to both a and Z.
    const DatabaseConfig config = config_of({
        {"b", "x", "a", "path"},
        {"c", "y", "b", "path"},
        {"a", "z", "c", "path"},  // back to the start
        {"a", "self", "a", "path"},
        {"d", "w", "e", "path"},
        {"Z", "v", "c", "name"},  // byte order: upper case first
    });
    // The result is sorted by bytes, so Z precedes a, and it includes the starting table.
    EXPECT_EQ(cascade_tables("a", config), (std::vector<std::string>{"Z", "a", "b", "c"}));
    EXPECT_EQ(cascade_tables("e", config), (std::vector<std::string>{"d", "e"}));
    // Nothing refers to d, and an unknown table still yields itself.
    EXPECT_EQ(cascade_tables("d", config), (std::vector<std::string>{"d"}));
    EXPECT_EQ(cascade_tables("unknown", config), (std::vector<std::string>{"unknown"}));
}

TEST(ActionText, ShowsEachKindOfAction) {
    // A row deletion shows only table and file; the column and value fields are left empty.
    EXPECT_EQ(action_text({CascadeAction::Kind::DeleteRow, "posts", "p1.md", "", ""}), "DELETE posts/p1.md");
    EXPECT_EQ(action_text({CascadeAction::Kind::PruneListRef, "posts", "p2.md", "authors", "ana.md"}),
              "PRUNE posts/p2.md remove 'ana.md' from authors");
}

// ---- The indexed planners against a plain scan ----

namespace reference {

// Rows are named as the planners name them; the scan differs in how it
// finds them, not in what it calls them.
std::optional<std::string> file_of(const TableData& table, std::size_t index) {
    // row_file is the same naming the planners use, so only the search differs between this scan
    // and the indexed planners.
    const std::optional<std::string_view> file = table.row_file(index);
    return file ? std::optional<std::string>(*file) : std::nullopt;
}

std::optional<std::string> resolve(const std::string& table, const std::string& file, const std::string& column,
                                   const TableMap& tables) {
    // As in resolve_fk_value, `path` stands for the file name itself, so the value is known even
    // when the table is not loaded or the row is missing.
    if (column == "path") {
        return file;
    }
    if (!tables.contains(table)) {
        return std::nullopt;
    }
    const TableData& data = tables.at(table);
    // A linear scan: the first row named by `file` decides. A missing column gives no value, so
    // keys on that column are skipped.
    for (std::size_t index = 0; index < data.rows->size(); ++index) {
        if (file_of(data, index) == file) {
            const Value* value = (*data.rows)[index].find(column);
            return value == nullptr ? std::nullopt : std::optional(to_display_string(*value));
        }
    }
    return std::nullopt;
}

// List membership leads to a prune, a scalar match to a deletion.
enum class Reference { None, Scalar, List };

Reference refers(const Row& row, const std::string& column, const std::string& value) {
    const Value* held = row.find(column);
    // A missing or null cell refers to nothing.
    if (held == nullptr || held->is_null()) {
        return Reference::None;
    }
    // List items are compared with the text directly, while a scalar goes through its display
    // text. The latter is how the integer and float owners match the text 7 in the badge test.
    if (held->kind() == Value::Kind::List) {
        const List& items = held->as_list();
        return std::find(items.begin(), items.end(), value) != items.end() ? Reference::List : Reference::None;
    }
    return to_display_string(*held) == value ? Reference::Scalar : Reference::None;
}

// Every row of the referencing table scanned for every deleted row.
CascadePlan cascade(const std::string& table, const std::vector<std::string>& files, const DatabaseConfig& config,
                    const TableMap& tables) {
    // Every deleted file becomes a primary delete, repeats included.
    CascadePlan plan;
    for (const std::string& file : files) {
        plan.primary_deletes.emplace_back(table, file);
    }
    // Nothing is followed without loaded tables.
    if (tables.empty()) {
        return plan;
    }
    // visited starts with the primaries so the cascade never plans them again. The queue keeps
    // repeats from `files`, so a file named twice is followed twice; only DELETE is guarded by
    // visited.
    std::set<std::pair<std::string, std::string>> visited(plan.primary_deletes.begin(), plan.primary_deletes.end());
    std::deque<std::pair<std::string, std::string>> queue(plan.primary_deletes.begin(), plan.primary_deletes.end());
    // A breadth-first walk. Actions come out in the order their deletions were found, then by key
    // order and row order, which is the order the planning tests' expected lists follow.
    while (!queue.empty()) {
        const auto [deleted_table, deleted_file] = queue.front();
        queue.pop_front();
        for (const ForeignKey& key : config.foreign_keys) {
            // A key is followed only into its referencing table, and only when that table is
            // loaded.
            if (key.to_table != deleted_table || !tables.contains(key.from_table)) {
                continue;
            }
            const std::optional<std::string> value = resolve(deleted_table, deleted_file, key.to_column, tables);
            if (!value) {
                continue;
            }
            const TableData& from = tables.at(key.from_table);
            for (std::size_t index = 0; index < from.rows->size(); ++index) {
                const std::optional<std::string> file = file_of(from, index);
                // A row without a name can be neither deleted nor pruned, so it is skipped.
                if (!file) {
                    continue;
                }
                const Reference found = refers((*from.rows)[index], key.from_column, *value);
                // Prunes are not checked against visited: a row may be pruned for one deleted row
                // and deleted for another, as p3 is in the two-author test.
                if (found == Reference::List) {
                    plan.cascade_actions.push_back(
                        {CascadeAction::Kind::PruneListRef, key.from_table, *file, key.from_column, *value});
                } else if (found == Reference::Scalar && visited.emplace(key.from_table, *file).second) {
                    plan.cascade_actions.push_back({CascadeAction::Kind::DeleteRow, key.from_table, *file, "", ""});
                    queue.emplace_back(key.from_table, *file);
                }
            }
        }
    }
    return plan;
}

CascadePlan restrict(const std::string& table, const std::vector<std::string>& files, const DatabaseConfig& config,
                     const TableMap& tables) {
    CascadePlan plan;
    for (const std::string& file : files) {
        plan.primary_deletes.emplace_back(table, file);
    }
    // Only references to the starting table's rows are checked, with no queue, so violations are
    // one level deep.
    for (const std::string& file : files) {
        for (const ForeignKey& key : config.foreign_keys) {
            if (key.to_table != table || !tables.contains(key.from_table)) {
                continue;
            }
            const std::optional<std::string> value = resolve(table, file, key.to_column, tables);
            if (!value) {
                continue;
            }
            const TableData& from = tables.at(key.from_table);
            for (std::size_t index = 0; index < from.rows->size(); ++index) {
                // Unlike in the cascade, rows without a name are still reported, and value_or
                // gives them an empty name.
                if (refers((*from.rows)[index], key.from_column, *value) != Reference::None) {
                    plan.restrict_violations.push_back(key.from_table + "/" + file_of(from, index).value_or("") +
                                                       " references " + table + "/" + file + " via " +
                                                       key.from_table + "." + key.from_column);
                }
            }
        }
    }
    return plan;
}

}  // namespace reference

// Small databases where every kind of value meets every other: texts that
// are file names and texts that are not, numbers shown like texts, lists
// with repeated items, nulls, missing columns, rows named by a `path` column
// or by nothing, and file names used twice.
class RandomDatabase {
public:
    // Holds the generator by reference; it must outlive this object, and every call advances it.
    explicit RandomDatabase(std::mt19937& random) : random_(random) {}

    TableMap tables() {
        TableMap tables;
        for (const char* name : {"a", "b", "c"}) {
            // One table in five is left out of the map, as if never loaded.
            if (pick(5) == 0) {
                continue;  // not loaded
            }
            std::vector<Row> rows;
            std::vector<std::string> files;
            // Zero to eight rows, each read from one of f0.md to f4.md, so names can repeat within
            // a table.
            for (std::size_t count = pick(9); count > 0; --count) {
                const std::string file = file_name(pick(5));
                files.push_back(file);
                Row row;
                // Half the rows carry their own file name in `path`; the others have none, the
                // number 1, or another random file name.
                switch (pick(6)) {
                    case 0: break;
                    case 1: row.set("path", Value(std::int64_t{1})); break;
                    case 2: row.set("path", file_name(pick(5))); break;
                    default: row.set("path", file);
                }
                for (const char* column : {"x", "y", "name"}) {
                    // Each of x, y and name may be absent, so keys can point at missing columns.
                    if (std::optional<Value> value = cell()) {
                        row.set(column, std::move(*value));
                    }
                }
                rows.push_back(std::move(row));
            }
            if (pick(4) == 0) {
                // One table in four keeps only a prefix of its file list, possibly empty.
                files.resize(pick(files.size() + 1));  // the rest are named by their `path`
            }
            // One table in six becomes a view, dropping the file list.
            tables[name] = pick(6) == 0 ? view_of(std::move(rows)) : table_of(std::move(rows), std::move(files));
        }
        return tables;
    }

    DatabaseConfig config() {
        // Referencing columns come from x, y and name, and half of the referenced columns are
        // `path`.
        const std::vector<std::string> columns = {"x", "y", "name"};
        std::vector<ForeignKey> keys;
        // One to five keys, so deleted_table always has a key to choose from.
        for (std::size_t count = 1 + pick(5); count > 0; --count) {
            const std::string to_column = pick(2) == 0 ? "path" : columns[pick(columns.size())];
            keys.push_back({any_table(), columns[pick(columns.size())], any_table(), to_column});
        }
        return config_of(std::move(keys));
    }

    std::vector<std::string> deleted_files() {
        std::vector<std::string> files;
        for (std::size_t count = 1 + pick(3); count > 0; --count) {
            // f5.md can never name a loaded row, so some deletions find nothing; names may also
            // repeat.
            files.push_back(file_name(pick(6)));
        }
        return files;
    }

    // Mostly a table some key refers to, so the planners have work.
    std::string deleted_table(const DatabaseConfig& config) {
        // One time in four it picks any table, possibly ghost, so the planners also see tables no
        // key refers to.
        if (pick(4) == 0) {
            return any_table();
        }
        return config.foreign_keys[pick(config.foreign_keys.size())].to_table;
    }

private:
    // Returns a value in [0, bound), and 0 when bound is 0 instead of dividing by zero.
    std::size_t pick(std::size_t bound) { return bound == 0 ? 0 : random_() % bound; }

    // Now and then one that is never loaded.
    std::string any_table() { return pick(10) == 0 ? "ghost" : std::vector<std::string>{"a", "b", "c"}[pick(3)]; }

    static std::string file_name(std::size_t number) {
        std::string name = "f";
        name += std::to_string(number);
        name += ".md";
        return name;
    }

    std::string word() {
        // The words include texts that are file names, a text written like the number 1 cells, and
        // a column name. List items and scalars thus meet file names, numbers and other text.
        static const std::vector<std::string> words = {"f0.md", "f1.md", "f2.md", "f3.md", "1", "x", ""};
        return words[pick(words.size())];
    }

    std::optional<Value> cell() {
        // Out of seven: absent, null, the number 1, a list of up to three words, and three chances
        // of a single word.
        switch (pick(7)) {
            case 0: return std::nullopt;
            case 1: return Value();
            case 2: return Value(std::int64_t{1});
            case 3: {
                List items;
                for (std::size_t count = pick(4); count > 0; --count) {
                    items.push_back(word());
                }
                return Value(std::move(items));
            }
            default: return Value(word());
        }
    }

    std::mt19937& random_;
};

TEST(IndexedPlanners, GiveThePlansOfAScanOfEveryRow) {
    // seeded_random is given `seed` and the trace prints it, so a failing run can be tied to its
    // seed from the log.
    unsigned seed = 0;
    std::mt19937 random = testing_text::seeded_random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomDatabase database(random);
    std::size_t actions = 0;
    std::size_t violations = 0;
    // One generator runs through all rounds, so each round draws a new database, key set, table
    // and file list.
    for (int round = 0; round < 20000; ++round) {
        const TableMap tables = database.tables();
        const DatabaseConfig config = database.config();
        const std::string table = database.deleted_table(config);
        const std::vector<std::string> files = database.deleted_files();
        const CascadePlan cascade = build_cascade_plan(table, files, config, tables);
        // ASSERT stops at the first differing round, and the round number narrows the search.
        ASSERT_EQ(described(cascade), described(reference::cascade(table, files, config, tables))) << "round " << round;
        const CascadePlan restrict = build_restrict_plan(table, files, config, tables);
        ASSERT_EQ(described(restrict), described(reference::restrict(table, files, config, tables)))
            << "round " << round;
        actions += cascade.cascade_actions.size();
        violations += restrict.restrict_violations.size();
    }
    // The databases must give the planners something to do.
    EXPECT_GT(actions, 3000u);
    EXPECT_GT(violations, 3000u);
}

// ---- Removing a list item ----

// The frontmatter as the document reader reads it.
yaml::Node frontmatter_of(const std::string& text) {
    const ParsedFile parsed = parse_text(text, "doc.md", false);
    // Any parse error fails the test, so both the document before and the one after must read
    // cleanly.
    EXPECT_TRUE(parsed.parse_errors.empty()) << text;
    return parsed.raw_frontmatter;
}

// `frontmatter` without the items of `field` that the row reads as `value`.
yaml::Node without_items(yaml::Node frontmatter, const std::string& field, const std::string& value) {
    // Only top-level entries are examined. Keys and items are compared after untagged(), so a
    // tagged `!name bob` counts as bob, while a number item never matches.
    for (yaml::MappingEntry& entry : frontmatter.entries) {
        if (entry.key.untagged().is_string() && entry.key.untagged().text == field) {
            std::erase_if(entry.value.items, [&](const yaml::Node& item) {
                return item.untagged().is_string() && item.untagged().text == value;
            });
        }
    }
    return frontmatter;
}

// The removal's promise: the frontmatter reads as before less the items,
// and the text after it stays byte for byte.
void expect_only_the_items_removed(const std::string& before, const std::string& after, const std::string& field,
                                   const std::string& value) {
    // The expected tree is the original as the parser reads it, with the items taken out, so the
    // check does not depend on how the removal rewrites the text.
    const yaml::Node expected = without_items(frontmatter_of(before), field, value);
    const yaml::Node read = frontmatter_of(after);
    EXPECT_TRUE(yaml::identical(read, expected))
        << after << "\nread " << yaml::diagnostic_text(read) << "\nexpected " << yaml::diagnostic_text(expected);
    // Searching from index 3 skips the opening fence and finds the line break before the closing
    // one. Everything from there to the end must come through unchanged.
    const std::size_t body = before.find("\n---", 3);
    ASSERT_NE(body, std::string::npos);
    EXPECT_TRUE(after.ends_with(before.substr(body))) << after;
}

// In KeepsTheDocumentsLineBreaks the first and last fields hold whole documents instead of
// frontmatter.
struct RemovalCase {
    std::string frontmatter;
    std::string value;
    std::string expected;  // the frontmatter after
};

TEST(RemoveListItem, CutsTheItemWhereTheReaderFoundIt) {
    // Items written quoted, escaped, tagged, on the next line or as a literal block must all be
    // found. A literal block reads with its final line break, hence the value bob followed by a
    // newline. A comment on the removed item's line goes with it; one on a line of its own stays.
    const std::vector<RemovalCase> cases = {
        {"authors:\n  - ana\n  - bob\nnext: 1\n", "bob", "authors:\n  - ana\nnext: 1\n"},
        {"authors:\n  - \"bob\"\n  - ana\n", "bob", "authors:\n  - ana\n"},
        {"authors:\n  - 'it''s'\n  - ana\n", "it's", "authors:\n  - ana\n"},
        {"authors:\n  - \"b\\u00f6b\"\n  - ana\n", "b\xC3\xB6" "b", "authors:\n  - ana\n"},
        {"authors:\n- ana\n- bob\n", "ana", "authors:\n- bob\n"},
        {"authors:\n  - ana # first\n  # about bob\n  - bob\n", "ana", "authors:\n  # about bob\n  - bob\n"},
        {"authors:\n  - !name bob\n  - ana\n", "bob", "authors:\n  - ana\n"},
        {"authors:\n  -\n    bob\n  - ana\n", "bob", "authors:\n  - ana\n"},
        {"authors:\n  - |\n    bob\n  - ana\n", "bob\n", "authors:\n  - ana\n"},
        {"authors:\n  - José\n  - 日本\n", "José", "authors:\n  - 日本\n"},
        // Every copy goes, or the reference would stay.
        {"authors:\n  - bob\n  - ana\n  - 'bob'\n", "bob", "authors:\n  - ana\n"},
        // The last item leaves an empty list, not a null.
        {"authors:\n  - bob\nnext: 1\n", "bob", "authors: []\nnext: 1\n"},
        {"authors:   # people\n  - bob\n  - bob\n", "bob", "authors: []   # people\n"},
        // Only the top-level entry: a nested key or a line inside a text
        // that starts like the field is not it.
        {"meta:\n  authors:\n    - bob\nauthors:\n  - bob\n  - ana\n", "bob", "meta:\n  authors:\n    - bob\nauthors:\n  - ana\n"},
        {"notes: |\n  authors: [bob]\nauthors: [bob, ana]\n", "bob", "notes: |\n  authors: [bob]\nauthors: [ana]\n"},
        // Lists on the key's line keep the other items' text.
        {"authors: [ana, bob]\n", "bob", "authors: [ana]\n"},
        {"authors: [ana, bob]\n", "ana", "authors: [bob]\n"},
        {"authors: [ana, 'bob', \"cy\"]\n", "bob", "authors: [ana, \"cy\"]\n"},
        {"authors: [ bob ]\n", "bob", "authors: [ ]\n"},
        {"authors: [bob,]\n", "bob", "authors: []\n"},
        {"authors: [bob, ana, bob]\n", "bob", "authors: [ana]\n"},
        {"authors: [ana,\n  bob,  # second\n  cy]\n", "bob", "authors: [ana,\n  cy]\n"},
        {"authors: ['a, b', bob, \"c]\"]\n", "bob", "authors: ['a, b', \"c]\"]\n"},
        {"authors: [José, 日本, bob]\n", "日本", "authors: [José, bob]\n"},
    };
    for (const RemovalCase& test : cases) {
        // The body repeats authors: [bob] below the frontmatter, so a removal reaching past the
        // closing fence would show up.
        const std::string document = "---\n" + test.frontmatter + "---\n# Title\n\n## Notes\nauthors: [bob]\n";
        SCOPED_TRACE(document);
        const std::optional<std::string> after = remove_list_item(document, "authors", test.value);
        ASSERT_TRUE(after.has_value());
        // The exact text pins down where the cut is made, and the check after it confirms the
        // result still reads as intended.
        EXPECT_EQ(*after, "---\n" + test.expected + "---\n# Title\n\n## Notes\nauthors: [bob]\n");
        expect_only_the_items_removed(document, *after, "authors", test.value);
    }
}

TEST(RemoveListItem, GivesNothingWhenNothingIsRemoved) {
    // When nothing is removed the result is nullopt rather than the unchanged text. This covers
    // plain misses, values that are not lists of texts, nested-only keys, unreadable or absent
    // frontmatter, and an empty document.
    const std::vector<std::string> documents = {
        "---\nother: [bob]\n---\n",
        "---\nauthors: [ana]\n---\n",
        "---\nauthors: bob\n---\n",                // a single value, not a list
        "---\nauthors: !people [bob]\n---\n",      // a tagged list is no list to the row
        "---\nauthors: [5]\n---\n",                // nor is a number an item of it
        "---\nauthors: {bob: 1}\n---\n",
        "---\nmeta:\n  authors: [bob]\n---\n",     // nested only
        "---\nnotes: |\n  authors:\n  - bob\n---\n",
        "---\nauthors: [bob\n---\n",               // unreadable frontmatter
        "---\n- authors\n---\n",
        "authors: [bob]\n",                        // no frontmatter
        "---\nauthors: [bob]\n",                   // unclosed
        "",
    };
    for (const std::string& document : documents) {
        EXPECT_EQ(remove_list_item(document, "authors", "bob"), std::nullopt) << document;
    }
}

TEST(RemoveListItem, KeepsTheDocumentsLineBreaks) {
    // Carriage returns must survive in both block and flow lists, and when the last item leaves
    // []; the LF case guards against adding them.
    const std::vector<RemovalCase> cases = {
        {"---\r\nauthors:\r\n  - ana\r\n  - bob\r\n---\r\n# T\r\n", "bob", "---\r\nauthors:\r\n  - ana\r\n---\r\n# T\r\n"},
        {"---\r\nauthors:\r\n  - bob\r\n---\r\n", "bob", "---\r\nauthors: []\r\n---\r\n"},
        {"---\r\nauthors: [bob, ana]\r\n---\r\n# T", "bob", "---\r\nauthors: [ana]\r\n---\r\n# T"},
        {"---\nauthors: [a, b]\n---\n# T", "b", "---\nauthors: [a]\n---\n# T"},
    };
    for (const RemovalCase& test : cases) {
        EXPECT_EQ(remove_list_item(test.frontmatter, "authors", test.value), test.expected) << test.frontmatter;
    }
}

// An item whose anchor another entry uses cannot simply be cut: the
// frontmatter is written anew, still reading exactly as before less the item.
TEST(RemoveListItem, RewritesTheFrontmatterWhenACutWouldChangeOtherValues) {
    // Each case runs once with LF and once with CRLF line breaks.
    for (const std::string line_break : {"\n", "\r\n"}) {
        std::string document = "---\nauthors:\n  - &b bob\n  - ana\nlead: *b\n---\n# Title\n";
        if (line_break == "\r\n") {
            document = "---\r\nauthors:\r\n  - &b bob\r\n  - ana\r\nlead: *b\r\n---\r\n# Title\r\n";
        }
        SCOPED_TRACE(document);
        const std::optional<std::string> after = remove_list_item(document, "authors", "bob");
        ASSERT_TRUE(after.has_value());
        // The rewritten text is free to differ, so only the tree is checked; the alias in lead
        // must still read as bob once the anchored item is gone.
        expect_only_the_items_removed(document, *after, "authors", "bob");
        // Every newline in the result must follow a carriage return exactly when the input used
        // CRLF, so the rewrite keeps the document's line-break style.
        for (std::size_t at = after->find('\n'); at != std::string::npos; at = after->find('\n', at + 1)) {
            EXPECT_EQ(line_break == "\r\n", at > 0 && (*after)[at - 1] == '\r') << *after;
        }
    }
}

TEST(RemoveListItem, RemovesAnyTextFromAnyList) {
    using testing_text::random_text;
    using testing_text::tricky_words;
    unsigned seed = 0;
    std::mt19937 random = testing_text::seeded_random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> items;
        // One to five items, each either a tricky word or random text.
        for (std::size_t count = 1 + random() % 5; count > 0; --count) {
            items.push_back(random() % 2 == 0 ? tricky_words[random() % tricky_words.size()]
                                              : random_text(random, 10));
        }
        // Half the lists are written in flow style on the key's line, half as block lists.
        const bool flow = random() % 2 == 0;
        std::string list = flow ? "authors: [" : "authors:\n";
        for (std::size_t index = 0; index < items.size(); ++index) {
            if (flow) {
                // Flow items go through quote_scalar, block items through plain_or_quoted.
                list += (index > 0 ? ", " : "") + yaml::quote_scalar(items[index]);
            } else {
                list += "  - " + yaml::plain_or_quoted(items[index]) + "\n";
            }
        }
        list += flow ? "]\n" : "";
        // The fixed entries before and after the list let the test check that its neighbours are
        // left as they were.
        const std::string document = "---\ntitle: t\n" + list + "tags: [x]\n---\n# Title\n";
        // The value is taken from the list itself, so it is there at least once and maybe more
        // often, and every copy must go.
        const std::string value = items[random() % items.size()];
        SCOPED_TRACE(document + "\nremoving " + yaml::quote_scalar(value));
        const std::optional<std::string> after = remove_list_item(document, "authors", value);
        ASSERT_TRUE(after.has_value());
        expect_only_the_items_removed(document, *after, "authors", value);
        EXPECT_TRUE(after->starts_with("---\ntitle: t\nauthors:")) << *after;
        EXPECT_TRUE(after->ends_with("tags: [x]\n---\n# Title\n")) << *after;
    }
}

// ---- Execution ----

// Every entry under `folder`, files with their text, folders marked.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Keys are paths relative to folder, and directories read as <folder>, so a directory left
    // behind or removed changes the snapshot.
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        entries[name] = entry.is_directory() ? "<folder>" : read_file(entry.path());
    }
    return entries;
}

// A database on disk that matches blog(): authors and posts, each with its
// checksum file.
class BlogFolders {
public:
    // The files hold what blog() describes, so a plan built from blog() finds every file. p2's
    // body ends in CRLF to check that the text after the frontmatter is kept byte for byte.
    BlogFolders() {
        write_file(authors() / "ana.md", "---\nname: Ana\n---\n# Ana\n");
        write_file(authors() / "bob.md", "---\nname: Bob\n---\n# Bob\n");
        write_file(posts() / "p1.md", "---\nauthor: ana.md\n---\n# One\n");
        write_file(posts() / "p2.md", "---\nauthors:\n  - ana.md  # first\n  - bob.md\n---\n# Two\r\n");
        write_file(posts() / "p3.md", "---\nauthor: bob.md\nauthors: [ana.md, ana.md]\n---\n# Three\n");
        // Each folder gets a _checksums.json, which appears in every snapshot.
        regenerate_checksums(authors());
        regenerate_checksums(posts());
    }
    fs::path authors() const { return root_.path() / "authors"; }
    fs::path posts() const { return root_.path() / "posts"; }
    const fs::path& root() const { return root_.path(); }
    // Only authors and posts have folders; a table missing from this map is skipped by the
    // executor.
    std::map<std::string, fs::path> folders() const { return {{"authors", authors()}, {"posts", posts()}}; }

private:
    TempFolder root_;
};

TEST(ExecuteCascadePlan, DeletesPrunesAndReportsTheCounts) {
    BlogFolders database;
    // The plan is primary ana, DELETE p1, and prunes of p2 and p3.
    const CascadePlan plan = build_cascade_plan("authors", {"ana.md"}, blog_config, blog());
    // The first count is the primary deletes; the cascade part counts the deleted rows and the
    // pruned list references.
    EXPECT_EQ(execute_cascade_plan(plan, database.folders()), "DELETE 1 (cascade: 1 deleted, 2 list refs pruned)");
    // p2 loses ana's line along with its comment, and p3's inline pair becomes []. The checksum
    // files are read back after execution, so only their entries are checked below.
    const std::map<std::string, std::string> expected = {
        {"authors", "<folder>"},
        {"authors/bob.md", "---\nname: Bob\n---\n# Bob\n"},
        {"authors/_checksums.json", read_file(database.authors() / "_checksums.json")},
        {"posts", "<folder>"},
        {"posts/p2.md", "---\nauthors:\n  - bob.md\n---\n# Two\r\n"},
        {"posts/p3.md", "---\nauthor: bob.md\nauthors: []\n---\n# Three\n"},
        {"posts/_checksums.json", read_file(database.posts() / "_checksums.json")},
    };
    EXPECT_EQ(snapshot(database.root()), expected);
    // Deleted files lose their entries; pruned ones keep their old digest,
    // as every rewrite outside the table writer does.
    const ChecksumFile authors = load_checksums(database.authors()).value();
    EXPECT_EQ(authors.files.size(), 1u);
    EXPECT_TRUE(authors.files.contains("bob.md"));
    const ChecksumFile posts = load_checksums(database.posts()).value();
    // posts keeps the entries for p2 and p3 only.
    EXPECT_EQ(posts.files.size(), 2u);
    EXPECT_FALSE(posts.files.contains("p1.md"));
}

TEST(ExecuteCascadePlan, SkipsWhatIsGoneAndCountsOnlyRealChanges) {
    BlogFolders database;
    // The plan below still comes from blog(), so it names p1 and an ana item in p2 that are no
    // longer on disk.
    fs::remove(database.posts() / "p1.md");
    // p2 no longer lists ana; p3 lists her inline.
    write_file(database.posts() / "p2.md", "---\nauthors: [bob.md]\n---\n");
    const CascadePlan plan = build_cascade_plan("authors", {"ana.md", "gone.md"}, blog_config, blog());
    // Only ana counts as a primary delete, since gone.md has no file. The missing p1 and the p2
    // with nothing to prune add nothing, leaving one prune, for p3.
    EXPECT_EQ(execute_cascade_plan(plan, database.folders()), "DELETE 1 (cascade: 1 list refs pruned)");
    // p2 is not rewritten when it holds no matching item.
    EXPECT_EQ(read_file(database.posts() / "p2.md"), "---\nauthors: [bob.md]\n---\n");
    EXPECT_EQ(read_file(database.posts() / "p3.md"), "---\nauthor: bob.md\nauthors: []\n---\n# Three\n");
}

TEST(ExecuteCascadePlan, AnEmptyPlanTouchesNothing) {
    BlogFolders database;
    const auto before = snapshot(database.root());
    // With no actions, the cascade part is left out of the message entirely.
    EXPECT_EQ(execute_cascade_plan(CascadePlan{}, database.folders()), "DELETE 0");
    // No journal or checksum change is left behind.
    EXPECT_EQ(snapshot(database.root()), before);
}

TEST(ExecuteCascadePlan, LeavesTablesWithoutAFolderAlone) {
    BlogFolders database;
    // Deleting bob plans DELETE p3 and a prune of p2; the extra action names a table with no
    // folder.
    CascadePlan plan = build_cascade_plan("authors", {"bob.md"}, blog_config, blog());
    plan.cascade_actions.push_back({CascadeAction::Kind::DeleteRow, "open_posts", "p3.md", "", ""});
    // The extra action is ignored and not counted, while p3 in posts is still deleted.
    EXPECT_EQ(execute_cascade_plan(plan, database.folders()), "DELETE 1 (cascade: 1 deleted, 1 list refs pruned)");
    EXPECT_FALSE(fs::exists(database.posts() / "p3.md"));
}

// A failure in a later folder, after the earlier folders changed: everything
// is put back, checksum files included, and no journal stays behind.
TEST(ExecuteCascadePlan, AFailureRollsEveryFolderBack) {
    // Each failure has a label for the trace and a captureless lambda that damages a fresh
    // database before the run.
    struct Failure {
        const char* name;
        void (*arrange)(const BlogFolders&);
    };
    const std::vector<Failure> failures = {
        {"a file to delete became a folder",
         [](const BlogFolders& database) {
             fs::remove(database.posts() / "p1.md");
             fs::create_directory(database.posts() / "p1.md");
         }},
        {"a file to prune is not UTF-8",
         [](const BlogFolders& database) { write_file(database.posts() / "p3.md", "---\nauthors: [\xff]\n---\n"); }},
        {"the journal cannot be written",
         [](const BlogFolders& database) { fs::create_directory(database.posts() / ".vorn_journal"); }},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        BlogFolders database;
        failure.arrange(database);
        // The snapshot is taken after the damage, so the rollback must restore that state,
        // arranged folders included.
        const auto before = snapshot(database.root());
        const CascadePlan plan = build_cascade_plan("authors", {"ana.md"}, blog_config, blog());
        // The run must throw VornError, and the tree afterwards must match the snapshot exactly.
        // Checksum files must therefore be restored, and no extra entry may remain.
        EXPECT_THROW(execute_cascade_plan(plan, database.folders()), VornError);
        EXPECT_EQ(snapshot(database.root()), before);
    }
}

TEST(ExecuteCascadePlan, RefusesANameOutsideItsFolderBeforeAnyChange) {
    BlogFolders database;
    const auto before = snapshot(database.root());
    CascadePlan plan = build_cascade_plan("authors", {"ana.md"}, blog_config, blog());
    // ../ climbs out of posts into authors, so executing this action would delete bob.md from
    // another folder.
    plan.cascade_actions.push_back({CascadeAction::Kind::DeleteRow, "posts", "../authors/bob.md", "", ""});
    try {
        execute_cascade_plan(plan, database.folders());
        FAIL() << "executed";
    } catch (const VornError& error) {
        // The refusal is reported as kind Other.
        EXPECT_EQ(error.kind(), VornError::Kind::Other);
    }
    // Nothing changed, not even ana's primary delete, so the name is checked before any file is
    // touched.
    EXPECT_EQ(snapshot(database.root()), before);
}

}  // namespace
}  // namespace vorn
