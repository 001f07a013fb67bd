// The single-table SELECT pipeline: all-columns list, output names, WHERE,
// plain HAVING, grouping, windows, DISTINCT, ORDER BY, LIMIT, projection and
// completion, each a separate step over the row list of the one before.

#include <algorithm>
#include <unordered_set>

#include "vorn/base/errors.hpp"
#include "vorn/base/key_index.hpp"
#include "vorn/engine/aggregate.hpp"
#include "vorn/engine/pipeline.hpp"
#include "vorn/engine/sort.hpp"
#include "vorn/engine/values.hpp"
#include "vorn/engine/window.hpp"

namespace vorn {

namespace {

using Items = std::vector<SelectExpr>;

const Expr* expression_of(const SelectExpr& item) {
    if (const auto* expression = std::get_if<SelectExpr::Expression>(&item.item)) {
        return &expression->expr;
    }
    return nullptr;
}

// Stage 1: every key of every input row, in order of first appearance.
std::vector<std::string> collect_all_columns(const std::vector<Row>& rows) {
    std::vector<std::string> columns;
    std::unordered_set<std::string_view> seen;
    const Row* previous = nullptr;
    for (const Row& row : rows) {
        // Rows of one table mostly share their keys in the same order.
        if (previous != nullptr && previous->size() == row.size() &&
            std::equal(row.begin(), row.end(), previous->begin(),
                       [](const Row::Entry& left, const Row::Entry& right) { return left.first == right.first; })) {
            continue;
        }
        for (const auto& [name, value] : row) {
            if (seen.insert(name).second) {
                columns.push_back(name);
            }
        }
        previous = &row;
    }
    return columns;
}

// Stage 2: the output names, refusing a repeated one.
std::vector<std::string> output_names(const Items& items) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const SelectExpr& item : items) {
        names.push_back(item.output_name());
        if (!seen.insert(names.back()).second) {
            throw VornError(VornError::Kind::QueryExecution,
                            "duplicate output column '" + names.back() +
                                "' \u2014 give each projection a unique name with AS");
        }
    }
    return names;
}

}  // namespace

bool selects_aggregates(const Items& items) {
    for (const SelectExpr& item : items) {
        if (std::holds_alternative<SelectExpr::Aggregate>(item.item)) {
            return true;
        }
        const Expr* expr = expression_of(item);
        if (expr != nullptr && expr->contains_aggregate()) {
            return true;
        }
    }
    return false;
}

namespace {

// Stages 3 and 4: keeps the rows satisfying `condition`, in order.
void filter_rows(std::vector<Row>& rows, const WhereClause& condition, Evaluator& evaluator) {
    std::size_t kept = 0;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (evaluator.evaluate(condition, rows[index])) {
            if (kept != index) {
                rows[kept] = std::move(rows[index]);
            }
            ++kept;
        }
    }
    rows.resize(kept);
}

// The bytes DISTINCT tells `row` apart by, into `key`.
void distinct_key(std::string& key, const Row& row, const Items* items, const std::vector<std::string>& all_columns,
                  const std::vector<std::string>& names, Evaluator& evaluator) {
    key.clear();
    if (items == nullptr) {
        for (const std::string& column : all_columns) {
            const Value* value = row.find(column);
            engine::append_distinct_part(key, value ? *value : Value());
        }
        return;
    }
    for (std::size_t item = 0; item < items->size(); ++item) {
        const SelectExpr& select = (*items)[item];
        const Value* value = nullptr;
        Value computed;
        if (const auto* column = std::get_if<SelectExpr::Column>(&select.item)) {
            value = resolve_column(row, column->name);
        } else if (const Expr* expr = expression_of(select); expr && !expr->contains_window()) {
            computed = evaluator.evaluate_expr(*expr, row);
            value = &computed;
        } else {
            value = row.find(names[item]);
        }
        engine::append_distinct_part(key, value ? *value : Value());
    }
}

