// Stages of the SELECT pipeline that live in their own source files: grouping
// with aggregates, and window functions. Shared by the query engine only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorn/engine/query_engine.hpp"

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
// Stable sorting of row positions by their keys. Keys of one kind family
// per item (Nulls aside) order rows by a strict weak order, which the
// library sorts may use (on plain integers when every key is an Int);
// anything else, such as NaN or kinds compared by text, goes through the
// guarded merge sort.
class PositionSort {
public:
    PositionSort(const std::vector<OrderSpec>& order, const SortKeys& keys, std::size_t row_count);
    // Sorts `positions`, some of 0..row_count-1, stably.
    void sort(std::vector<std::size_t>& positions) const;
    // The first `keep` of the positions 0..row_count-1 stably sorted.
    std::vector<std::size_t> first(std::size_t keep) const;

private:
    bool less(std::size_t left, std::size_t right) const;
    bool less_integers(std::size_t left, std::size_t right) const;
    // Calls `use` with the less-than over positions for a consistent order:
    // on the integers when every key is one.
    template <typename Use>
    void with_order(Use use) const;

    const std::vector<OrderSpec>& order_;
    const SortKeys& keys_;
    std::size_t row_count_;
    bool consistent_ = false;
    std::vector<std::int64_t> integers_;  // every key, when all are Ints
};

}  // namespace vorn::engine
