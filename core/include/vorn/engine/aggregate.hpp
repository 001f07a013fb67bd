// Aggregates and grouping: the running total of one aggregate, an aggregate
// over a list of rows, and the grouping stage of the SELECT pipeline.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/engine/eval.hpp"

namespace vorn {

// The running form of one aggregate (other than COUNT(*), which counts
// rows): values added in row order, the result once all are in. COUNT counts
// non-Null values, SUM and AVG work in doubles over the numbers (Null when
// there are none), MIN and MAX keep the earliest extreme by the value
// ordering.
class AggregateTotal {
public:
    // Adds a row's value; null for a row without one.
    void add(AggFunc func, const Value* value);
    Value result(AggFunc func) const;

private:
    std::int64_t count_ = 0;
    double sum_ = 0;
    Value best_;
};

// One aggregate over rows: COUNT(*) counts rows, the others as
// AggregateTotal folds their values.
Value compute_aggregate(AggFunc func, std::string_view arg, const Expr* expr, const std::vector<const Row*>& rows,
                        Evaluator& evaluator);

namespace engine {

// One row per group, in order of first appearance; without GROUP BY one group
// of all rows, even when there are none. The grouped rows hold the GROUP BY
// columns and the output names of the select items.
std::vector<Row> aggregate_rows(const std::vector<SelectExpr>& items,
                                const std::optional<std::vector<std::string>>& group_by,
                                const std::vector<Row>& rows, Evaluator& evaluator);

}  // namespace engine

}  // namespace vorn