// Stage 7: keeps the first row of each distinct key.
void remove_duplicates(std::vector<Row>& rows, const Items* items, const std::vector<std::string>& all_columns,
                       const std::vector<std::string>& names, Evaluator& evaluator) {
    KeyIndex seen;
    std::string key;
    std::size_t kept = 0;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        distinct_key(key, rows[index], items, all_columns, names, evaluator);
        if (seen.insert(key).second) {
            if (kept != index) {
                rows[kept] = std::move(rows[index]);
            }
            ++kept;
        }
    }
    rows.resize(kept);
}

// Stage 8, second step: a stable sort by keys computed once per row. Only
// the first `keep` rows are wanted (LIMIT drops the rest next), and only
// they are put in place.
void sort_rows(std::vector<Row>& rows, const std::vector<OrderSpec>& order, std::size_t keep, Evaluator& evaluator) {
    const engine::SortKeys keys = engine::compute_sort_keys(order, rows, evaluator);
    const std::vector<std::size_t> positions = engine::PositionSort(order, keys, rows.size()).first(keep);
    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    for (const std::size_t position : positions) {
        sorted.push_back(std::move(rows[position]));
    }
    rows = std::move(sorted);
}

// Stage 10: expression items of ungrouped rows are evaluated on the row in
// select-list order (a later item sees what an earlier one stored), dotted
// column items resolve into mapping fields, and only result columns remain.
void project_rows(std::vector<Row>& rows, const Items& items, const std::vector<std::string>& names,
                  bool grouped, Evaluator& evaluator) {
    for (Row& row : rows) {
        if (!grouped) {
            for (std::size_t item = 0; item < items.size(); ++item) {
                const Expr* expr = expression_of(items[item]);
                if (expr != nullptr && !expr->contains_window()) {
                    row.set(names[item], evaluator.evaluate_expr(*expr, row));
                }
            }
            for (const SelectExpr& item : items) {
                const auto* column = std::get_if<SelectExpr::Column>(&item.item);
                if (column != nullptr && column->name.find('.') != std::string::npos && !row.contains(column->name)) {
                    if (const Value* value = resolve_column(row, column->name)) {
                        row.set(column->name, Value(*value));
                    }
                }
            }
        }
        row.keep_only(names);
    }
}

// Stage 11: every row holds every result column.
void complete_rows(std::vector<Row>& rows, const std::vector<std::string>& columns) {
    for (Row& row : rows) {
        // Keys are unique and already among the columns: a full row is complete.
        if (row.size() == columns.size()) {
            continue;
        }
        for (const std::string& column : columns) {
            if (!row.contains(column)) {
                row.set(column, Value());
            }
        }
    }
}

// Stages 6 to 11, after grouping.
ResultSet finish_select(const SelectQuery& query, std::vector<Row> rows, const Items* items,
                        std::vector<std::string> names, std::vector<std::string> all_columns, bool grouping,
                        Evaluator& evaluator) {
    // 6. Window functions.
    if (items != nullptr) {
        engine::compute_windows(*items, rows, evaluator);
    }

    // 7. DISTINCT.
    if (query.distinct) {
        remove_duplicates(rows, items, all_columns, names, evaluator);
    }

    // 8. ORDER BY.
    if (query.order_by) {
        std::size_t keep = rows.size();
        if (query.limit && *query.limit >= 0 && static_cast<std::uint64_t>(*query.limit) < rows.size()) {
            keep = static_cast<std::size_t>(*query.limit);
        }
        sort_rows(rows, resolve_order_aliases(*query.order_by, items), keep, evaluator);
    }

    // 9. LIMIT.
    if (query.limit && *query.limit >= 0 && rows.size() > static_cast<std::uint64_t>(*query.limit)) {
        rows.resize(static_cast<std::size_t>(*query.limit));
    }

    // 10. Projection.
    if (items != nullptr) {
        project_rows(rows, *items, names, grouping, evaluator);
    }

    // 11. Completion.
    std::vector<std::string>& columns = items != nullptr ? names : all_columns;
    complete_rows(rows, columns);
    return ResultSet{std::move(rows), std::move(columns)};
}

}  // namespace

