// Sort keys computed once per row, and the stable sort of row positions by
// them that ORDER BY, window functions and the first rows kept while
// reading share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vorn/engine/eval.hpp"
#include "vorn/engine/values.hpp"

namespace vorn::engine {

// Which values the value ordering compares by one total preorder: texts by
// their bytes, numbers (NaN aside) by magnitude, booleans, and dates with
// date-times by the moment. Null (0) sorts after everything; -1 for a value
// that may make the order inconsistent with another family or with itself.
int order_family(const Value& value);

// A sort key held as a value or pointed to.
inline const Value& key_value(const Value& key) { return key; }
inline const Value& key_value(const Value* key) { return *key; }

// The ORDER BY comparison of two rows' keys (values, or pointers to them):
// item by item, Null after everything, incomparable as equal, descending
// items reversed. Negative when `left` sorts first.
template <typename Left, typename Right>
int compare_keys(const std::vector<OrderSpec>& order, const Left* left, const Right* right) {
    for (std::size_t item = 0; item < order.size(); ++item) {
        const int outcome = order_compare(key_value(left[item]), key_value(right[item]));
        if (outcome != 0) {
            return order[item].descending ? -outcome : outcome;
        }
    }
    return 0;
}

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
