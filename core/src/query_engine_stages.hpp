// Stages of the SELECT pipeline that live in their own source files: grouping
// with aggregates, and window functions. Shared by the query engine only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vorn/query_engine.hpp"

namespace vorn::engine {

// One row per group, in order of first appearance; without GROUP BY one group
// of all rows, even when there are none. The grouped rows hold the GROUP BY
// columns and the output names of the select items.
std::vector<Row> aggregate_rows(const std::vector<SelectExpr>& items,
                                const std::optional<std::vector<std::string>>& group_by,
                                const std::vector<Row>& rows, Evaluator& evaluator);

// Stores, for each select item that is a window call, its value in every row
// under the item's output name, item by item in select-list order.
void compute_windows(const std::vector<SelectExpr>& items, std::vector<Row>& rows, Evaluator& evaluator);

// The ORDER BY comparison of two rows by keys computed once per row: item by
// item, Null after everything, incomparable as equal, descending items
// reversed. `keys` holds `item_count` key pointers per row.
struct SortKeys {
    std::size_t item_count = 0;
    std::vector<Value> owned;       // computed key values, one slot per row and item
    std::vector<const Value*> refs; // the key of each row and item (into a row or `owned`)
};

// Key values for `rows` under `order` (expressions evaluated once per row;
// items without an expression read the row's value under the exact name).
SortKeys compute_sort_keys(const std::vector<OrderSpec>& order, const std::vector<Row>& rows,
                           Evaluator& evaluator);
// The ORDER BY comparison as a less-than over row positions.
struct KeyOrder {
    const std::vector<OrderSpec>& order;
    const SortKeys& keys;
    bool operator()(std::size_t left, std::size_t right) const;
};

// The first `keep` of the positions 0..n-1 stably sorted by the keys.
std::vector<std::size_t> sorted_positions(const std::vector<OrderSpec>& order, const SortKeys& keys,
                                          std::size_t row_count, std::size_t keep);

}  // namespace vorn::engine