ResultSet execute_inner(const SelectQuery& query, std::vector<Row> rows, InputFilter input) {
    Evaluator evaluator;
    const Items* items = std::get_if<Items>(&query.columns);

    // 1. All-columns list, before any filtering.
    std::vector<std::string> all_columns;
    if (items == nullptr) {
        all_columns = collect_all_columns(rows);
    }

    // 2. Output names and the duplicate check; does the query aggregate?
    std::vector<std::string> names;
    bool aggregating = false;
    if (items != nullptr) {
        names = output_names(*items);
        aggregating = selects_aggregates(*items);
    }

    // 3. WHERE (unless the caller applied it while loading the rows).
    if (query.where_clause && input == InputFilter::Pending) {
        filter_rows(rows, *query.where_clause, evaluator);
    }

    // 4. HAVING without grouping filters like a second WHERE.
    const bool grouping = query.group_by.has_value() || aggregating;
    if (!grouping && query.having) {
        filter_rows(rows, *query.having, evaluator);
    }

    // 5. Grouping, then HAVING over the groups.
    if (grouping) {
        if (items == nullptr) {
            throw VornError(VornError::Kind::QueryExecution, "SELECT * with GROUP BY is not supported");
        }
        rows = engine::aggregate_rows(*items, query.group_by, rows, evaluator);
        if (query.having) {
            filter_rows(rows, *query.having, evaluator);
        }
    }

    return finish_select(query, std::move(rows), items, std::move(names), std::move(all_columns), grouping,
                         evaluator);
}

ResultSet execute_grouped(const SelectQuery& query, std::vector<Row> groups) {
    Evaluator evaluator;
    const Items& items = std::get<Items>(query.columns);

    // 2. Output names and the duplicate check.
    std::vector<std::string> names = output_names(items);

    // 5. The rows were grouped while loaded: HAVING over the groups.
    if (query.having) {
        filter_rows(groups, *query.having, evaluator);
    }
    return finish_select(query, std::move(groups), &items, std::move(names), {}, true, evaluator);
}

std::vector<std::string> result_columns(const SelectQuery& query) { return output_names(std::get<Items>(query.columns)); }

ResultSet execute_query(const SelectQuery& query, std::vector<Row> rows, InputFilter input) {
    if (query.from_subquery) {
        rows = execute_inner(**query.from_subquery, std::move(rows), input).rows;
        input = InputFilter::Pending;
    }
    return execute_inner(query, std::move(rows), input);
}

// Stage 8, first step.
std::vector<OrderSpec> resolve_order_aliases(const std::vector<OrderSpec>& order, const Items* items) {
    std::vector<OrderSpec> resolved = order;
    if (items == nullptr) {
        return resolved;
    }
    std::vector<std::pair<std::string, const Expr*>> aliases;
    for (const SelectExpr& item : *items) {
        const auto* expression = std::get_if<SelectExpr::Expression>(&item.item);
        // An item holding an aggregate is computed over its group and kept
        // in the grouped row under its alias, which is what to sort by: its
        // expression cannot be evaluated again on the grouped row.
        if (expression != nullptr && expression->alias && !expression->expr.contains_window() &&
            !expression->expr.contains_aggregate()) {
            aliases.emplace_back(*expression->alias, &expression->expr);
        }
    }
    for (OrderSpec& order_key : resolved) {
        // A later item with the same alias wins.
        for (auto alias = aliases.rbegin(); alias != aliases.rend(); ++alias) {
            if (alias->first == order_key.column) {
                order_key.expr = Box<Expr>(*alias->second);
                break;
            }
        }
    }
    return resolved;
}

void distinct_key(std::string& key, const Row& row, const Items& items, Evaluator& evaluator) {
    distinct_key(key, row, &items, {}, {}, evaluator);
}

}  // namespace vorn
