// The WHERE clause judged on each row as it is read, when the plan names a
// filter: the clause reads only the input rows, so a row that fails it can
// be dropped before its other columns are even looked at. Judging the
// conjuncts in order and stopping at the first that fails gives the
// clause's own outcome; a direct comparison gives exactly the evaluator's
// outcome, or nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/engine/eval.hpp"

namespace vorn {

// A comparison of a column with a text or integer literal, judged straight
// from a cell's text or number, with exactly the outcome the Evaluator gives
// for a String or Int cell, so that a row can be judged before it is built.
class DirectComparison {
public:
    // Nothing unless `clause` is such a comparison.
    static std::optional<DirectComparison> of(const WhereClause& clause);

    const std::string& column() const noexcept { return column_; }
    // The outcome when the column holds the String `text`, or nothing when
    // only the Evaluator can tell.
    std::optional<bool> on_text(std::string_view text) const;
    // The same for the Int `number`.
    std::optional<bool> on_int(std::int64_t number) const;

private:
    DirectComparison(std::string column, CompareOp op, SqlValue literal);
    // The outcome for a cell that is a text (std::string_view) or an Int.
    template <typename Cell>
    std::optional<bool> judge(Cell cell) const;

    std::string column_;
    CompareOp op_;
    SqlValue literal_;
    std::optional<LikePattern> like_;
};

}  // namespace vorn
