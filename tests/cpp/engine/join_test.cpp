// Joins are reached from Python only through a database; these tests pin the
// join engine itself: qualified and short names, LEFT JOIN fill, the table
// errors, and that the hash join returns exactly the nested loop's rows.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "vorn/base/errors.hpp"
#include "vorn/engine/join.hpp"
#include "vorn/query/parser.hpp"

namespace vorn {
namespace {

// Parses the SQL and takes the SelectQuery alternative with std::get, which throws
// std::bad_variant_access if the parser yields any other statement kind; every test here passes a
// SELECT.
SelectQuery select(const std::string& sql) { return std::get<SelectQuery>(parse_query(sql)); }

// Builds a Row by calling set for each pair in the order given, so tests can write expected rows
// inline.
Row row(std::initializer_list<std::pair<const char*, Value>> entries) {
    Row result;
    for (const auto& [name, value] : entries) {
        result.set(name, value);
    }
    return result;
}

// Each test gets its own copy of this data. The "ship" task has owner zed, and no person has that
// name, so an inner join on owner = name gives 3 rows and a LEFT JOIN gives 4. Ann owns two tasks.
struct Fixture {
    std::vector<Row> tasks{
        row({{"title", "write"}, {"owner", "ann"}}),
        row({{"title", "test"}, {"owner", "bob"}}),
        row({{"title", "ship"}, {"owner", "zed"}}),
        row({{"title", "plan"}, {"owner", "ann"}}),
    };
    std::vector<Row> people{
        row({{"name", "ann"}, {"team", "red"}}),
        row({{"name", "bob"}, {"team", "blue"}}),
    };
    // The pointers refer to this object's own vectors, so a copied Fixture would still point at
    // the original's rows.
    TableRows tables{{"tasks", &tasks}, {"people", &people}};
};

// Rows keep the order of tasks with "ship" dropped. Each row also carries the short names title
// and name, because each of them appears in only one table.
TEST(Join, QualifiedColumnsWithUnambiguousShortNames) {
    Fixture fixture;
    const ResultSet result =
        execute_join_query(select("SELECT t.title, p.name FROM tasks t JOIN people p ON t.owner = p.name"), fixture.tables);
    EXPECT_EQ(result.columns, (std::vector<std::string>{"t.title", "p.name"}));
    ASSERT_EQ(result.rows.size(), 3u);
    EXPECT_EQ(result.rows[0], row({{"t.title", "write"}, {"p.name", "ann"}, {"title", "write"}, {"name", "ann"}}));
    EXPECT_EQ(result.rows[1], row({{"t.title", "test"}, {"p.name", "bob"}, {"title", "test"}, {"name", "bob"}}));
    EXPECT_EQ(result.rows[2], row({{"t.title", "plan"}, {"p.name", "ann"}, {"title", "plan"}, {"name", "ann"}}));
}

TEST(Join, LeftJoinFillsTheFirstRowsColumnsWithNull) {
    Fixture fixture;
    const ResultSet result = execute_join_query(
        select("SELECT * FROM tasks t LEFT JOIN people p ON t.owner = p.name ORDER BY t.title"), fixture.tables);
    ASSERT_EQ(result.rows.size(), 4u);
    const Row& unmatched = result.rows[1];  // "ship" sorts after "plan"
    EXPECT_EQ(*unmatched.find("t.title"), Value("ship"));
    EXPECT_TRUE(unmatched.find("p.name")->is_null());
    EXPECT_TRUE(unmatched.find("p.team")->is_null());
    // Every short name is unambiguous here, so rows carry them too.
    EXPECT_EQ(*unmatched.find("title"), Value("ship"));
}

// Titles never equal names, so nothing matches. With SELECT * the result then has no column list
// at all.
TEST(Join, NoMatchesGiveNoRowsAndNoStarColumns) {
    Fixture fixture;
    const ResultSet result =
        execute_join_query(select("SELECT * FROM tasks t JOIN people p ON t.title = p.name"), fixture.tables);
    EXPECT_TRUE(result.rows.empty());
    EXPECT_TRUE(result.columns.empty());
}

// Each row's ref finds exactly one id: 1→2, 2→1 and 3→3, so there are three rows. Because a.id and
// b.id would share the short name "id", the rows carry only the qualified names.
TEST(Join, SelfJoinKeepsBothCopiesAndDropsTheAmbiguousShortName) {
    std::vector<Row> nodes{row({{"id", 1}, {"ref", 2}}), row({{"id", 2}, {"ref", 1}}), row({{"id", 3}, {"ref", 3}})};
    const TableRows tables{{"x", &nodes}};
    const ResultSet result = execute_join_query(select("SELECT a.id, b.id FROM x a JOIN x b ON a.ref = b.id"), tables);
    ASSERT_EQ(result.rows.size(), 3u);
    EXPECT_EQ(result.rows[0], row({{"a.id", 1}, {"b.id", 2}}));
    EXPECT_EQ(result.rows[2], row({{"a.id", 3}, {"b.id", 3}}));
}

// Inside the query only qualified names exist, so "title" matches nothing. The filter removes
// every row instead of raising an error.
TEST(Join, UnqualifiedNamesAreMissingInsideTheQuery) {
    Fixture fixture;
    const ResultSet result = execute_join_query(
        select("SELECT t.title FROM tasks t JOIN people p ON t.owner = p.name WHERE title = 'write'"), fixture.tables);
    EXPECT_TRUE(result.rows.empty());
}

// Ann maps to red on floor 3 (write, plan) and bob maps to blue on floor 1 (test). Ordering by
// floor and then title gives test, plan, write, which is what the three checks read.
TEST(Join, EachJoinSeesTheTablesJoinedBeforeIt) {
    Fixture fixture;
    std::vector<Row> teams{row({{"team", "red"}, {"floor", 3}}), row({{"team", "blue"}, {"floor", 1}})};
    // The map holds a pointer to the local teams vector, which lives until the end of the test.
    fixture.tables.emplace("teams", &teams);
    const ResultSet result = execute_join_query(
        select("SELECT t.title, x.floor FROM tasks t JOIN people p ON p.name = t.owner "
               "JOIN teams x ON p.team = x.team ORDER BY x.floor, t.title"),
        fixture.tables);
    ASSERT_EQ(result.rows.size(), 3u);
    EXPECT_EQ(*result.rows[0].find("title"), Value("test"));
    EXPECT_EQ(*result.rows[1].find("title"), Value("plan"));
    EXPECT_EQ(*result.rows[2].find("floor"), Value(std::int64_t{3}));
}

TEST(Join, Failures) {
    Fixture fixture;
    // Returns the message of the VornError thrown, after checking its kind, or "no error" if the
    // call succeeds. Any other exception type escapes and fails the test.
    const auto message = [&](const std::string& sql) {
        try {
            execute_join_query(select(sql), fixture.tables);
        } catch (const VornError& error) {
            EXPECT_EQ(error.kind(), VornError::Kind::QueryExecution);
            return error.message();
        }
        return std::string("no error");
    };
    EXPECT_EQ(message("SELECT * FROM tasks"), "No JOIN clause in query");
    EXPECT_EQ(message("SELECT * FROM nope n JOIN people p ON n.a = p.name"), "Unknown table 'nope'");
    // Reported even though the first join already produced no rows.
    EXPECT_EQ(message("SELECT * FROM tasks t JOIN people p ON t.a = p.b JOIN gone g ON g.a = p.b"),
              "Unknown table 'gone'");
    EXPECT_EQ(message("SELECT a.x, a.x FROM tasks a JOIN people p ON a.owner = p.name"),
              "duplicate output column 'a.x' \u2014 give each projection a unique name with AS");
}

// Random keys of every kind, with Nulls, missing keys and NaN: the hash join
// (a bare equality) must return what the nested loop returns for the same
// condition written so that it cannot be hashed.
Value random_key(std::mt19937& random) {
    // Twelve equally likely kinds, drawn from small ranges (0–3 or 0–2), so equal keys are common
    // both within a kind and across kinds, for example the int 2 against the double 2.0, or -0.0
    // against 0.
    switch (std::uniform_int_distribution<int>(0, 11)(random)) {
        case 0: return Value();
        case 1: return Value(std::to_string(random() % 4));
        case 2: return Value(static_cast<std::int64_t>(random() % 4));
        case 3: return Value(static_cast<double>(random() % 4));
        case 4: return Value(static_cast<double>(random() % 4) + 0.5);
        case 5: return Value(std::nan(""));
        case 6: return Value(Date{static_cast<std::int32_t>(random() % 3)});
        // Day offsets are multiples of 86,400 seconds, so these DateTime values fall on the same
        // days as the Date values in case 6.
        case 7: return Value(DateTime{static_cast<std::int64_t>(random() % 3) * 86'400, 0});
        case 8: return Value(DateTime{static_cast<std::int64_t>(random() % 3) * 86'400, 5});
        case 9: return Value(random() % 2 == 0);
        case 10: return Value(List{std::to_string(random() % 4)});
        default: return Value(-0.0);
    }
}

// The id is the row's position. About one row in eight gets no "k" at all, so the join also meets
// missing keys alongside explicit Nulls.
std::vector<Row> random_rows(std::mt19937& random, std::size_t count, bool single_family) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < count; ++i) {
        Row item;
        item.set("id", static_cast<std::int64_t>(i));
        if (random() % 8 != 0) {
            Value key = random_key(random);
            // Half the runs keep to numbers, so the hash path is taken.
            if (single_family && !(key.kind() == Value::Kind::Int || key.kind() == Value::Kind::Float)) {
                key = Value(static_cast<std::int64_t>(random() % 4));
            }
            item.set("k", std::move(key));
        }
        rows.push_back(std::move(item));
    }
    return rows;
}

// Both tables may be empty, since their sizes run from 0 to 11. The second condition only repeats
// the first, so it selects the same pairs while forcing the nested loop.
TEST(Join, HashJoinEqualsNestedLoopOnRandomRows) {
    std::mt19937 random(20240501);
    for (int round = 0; round < 300; ++round) {
        const bool single_family = round % 2 == 0;
        std::vector<Row> left = random_rows(random, random() % 12, single_family);
        std::vector<Row> right = random_rows(random, random() % 12, single_family);
        const TableRows tables{{"l", &left}, {"r", &right}};
        for (const char* join : {"JOIN", "LEFT JOIN"}) {
            const std::string head = std::string("SELECT * FROM l a ") + join + " r b ON ";
            const ResultSet hashed = execute_join_query(select(head + "b.k = a.k"), tables);
            const ResultSet looped = execute_join_query(select(head + "b.k = a.k AND a.k = b.k"), tables);
            // Rows are compared by position, so the two paths must also produce matching rows in
            // the same order, not just the same set.
            ASSERT_EQ(hashed.columns, looped.columns) << round;
            ASSERT_EQ(hashed.rows.size(), looped.rows.size()) << round;
            for (std::size_t i = 0; i < hashed.rows.size(); ++i) {
                // Rows are compared by display text per column, so NaN
                // cells count as equal.
                for (const std::string& column : hashed.columns) {
                    // Dereferencing find assumes every listed column is present in each row,
                    // including LEFT JOIN rows filled with Null.
                    ASSERT_EQ(to_display_string(*hashed.rows[i].find(column)),
                              to_display_string(*looped.rows[i].find(column)))
                        << round << " " << column;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vorn
