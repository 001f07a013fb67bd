// The plan names one way for each shape of statement: the rules of every way
// in one table, so that widening or narrowing one shows here first.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/base/fast_paths.hpp"
#include "vorn/engine/streaming/plan.hpp"
#include "vorn/query/parser.hpp"

namespace vorn {
namespace {

// One row of the table below: the statement text, the way plan_stream must choose for it, and
// whether the plan must carry a filter of its own.
struct Case {
    const char* sql;
    StreamWay way;
    // True when plan.filter must be non-null; the table keeps it false for the WholeRows cases
    // even when they have a WHERE, so the filter is expected only on the other ways.
    bool filter;
};

TEST(StreamPlan, ChoosesOneWayPerShapeOfStatement) {
    // The table assumes the fast paths are on; with them off its expected ways could not hold, so
    // the test is skipped rather than failed.
    if (!fast_paths_enabled()) {
        GTEST_SKIP() << "fast paths are switched off: every statement reads whole rows";
    }
    // Entries pair near shapes to show each boundary: ORDER BY with LIMIT 10 is TopRows but LIMIT
    // 5000 falls back to NamedRows, a plain column alias stays TopRows while an expression alias
    // does not, and COUNT(*) alone is Grouped while COUNT(*) + 1 is not.
    const Case cases[] = {
        {"SELECT * FROM t WHERE a = 1", StreamWay::WholeRows, false},
        {"SELECT * FROM (SELECT * FROM t) WHERE a = 1", StreamWay::WholeRows, false},
        {"SELECT * FROM (SELECT a FROM t WHERE a = 1)", StreamWay::NamedRows, true},
        {"SELECT a, b FROM t", StreamWay::PassThrough, false},
        {"SELECT a, b FROM t WHERE a > 1 AND b = 'x'", StreamWay::PassThrough, true},
        {"SELECT DISTINCT a FROM t", StreamWay::PassThrough, false},
        {"SELECT m.x FROM t", StreamWay::NamedRows, false},  // a dotted name may read into a mapping
        {"SELECT a, RANK() OVER (ORDER BY b) AS r FROM t", StreamWay::WindowRows, false},
        {"SELECT DISTINCT a, RANK() OVER (ORDER BY b) AS r FROM t", StreamWay::NamedRows, false},
        {"SELECT a, 1 + RANK() OVER (ORDER BY b) AS r FROM t", StreamWay::NamedRows, false},
        {"SELECT a, COUNT(*) AS n, SUM(b) AS s FROM t GROUP BY a HAVING n > 1 ORDER BY s LIMIT 3",
         StreamWay::Grouped, false},
        {"SELECT a, SUM(b + 1) AS s FROM t GROUP BY a", StreamWay::NamedRows, false},
        {"SELECT a, COUNT(*) AS n FROM t WHERE b > 0", StreamWay::Grouped, true},  // no GROUP BY: one group
        {"SELECT COUNT(*) + 1 AS n FROM t", StreamWay::NamedRows, false},
        {"SELECT a FROM t HAVING a > 0", StreamWay::NamedRows, false},  // HAVING alone filters, no group
        {"SELECT a, b FROM t WHERE b > 0 ORDER BY b DESC, a LIMIT 10", StreamWay::TopRows, true},
        {"SELECT a, b AS k FROM t ORDER BY k LIMIT 10", StreamWay::TopRows, false},  // an alias of a column
        {"SELECT a, b + 1 AS k FROM t ORDER BY k LIMIT 10", StreamWay::NamedRows, false},
        {"SELECT a FROM t ORDER BY b LIMIT 5000", StreamWay::NamedRows, false},  // too many to hold
        {"SELECT DISTINCT a FROM t ORDER BY a LIMIT 3", StreamWay::Distinct, false},
        {"SELECT DISTINCT a, b + 1 AS c FROM t WHERE a > 0", StreamWay::Distinct, true},
        {"SELECT a FROM t ORDER BY a", StreamWay::NamedRows, false},
    };
    for (const Case& entry : cases) {
        const Statement statement = parse_query(entry.sql);
        const StreamPlan plan = plan_stream(std::get<SelectQuery>(statement));
        // One side is made a std::string so the two names compare by content and a mismatch prints
        // as readable names.
        EXPECT_EQ(stream_way_name(plan.way), std::string(stream_way_name(entry.way))) << entry.sql;
        EXPECT_EQ(plan.filter != nullptr, entry.filter) << entry.sql;
    }
}

TEST(StreamPlan, RowsKeepWhatTheStagesAfterTheFilterRead) {
    if (!fast_paths_enabled()) {
        GTEST_SKIP() << "fast paths are switched off";
    }
    // Statement reading a plain column, a dotted one, and columns used only by the filter or only
    // by ORDER BY.
    const Statement statement = parse_query("SELECT a FROM t WHERE b = 1 AND c.d > 2 ORDER BY e + 1");
    const StreamPlan plan = plan_stream(std::get<SelectQuery>(statement));
    // columns lists every column the statement reads, here sorted by name, with both "c" and "c.d"
    // for the dotted name.
    EXPECT_EQ(plan.columns, (std::vector<std::string>{"a", "b", "c", "c.d", "e"}));
    // b and c.d are read only by the WHERE, so after the filter each row keeps just a (selected)
    // and e (ordered on).
    EXPECT_EQ(plan.kept, (std::vector<std::string>{"a", "e"}));

    const Statement grouped = parse_query("SELECT g, COUNT(*) AS n, MAX(v) AS m FROM t WHERE w > 0 GROUP BY g");
    // w is read only by the WHERE and COUNT(*) names no column, so rows keep only the grouping
    // column g and the MAX argument v.
    EXPECT_EQ(plan_stream(std::get<SelectQuery>(grouped)).kept, (std::vector<std::string>{"g", "v"}));

    const Statement distinct = parse_query("SELECT DISTINCT a, b FROM t");
    EXPECT_TRUE(plan_stream(std::get<SelectQuery>(distinct)).drops_repeats);
}

}  // namespace
}  // namespace vorn
