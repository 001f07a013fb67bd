// Rows folded into their groups while read, for the Grouped way: the
// statement groups by plain columns (or, without GROUP BY, aggregates every
// row as one group) and selects only plain columns and aggregates of plain
// columns (or COUNT(*)), so a row's group and its
// contribution to each aggregate can be taken as soon as it has passed the
// WHERE, and the row dropped. The groups are the rows the grouping stage
// builds; execute_grouped() runs the rest of the pipeline over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/base/key_index.hpp"
#include "vorn/engine/aggregate.hpp"

namespace vorn {

class InputGrouping {
public:
    // `query` must outlive the value.
    explicit InputGrouping(const SelectQuery& query);

    // The GROUP BY columns: a row's group key is made of their values.
    const std::vector<std::string>& key_columns() const noexcept { return key_columns_; }
    // The columns the first row of a group must hold (GROUP BY columns and
    // column items).
    const std::vector<std::string>& first_columns() const noexcept { return first_columns_; }
    // The columns aggregates read, each once.
    const std::vector<std::string>& aggregate_columns() const noexcept { return aggregate_columns_; }

    // Adds a key part to `key`: the display text of the row's value of one
    // GROUP BY column (empty for a missing one), in key-column order.
    void append_key(std::string& key, std::string_view display) const;
    // The group of a row with `key`, opened with `first` (the row's values of
    // first_columns(), those it has) when the key is new; `first` is called
    // only then.
    template <typename First>
    std::size_t group(std::string_view key, First first) {
        const auto [number, added] = groups_.insert(key);
        if (added) {
            open(first());
        }
        return number;
    }
    // Folds one row into `group`: `cells` holds its values of
    // aggregate_columns(), null where it has none.
    void fold(std::size_t group, const std::vector<const Value*>& cells);
    // One row per group, in order of first appearance, as the grouping stage
    // would build it.
    std::vector<Row> take_groups();

private:
    struct Aggregate {
        AggFunc func;
        std::string name;                 // the item's output name
        std::size_t column = 0;           // into aggregate_columns_, unless counting rows
        bool counts_rows = false;         // COUNT(*)
    };
    void open(Row first);

    const SelectQuery* query_;
    std::vector<std::string> key_columns_;
    std::vector<std::string> first_columns_;
    std::vector<std::string> aggregate_columns_;
    std::vector<Aggregate> aggregates_;
    KeyIndex groups_;
    std::vector<Row> firsts_;
    std::vector<AggregateTotal> totals_;  // aggregates_.size() per group
    std::vector<std::int64_t> row_counts_;  // per group, for COUNT(*)
};

}  // namespace vorn
