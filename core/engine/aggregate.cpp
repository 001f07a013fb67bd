// Grouping and aggregates: rows fall into groups by the display texts of their
// GROUP BY columns, in order of first appearance, and each group becomes one
// row holding the group columns and the select items' values.

#include <algorithm>

#include "vorn/base/key_index.hpp"
#include "vorn/engine/aggregate.hpp"
#include "vorn/engine/values.hpp"

namespace vorn {

namespace {

// The value an aggregate reads from one row: its expression's value, or the
// row's value under exactly the argument text.
const Value* aggregate_input(std::string_view arg, const Expr* expr, const Row& row, Evaluator& evaluator,
                             Value& scratch) {
    if (expr != nullptr) {
        return &evaluator.evaluate_ref(*expr, row, scratch);
    }
    return row.find(arg);
}

// An expression containing aggregates, over the rows of one group.
Value evaluate_agg_expr(const Expr& expr, const std::vector<const Row*>& rows, Evaluator& evaluator) {
    if (const auto* aggregate = std::get_if<Expr::Aggregate>(&expr.node)) {
        const Expr* argument = aggregate->expr ? aggregate->expr->get() : nullptr;
        return compute_aggregate(aggregate->func, aggregate->arg, argument, rows, evaluator);
    }
    if (const auto* binary = std::get_if<Expr::BinaryOp>(&expr.node)) {
        return engine::arithmetic(evaluate_agg_expr(*binary->left, rows, evaluator), binary->op,
                                  evaluate_agg_expr(*binary->right, rows, evaluator));
    }
    if (const auto* minus = std::get_if<Expr::UnaryMinus>(&expr.node)) {
        return engine::negate(evaluate_agg_expr(*minus->operand, rows, evaluator));
    }
    // A literal is its value whether or not the group has rows, so that
    // COUNT(*) + 1 over no rows is 1, not Null.
    if (rows.empty() && std::holds_alternative<Expr::Literal>(expr.node)) {
        return evaluator.evaluate_expr(expr, Row());
    }
    return rows.empty() ? Value() : evaluator.evaluate_expr(expr, *rows.front());
}

struct Group {
    const Row* first = nullptr;
    std::vector<const Row*> members;
};

// Groups in order of first appearance. A single GROUP BY column holding text
// is looked up by that text without a copy.
std::vector<Group> group_rows(const std::vector<std::string>& columns, const std::vector<Row>& rows) {
    std::vector<Group> groups;
    KeyIndex index;
    std::string scratch;
    for (const Row& row : rows) {
        const std::string_view key = engine::display_key(
            columns, [&row](const std::string& column) { return resolve_column(row, column); }, scratch);
        const auto [number, added] = index.insert(key);
        if (added) {
            groups.push_back(Group{&row, {}});
        }
        groups[number].members.push_back(&row);
    }
    return groups;
}

Row grouped_row(const Group& group, const std::vector<SelectExpr>& items,
                const std::optional<std::vector<std::string>>& group_by, Evaluator& evaluator) {
    Row row;
    if (group_by) {
        for (const std::string& column : *group_by) {
            const Value* value = group.first ? resolve_column(*group.first, column) : nullptr;
            row.set(column, value ? *value : Value());
        }
    }
    for (const SelectExpr& item : items) {
        // The one group of an aggregate without GROUP BY may have no rows:
        // its plain items are then Null, in their place among the items.
        if (const auto* column = std::get_if<SelectExpr::Column>(&item.item)) {
            if (!row.contains(column->name)) {
                const Value* value =
                    group.members.empty() ? nullptr : resolve_column(*group.members.front(), column->name);
                row.set(column->name, value ? *value : Value());
            }
        } else if (const auto* expression = std::get_if<SelectExpr::Expression>(&item.item)) {
            const std::string name = item.output_name();
            if (expression->expr.contains_aggregate()) {
                row.set(name, evaluate_agg_expr(expression->expr, group.members, evaluator));
            } else {
                row.set(name, group.members.empty() ? Value()
                                                    : evaluator.evaluate_expr(expression->expr, *group.members.front()));
            }
        } else {
            const auto& aggregate = std::get<SelectExpr::Aggregate>(item.item);
            const Expr* argument = aggregate.expr ? &*aggregate.expr : nullptr;
            row.set(item.output_name(),
                    compute_aggregate(aggregate.func, aggregate.arg, argument, group.members, evaluator));
        }
    }
    return row;
}

}  // namespace

void AggregateTotal::add(AggFunc func, const Value* value) {
    if (value == nullptr || value->is_null()) {
        return;
    }
    switch (func) {
        case AggFunc::Count: ++count_; break;
        case AggFunc::Sum:
        case AggFunc::Avg:
            if (value->kind() == Value::Kind::Int) {
                sum_ += static_cast<double>(value->as_int());
                ++count_;
            } else if (value->kind() == Value::Kind::Float) {
                sum_ += value->as_float();
                ++count_;
            }
            break;
        case AggFunc::Min:
        case AggFunc::Max:
            if (best_.is_null()) {
                best_ = *value;
            } else {
                const auto order = partial_cmp(*value, best_);
                if (func == AggFunc::Min ? order < 0 : order > 0) {
                    best_ = *value;
                }
            }
            break;
    }
}

Value AggregateTotal::result(AggFunc func) const {
    switch (func) {
        case AggFunc::Count: return count_;
        case AggFunc::Sum: return count_ == 0 ? Value() : Value(sum_);
        case AggFunc::Avg: return count_ == 0 ? Value() : Value(sum_ / static_cast<double>(count_));
        case AggFunc::Min:
        case AggFunc::Max: return best_;
    }
    return Value();
}

Value compute_aggregate(AggFunc func, std::string_view arg, const Expr* expr, const std::vector<const Row*>& rows,
                        Evaluator& evaluator) {
    if (func == AggFunc::Count && arg == "*" && expr == nullptr) {
        return static_cast<std::int64_t>(rows.size());
    }
    AggregateTotal total;
    Value scratch;
    for (const Row* row : rows) {
        total.add(func, aggregate_input(arg, expr, *row, evaluator, scratch));
    }
    return total.result(func);
}

namespace engine {

std::vector<Row> aggregate_rows(const std::vector<SelectExpr>& items,
                                const std::optional<std::vector<std::string>>& group_by,
                                const std::vector<Row>& rows, Evaluator& evaluator) {
    std::vector<Group> groups;
    if (group_by) {
        groups = group_rows(*group_by, rows);
    } else {
        Group all;
        all.first = rows.empty() ? nullptr : &rows.front();
        for (const Row& row : rows) {
            all.members.push_back(&row);
        }
        groups.push_back(std::move(all));
    }
    std::vector<Row> grouped;
    grouped.reserve(groups.size());
    for (const Group& group : groups) {
        grouped.push_back(grouped_row(group, items, group_by, evaluator));
    }
    return grouped;
}

}  // namespace engine

}  // namespace vorn
