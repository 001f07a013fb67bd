// Chooses the way a SELECT reads rows handed over one at a time. Every rule
// that says when a way applies is here, in the order the ways are tried;
// the files of the ways state what each guarantees once chosen.

#include "vorn/engine/streaming/plan.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "vorn/base/fast_paths.hpp"
#include "vorn/engine/columns.hpp"
#include "vorn/engine/pipeline.hpp"

namespace vorn {

namespace {

using Items = std::vector<SelectExpr>;

// Beyond this many rows to hold, keeping the first rows of an ORDER BY while
// reading saves little over sorting them all.
constexpr std::int64_t most_rows_held = 4096;

// A name without dots reads exactly the row's own column (a dotted one may
// resolve into a mapping, which only the evaluator does).
bool plain_name(const std::string& name) { return !name.empty() && name.find('.') == std::string::npos; }

const Expr* expression_of(const SelectExpr& item) {
    const auto* expression = std::get_if<SelectExpr::Expression>(&item.item);
    return expression != nullptr ? &expression->expr : nullptr;
}

bool is_window_call(const SelectExpr& item) {
    const Expr* expr = expression_of(item);
    return expr != nullptr && std::holds_alternative<Expr::WindowFunction>(expr->node);
}

// The WHERE clause that reads the input rows: the derived table's when there
// is one, since the outer statement reads the derived table's rows. None when
// that statement lists `*`, whose column list is made of every row's keys
// before any row is dropped.
const WhereClause* reading_filter(const SelectQuery& query) {
    const SelectQuery& reader = query.from_subquery ? **query.from_subquery : query;
    if (std::holds_alternative<AllColumns>(reader.columns) || !reader.where_clause) {
        return nullptr;
    }
    return &*reader.where_clause;
}

// Whether the rows that passed the WHERE reach DISTINCT and ORDER BY as they
// were read: no derived table, grouping, HAVING, aggregate or window call
// changes them before.
bool reach_distinct_unchanged(const SelectQuery& query, const Items& items) {
    if (query.from_subquery || query.group_by || query.having || selects_aggregates(items)) {
        return false;
    }
    return std::none_of(items.begin(), items.end(), [](const SelectExpr& item) {
        const Expr* expr = expression_of(item);
        return expr != nullptr && expr->contains_window();
    });
}

// Whether the result is the rows that pass, in input order (with DISTINCT,
// the first of each kind), each reduced to its items: plain columns (a
// missing one as Null) and window calls. Projection keeps each plain column
// under its own name and completion adds the missing ones; window calls
// store their values under their names, but DISTINCT would judge rows by
// them, so they do not mix with it. Nothing else touches the rows.
bool passes_rows_through(const SelectQuery& query, const Items& items) {
    if (query.from_subquery || query.group_by || query.having || query.order_by || query.limit) {
        return false;
    }
    return std::all_of(items.begin(), items.end(), [&](const SelectExpr& item) {
        if (is_window_call(item)) {
            return !query.distinct;
        }
        const auto* column = std::get_if<SelectExpr::Column>(&item.item);
        return column != nullptr && plain_name(column->name);
    });
}

// Whether the rows can be folded into groups while read: grouping by plain
// columns, or without GROUP BY into the one group of every row when the
// items aggregate, selecting only plain columns and aggregates of a plain
// column (or COUNT(*)). HAVING, DISTINCT, ORDER BY and LIMIT then run over
// the groups as the pipeline runs them.
bool groups_while_reading(const SelectQuery& query, const Items& items) {
    if (query.from_subquery) {
        return false;
    }
    if (query.group_by) {
        if (query.group_by->empty() || !std::all_of(query.group_by->begin(), query.group_by->end(), plain_name)) {
            return false;
        }
    } else if (!selects_aggregates(items)) {
        return false;
    }
    return std::all_of(items.begin(), items.end(), [](const SelectExpr& item) {
        if (const auto* column = std::get_if<SelectExpr::Column>(&item.item)) {
            return plain_name(column->name);
        }
        const auto* aggregate = std::get_if<SelectExpr::Aggregate>(&item.item);
        return aggregate != nullptr && !aggregate->expr && plain_name(aggregate->arg);
    });
}

// Whether the first rows of an ORDER BY with a small LIMIT can be kept while
// reading: the rows reach ORDER BY unchanged and every sort key is a plain
// column (after ORDER BY names that are item aliases are resolved).
bool keeps_top_rows(const SelectQuery& query, const Items& items) {
    if (!query.order_by || !query.limit || *query.limit < 0 || *query.limit > most_rows_held || query.distinct ||
        !reach_distinct_unchanged(query, items)) {
        return false;
    }
    for (const OrderSpec& key : resolve_order_aliases(*query.order_by, &items)) {
        const auto* column = key.expr ? std::get_if<Expr::Column>(&(*key.expr)->node) : nullptr;
        if ((key.expr && column == nullptr) || !plain_name(column != nullptr ? column->name : key.column)) {
            return false;
        }
    }
    return true;
}

// The names of `columns` that are among `wanted`, in the order of `columns`.
std::vector<std::string> among(const std::vector<std::string>& columns, const std::vector<std::string>& wanted) {
    const std::unordered_set<std::string> set(wanted.begin(), wanted.end());
    std::vector<std::string> kept;
    for (const std::string& column : columns) {
        if (set.count(column) != 0) {
            kept.push_back(column);
        }
    }
    return kept;
}

// The columns the items of a grouping or pass-through statement read.
std::vector<std::string> item_columns(const SelectQuery& query, const Items& items) {
    std::vector<std::string> names;
    if (query.group_by) {
        names = *query.group_by;
    }
    for (const SelectExpr& item : items) {
        if (const auto* column = std::get_if<SelectExpr::Column>(&item.item)) {
            names.push_back(column->name);
        } else if (const auto* aggregate = std::get_if<SelectExpr::Aggregate>(&item.item)) {
            if (aggregate->arg != "*") {  // COUNT(*) counts rows and reads no column
                names.push_back(aggregate->arg);
            }
        }
    }
    return names;
}

}  // namespace

const char* stream_way_name(StreamWay way) noexcept {
    switch (way) {
        case StreamWay::WholeRows: return "whole rows";
        case StreamWay::NamedRows: return "named rows";
        case StreamWay::Distinct: return "distinct";
        case StreamWay::PassThrough: return "pass-through";
        case StreamWay::WindowRows: return "window rows";
        case StreamWay::Grouped: return "grouped";
        case StreamWay::TopRows: return "top rows";
    }
    return "?";
}

StreamPlan plan_stream(const SelectQuery& query) {
    StreamPlan plan;
    std::optional<std::vector<std::string>> columns = input_columns(query);
    if (!fast_paths_enabled() || !columns) {
        return plan;  // WholeRows
    }
    plan.columns = std::move(*columns);
    plan.filter = reading_filter(query);
    // A list of items: with a `*` anywhere the reader's columns are not known.
    const Items* items = std::get_if<Items>(&query.columns);
    const bool distinct_while_reading = items != nullptr && query.distinct && reach_distinct_unchanged(query, *items);

    if (items != nullptr && passes_rows_through(query, *items)) {
        const bool windows = std::any_of(items->begin(), items->end(), is_window_call);
        plan.way = windows ? StreamWay::WindowRows : StreamWay::PassThrough;
        plan.drops_repeats = !windows && distinct_while_reading;
        std::vector<std::string> read = item_columns(query, *items);
        if (windows) {
            const std::vector<std::string> window_reads = window_columns(query);
            read.insert(read.end(), window_reads.begin(), window_reads.end());
        }
        plan.kept = among(plan.columns, read);
        return plan;
    }
    if (items != nullptr && groups_while_reading(query, *items)) {
        plan.way = StreamWay::Grouped;
        plan.kept = among(plan.columns, item_columns(query, *items));
        return plan;
    }
    if (items != nullptr && keeps_top_rows(query, *items)) {
        plan.way = StreamWay::TopRows;
    } else if (distinct_while_reading) {
        plan.way = StreamWay::Distinct;
    } else {
        plan.way = StreamWay::NamedRows;
    }
    // Rows that passed the WHERE here keep only what later stages read.
    plan.kept = plan.filter != nullptr ? among(plan.columns, columns_after_filter(query)) : plan.columns;
    return plan;
}

}  // namespace vorn
