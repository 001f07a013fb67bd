// The one place that decides how the rows a caller hands over one at a time
// (a Python list of dicts) are read for a SELECT: which columns are fetched,
// whether the WHERE clause judges each row as it is read, and which way the
// rows that pass then take. Every way gives the result of the pipeline over
// the whole rows; the fast-path switch leaves only the general way.
#pragma once

#include <string>
#include <vector>

#include "vorn/query/ast.hpp"

namespace vorn {

enum class StreamWay {
    // Every column of every row converted, the pipeline does the rest: the
    // general way, for a statement that lists `*` and when fast paths are off.
    WholeRows,
    // The columns the statement reads, rows failing its WHERE dropped while
    // read; the pipeline does the rest (streaming/filter).
    NamedRows,
    // NamedRows, with DISTINCT's repeats dropped while read (streaming/distinct).
    Distinct,
    // The result rows built straight from the caller's rows that pass, DISTINCT
    // included (streaming/pass_through).
    PassThrough,
    // PassThrough with window calls among the items (streaming/window_rows).
    WindowRows,
    // Rows folded into their groups while read (streaming/grouped).
    Grouped,
    // Only the rows that can be among the first LIMIT of the ORDER BY kept
    // while read (streaming/top_rows).
    TopRows,
};

// "whole rows", "named rows", ... for messages and tests.
const char* stream_way_name(StreamWay way) noexcept;

struct StreamPlan {
    StreamWay way = StreamWay::WholeRows;
    // Every column the statement can read from a row, each with its prefixes
    // before a dot (empty for WholeRows): the only columns fetched.
    std::vector<std::string> columns;
    // The condition judged on each row as it is read (the derived table's
    // WHERE when there is one), or null; never set for WholeRows. Points into
    // the statement.
    const WhereClause* filter = nullptr;
    // The columns of `columns` a row keeps once it passed the filter: what
    // the way, or the pipeline after it, reads.
    std::vector<std::string> kept;
    // PassThrough: repeats are dropped as DISTINCT drops them.
    bool drops_repeats = false;
};

// The way `query` reads its rows. The plan points into `query`, which must
// outlive it.
StreamPlan plan_stream(const SelectQuery& query);

}  // namespace vorn
