// Row-level evaluation of conditions and expressions, and the comparison and
// coercion rules between cells and query literals. Evaluation never fails:
// bad data gives Null in an expression and false in a condition.
#pragma once

#include <compare>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

// The syntax tree comes first: its literal kinds reuse names of the model.
#include "vorn/query/ast.hpp"
#include "vorn/engine/like.hpp"
#include "vorn/model/value.hpp"

namespace vorn {

// A row as conditions see it: a row, optionally overlaid with the columns of a
// second row under the qualified names "{alias}.{column}" (a join candidate,
// evaluated without being built), or a row whose cells of some columns were
// looked up beforehand.
class RowView {
public:
    RowView(const Row& row) noexcept : base_(&row) {}  // NOLINT: a row is a view of itself
    RowView(const Row& base, std::string_view alias, const Row& overlay) noexcept
        : base_(&base), overlay_(&overlay), alias_(alias) {}
    // `cells[k]` is what `row.find(columns[k])` gives; other names are
    // looked up in the row.
    RowView(const Row& row, const std::vector<std::string>& columns, const Value* const* cells) noexcept
        : base_(&row), columns_(&columns), cells_(cells) {}

    // The value stored under exactly `column`, or null.
    const Value* find(std::string_view column) const noexcept;

private:
    const Row* base_;
    const Row* overlay_ = nullptr;
    std::string_view alias_;
    const std::vector<std::string>* columns_ = nullptr;
    const Value* const* cells_ = nullptr;
};

// The value a possibly dotted name reads: the exact key first, otherwise the
// rest of the name looked up in a Dict column named by a prefix before a dot,
// prefixes tried from the shortest. Null when nothing resolves.
const Value* resolve_column(const RowView& row, std::string_view name) noexcept;

// Whether `op` is one of = != < > <= >=.
bool is_relational(CompareOp op);
// A relational operator applied to an ordering outcome; incomparable is false
// for everything but "!=".
bool holds(CompareOp op, std::partial_ordering order);

// The literal converted towards the kind of the cell it is compared with.
Value coerce_sql_to_value(const SqlValue& literal, const Value& cell);
// The value ordering of `cell` against the coerced literal.
std::partial_ordering compare_values(const Value& cell, const SqlValue& literal);
// Equality of a cell and a literal; a List cell contains a String literal.
bool eq_match(const Value& cell, const SqlValue& literal);
// The value INSERT and UPDATE store for a literal.
Value sql_value_to_value(const SqlValue& literal);

// Evaluates conditions and expressions for one statement. It keeps each LIKE
// pattern compiled for the statement's lifetime, so make one per statement
// and use it on one thread.
class Evaluator {
public:
    bool evaluate(const WhereClause& clause, const RowView& row);
    bool evaluate_comparison(const Comparison& comparison, const RowView& row);
    Value evaluate_expr(const Expr& expr, const RowView& row);
    // Whether the cell matches the pattern literal (false unless a String).
    bool like_match(const Value& cell, const SqlValue& pattern);

    // The value of `expr`, referring into the row where it can (a column) and
    // otherwise to `scratch`, which receives the computed value.
    const Value& evaluate_ref(const Expr& expr, const RowView& row, Value& scratch);

private:
    const LikePattern& compiled(const std::string& pattern);
    bool compare_expressions(const Comparison& comparison, const RowView& row);
    bool compare_column(const Comparison& comparison, const RowView& row);

    // Whether `cell` equals an item of an IN list.
    bool in_list(const Comparison& comparison, const Value& cell, const std::vector<SqlValue>& items);
    // The text items of each long IN list met, hashed once per statement.
    struct InList {
        const Comparison* comparison;
        std::unordered_set<std::string> texts;
        std::vector<const SqlValue*> others;
    };
    std::vector<InList> in_lists_;

    std::vector<std::pair<std::string, LikePattern>> patterns_;
    // The value of each text literal met so far, by content (expressions may
    // be copies); a deque keeps the references handed out stable.
    std::deque<std::pair<std::string, Value>> literals_;
};

// One-off evaluation, for callers outside a statement's loop.
bool evaluate(const WhereClause& clause, const Row& row);
Value evaluate_expr(const Expr& expr, const Row& row);

}  // namespace vorn
