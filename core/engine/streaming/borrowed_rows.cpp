// Dispatching borrowed rows to the way the plan chose; each way's rules and
// guarantees are in its own file beside this one.

#include "vorn/engine/streaming/borrowed_rows.hpp"

#include <string>

#include "vorn/engine/streaming/distinct.hpp"
#include "vorn/engine/streaming/grouped.hpp"
#include "vorn/engine/streaming/indexed_rows.hpp"
#include "vorn/engine/streaming/plan.hpp"
#include "vorn/engine/streaming/top_rows.hpp"

namespace vorn {

namespace {

// Rows held in memory are read in order, but each row's entries live in an
// allocation of their own: over tables larger than the processor's caches,
// asking for a row's entries this many rows ahead hides part of the wait for
// memory (a filter over 100k rows takes about a fifth less time).
constexpr std::size_t ahead = 6;

// The row holding only `columns` of `row` (those it has).
Row reduced(const Row& row, const std::vector<std::string>& columns) {
    Row copy;
    copy.reserve(columns.size());
    for (const std::string& column : columns) {
        if (const Value* value = row.find(column)) {
            copy.append(column, *value);
        }
    }
    return copy;
}

ResultSet grouped(const SelectQuery& query, const std::vector<const Row*>& passing) {
    InputGrouping grouping(query);
    std::string key;
    std::vector<const Value*> cells(grouping.aggregate_columns().size());
    for (std::size_t number = 0; number < passing.size(); ++number) {
        if (number + ahead < passing.size()) {
            passing[number + ahead]->prefetch();
        }
        const Row* row = passing[number];
        // Keyed by display texts, as the grouping stage keys a row.
        key.clear();
        for (const std::string& column : grouping.key_columns()) {
            const Value* value = row->find(column);
            if (value == nullptr) {
                grouping.append_key(key, {});
            } else if (value->kind() == Value::Kind::String) {
                grouping.append_key(key, value->as_string());
            } else {
                grouping.append_key(key, to_display_string(*value));
            }
        }
        const std::size_t group = grouping.group(key, [&] { return reduced(*row, grouping.first_columns()); });
        for (std::size_t index = 0; index < cells.size(); ++index) {
            cells[index] = row->find(grouping.aggregate_columns()[index]);
        }
        grouping.fold(group, cells);
    }
    return execute_grouped(query, grouping.take_groups());
}

// The passing rows that can be among the first of the ORDER BY, or all of
// them when their keys do not order while read.
std::vector<const Row*> first_rows(const SelectQuery& query, const std::vector<const Row*>& passing) {
    InputTopK top(query);
    const Value null_cell;
    std::vector<const Value*> keys(top.key_columns().size());
    for (const Row* row : passing) {
        for (std::size_t index = 0; index < keys.size(); ++index) {
            const Value* value = row->find(top.key_columns()[index]);
            keys[index] = value != nullptr ? value : &null_cell;
        }
        if (!top.offer(keys)) {
            return passing;
        }
    }
    std::vector<const Row*> kept;
    for (const std::size_t number : top.kept()) {
        kept.push_back(passing[number]);
    }
    return kept;
}

}  // namespace

ResultSet execute_query_borrowed(const SelectQuery& query, const std::vector<Row>& rows, TextIndexes* indexes) {
    const StreamPlan plan = plan_stream(query);
    if (plan.way == StreamWay::WholeRows) {
        return execute_query(query, rows);
    }
    std::vector<const Row*> passing;
    passing.reserve(plan.filter == nullptr ? rows.size() : 0);
    Evaluator evaluator;
    const std::optional<std::vector<std::uint32_t>> candidates =
        plan.filter != nullptr && indexes != nullptr ? rows_to_judge(*plan.filter, rows, *indexes) : std::nullopt;
    if (candidates) {
        for (std::size_t number = 0; number < candidates->size(); ++number) {
            if (number + ahead < candidates->size()) {
                rows[(*candidates)[number + ahead]].prefetch();
            }
            const Row& row = rows[(*candidates)[number]];
            if (evaluator.evaluate(*plan.filter, row)) {
                passing.push_back(&row);
            }
        }
    } else {
        for (std::size_t position = 0; position < rows.size(); ++position) {
            if (position + ahead < rows.size()) {
                rows[position + ahead].prefetch();
            }
            const Row& row = rows[position];
            if (plan.filter == nullptr || evaluator.evaluate(*plan.filter, row)) {
                passing.push_back(&row);
            }
        }
    }
    const InputFilter filtering = plan.filter != nullptr ? InputFilter::Applied : InputFilter::Pending;
    if (plan.way == StreamWay::Grouped) {
        return grouped(query, passing);
    }
    if (plan.way == StreamWay::TopRows) {
        passing = first_rows(query, passing);
    }
    std::vector<Row> copies;
    copies.reserve(passing.size());
    std::optional<InputDistinct> distinct;
    if (plan.way == StreamWay::Distinct || plan.drops_repeats) {
        distinct.emplace(query);
    }
    for (const Row* row : passing) {
        Row copy = reduced(*row, plan.kept);
        if (!distinct || distinct->first(copy)) {
            copies.push_back(std::move(copy));
        }
    }
    return execute_query(query, std::move(copies), filtering);
}

}  // namespace vorn
