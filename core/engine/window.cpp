// Window functions: rows are partitioned by the display texts of their
// PARTITION BY columns, each partition is stably sorted by keys computed once
// per row (sort.cpp), and each item's values are stored under its output name.

#include "vorn/base/key_index.hpp"
#include "vorn/engine/aggregate.hpp"
#include "vorn/engine/sort.hpp"
#include "vorn/engine/values.hpp"
#include "vorn/engine/window.hpp"

namespace vorn::engine {

namespace {

// Positions of rows per partition, partitions in order of first appearance.
std::vector<std::vector<std::size_t>> partition_rows(const std::vector<std::string>& columns,
                                                     const std::vector<Row>& rows) {
    // With no PARTITION BY, every row forms a single partition holding positions 0 to n-1 in
    // order. Zero rows give one empty partition.
    std::vector<std::vector<std::size_t>> partitions;
    if (columns.empty()) {
        partitions.emplace_back(rows.size());
        for (std::size_t position = 0; position < rows.size(); ++position) {
            partitions.front()[position] = position;
        }
        return partitions;
    }
    KeyIndex index;
    std::string scratch;
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const Row& row = rows[position];
        const std::string_view key =
            display_key(columns, [&row](const std::string& column) { return row.find(column); }, scratch);
        // partitions[number] relies on a newly added key receiving the next number, equal to
        // partitions.size() before the emplace_back.
        const auto [number, added] = index.insert(key);
        if (added) {
            partitions.emplace_back();
        }
        partitions[number].push_back(position);
    }
    return partitions;
}

// SortKeys lays out refs row by row, item_count keys per position. Two positions tie only when
// every key compares equal with ==.
bool tied(const SortKeys& keys, std::size_t left, std::size_t right) {
    for (std::size_t item = 0; item < keys.item_count; ++item) {
        if (!(*keys.refs[left * keys.item_count + item] == *keys.refs[right * keys.item_count + item])) {
            return false;
        }
    }
    return true;
}

// The offset of LAG and LEAD: an integer literal second argument, else 1.
std::int64_t offset_of(const Expr::WindowFunction& window) {
    // Only an Int literal counts as the offset; an expression or Float second argument falls back
    // to 1.
    if (window.args.size() >= 2) {
        if (const auto* literal = std::get_if<Expr::Literal>(&window.args[1].node)) {
            if (literal->value.kind() == SqlValue::Kind::Int) {
                return std::get<std::int64_t>(literal->value.storage);
            }
        }
    }
    return 1;
}

// Values of one window call for the sorted positions of one partition.
void compute_partition(const Expr::WindowFunction& window, const std::vector<std::size_t>& sorted,
                       const SortKeys& keys, const std::vector<Row>& rows, Evaluator& evaluator,
                       std::vector<Value>& results) {
    const std::size_t count = sorted.size();
    switch (window.func) {
        // Tied rows still get distinct numbers, in the order the stable sort leaves them.
        case WindowFunc::RowNumber:
            for (std::size_t k = 0; k < count; ++k) {
                results[sorted[k]] = Value(static_cast<std::int64_t>(k + 1));
            }
            return;
        case WindowFunc::Rank:
        // For sorted keys 10, 10, 20, RANK gives 1, 1, 3 and DENSE_RANK gives 1, 1, 2.
        case WindowFunc::DenseRank: {
            std::int64_t rank = 1;
            for (std::size_t k = 0; k < count; ++k) {
                if (k > 0 && !tied(keys, sorted[k - 1], sorted[k])) {
                    rank = window.func == WindowFunc::Rank ? static_cast<std::int64_t>(k + 1) : rank + 1;
                }
                results[sorted[k]] = Value(rank);
            }
            return;
        }
        case WindowFunc::Lag:
        case WindowFunc::Lead: {
            // Example: LAG with offset 2 at sorted index 1 targets -1 and stays Null. LEAD with
            // offset 1 at the last index targets count and stays Null. With no arguments, every
            // value is Null.
            const std::int64_t offset = offset_of(window);
            for (std::size_t k = 0; k < count; ++k) {
                Value value;
                if (!window.args.empty()) {
                    // A negative offset looks the other way; one past the
                    // 64-bit range finds no row.
                    std::int64_t target = 0;
                    const auto position = static_cast<std::int64_t>(k);
                    const bool overflow = window.func == WindowFunc::Lag
                                              ? __builtin_sub_overflow(position, offset, &target)
                                              : __builtin_add_overflow(position, offset, &target);
                    if (!overflow && target >= 0 && static_cast<std::uint64_t>(target) < count) {
                        value = evaluator.evaluate_expr(window.args.front(),
                                                        rows[sorted[static_cast<std::size_t>(target)]]);
                    }
                }
                results[sorted[k]] = std::move(value);
            }
            return;
        }
        default: {
            // The aggregates take the whole partition, whatever the ORDER BY.
            const auto func = static_cast<AggFunc>(static_cast<int>(window.func));
            const Expr* argument = window.args.empty() ? nullptr : &window.args.front();
            const std::string arg = argument ? argument->display_name() : std::string("*");
            std::vector<const Row*> members;
            members.reserve(count);
            for (const std::size_t position : sorted) {
                members.push_back(&rows[position]);
            }
            // Computed once per partition and copied to each member row.
            const Value value = compute_aggregate(func, arg, argument, members, evaluator);
            for (const std::size_t position : sorted) {
                results[position] = value;
            }
            return;
        }
    }
}

void compute_single_window(const Expr::WindowFunction& window, const std::string& name, std::vector<Row>& rows,
                           Evaluator& evaluator) {
    // Keys are computed once for all rows and indexed by row position, so sorting any partition
    // compares precomputed keys instead of re-evaluating expressions.
    const SortKeys keys = compute_sort_keys(window.window.order_by, rows, evaluator);
    const PositionSort sorter(window.window.order_by, keys, rows.size());
    // Each row's value by its position: stored in row order, not in the
    // order of the partitions.
    std::vector<Value> results(rows.size());
    for (std::vector<std::size_t>& partition : partition_rows(window.window.partition_by, rows)) {
        // Without ORDER BY, a partition keeps input order, which RANK reads as all rows tied.
        if (!window.window.order_by.empty()) {
            sorter.sort(partition);
        }
        compute_partition(window, partition, keys, rows, evaluator, results);
    }
    for (std::size_t position = 0; position < rows.size(); ++position) {
        // Values are written only after every partition is done, so evaluating LAG or LEAD
        // arguments never sees this item's partly written column.
        rows[position].set(name, std::move(results[position]));
    }
}

}  // namespace

// Items run in list order, each over all rows. Only an item that is itself a window call is
// computed; a window call nested inside a larger expression is skipped here.
void compute_windows(const std::vector<SelectExpr>& items, std::vector<Row>& rows, Evaluator& evaluator) {
    for (const SelectExpr& item : items) {
        const auto* expression = std::get_if<SelectExpr::Expression>(&item.item);
        if (expression == nullptr) {
            continue;
        }
        if (const auto* window = std::get_if<Expr::WindowFunction>(&expression->expr.node)) {
            compute_single_window(*window, item.output_name(), rows, evaluator);
        }
    }
}

}  // namespace vorn::engine
