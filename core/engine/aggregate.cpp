// Grouping and aggregates: rows fall into groups by the display texts of their
// GROUP BY columns, in order of first appearance, and each group becomes one
// row holding the group columns and the select items' values.


#include <algorithm>

#include "stages.hpp"
#include "values.hpp"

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
        if (const auto* column = std::get_if<SelectExpr::Column>(&item.item)) {
            if (!row.contains(column->name) && !group.members.empty()) {
                const Value* value = resolve_column(*group.members.front(), column->name);
                row.set(column->name, value ? *value : Value());
            }
        } else if (const auto* expression = std::get_if<SelectExpr::Expression>(&item.item)) {
            const std::string name = item.output_name();
            if (expression->expr.contains_aggregate()) {
                row.set(name, evaluate_agg_expr(expression->expr, group.members, evaluator));
            } else if (!group.members.empty()) {
                row.set(name, evaluator.evaluate_expr(expression->expr, *group.members.front()));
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

std::unique_ptr<InputGrouping> InputGrouping::for_query(const SelectQuery& query) {
    const auto* items = std::get_if<std::vector<SelectExpr>>(&query.columns);
    // With a list of items and no derived table, loading_filter() is the
    // WHERE clause itself, so rows come here already judged.
    if (items == nullptr || !query.group_by || query.group_by->empty() || query.from_subquery) {
        return nullptr;
    }
    // Names without dots read exactly the row's own column.
    const auto plain = [](const std::string& name) { return !name.empty() && name.find('.') == std::string::npos; };
    for (const std::string& column : *query.group_by) {
        if (!plain(column)) {
            return nullptr;
        }
    }
    for (const SelectExpr& item : *items) {
        if (const auto* column = std::get_if<SelectExpr::Column>(&item.item)) {
            if (!plain(column->name)) {
                return nullptr;
            }
        } else if (const auto* aggregate = std::get_if<SelectExpr::Aggregate>(&item.item)) {
            if (aggregate->expr || !plain(aggregate->arg)) {
                return nullptr;
            }
        } else {
            return nullptr;
        }
    }
    return std::unique_ptr<InputGrouping>(new InputGrouping(query));
}

InputGrouping::InputGrouping(const SelectQuery& query) : query_(&query), key_columns_(*query.group_by) {
    const auto add = [](std::vector<std::string>& names, const std::string& name) {
        const auto found = std::find(names.begin(), names.end(), name);
        if (found != names.end()) {
            return static_cast<std::size_t>(found - names.begin());
        }
        names.push_back(name);
        return names.size() - 1;
    };
    for (const std::string& column : key_columns_) {
        add(first_columns_, column);
    }
    for (const SelectExpr& item : std::get<std::vector<SelectExpr>>(query.columns)) {
        if (const auto* column = std::get_if<SelectExpr::Column>(&item.item)) {
            add(first_columns_, column->name);
            continue;
        }
        const auto& aggregate = std::get<SelectExpr::Aggregate>(item.item);
        Aggregate entry{aggregate.func, item.output_name()};
        entry.counts_rows = aggregate.func == AggFunc::Count && aggregate.arg == "*";
        if (!entry.counts_rows) {
            entry.column = add(aggregate_columns_, aggregate.arg);
        }
        aggregates_.push_back(std::move(entry));
    }
}

void InputGrouping::append_key(std::string& key, std::string_view display) const {
    engine::append_key_part(key, key_columns_.size(), display);
}

void InputGrouping::open(Row first) {
    firsts_.push_back(std::move(first));
    totals_.resize(totals_.size() + aggregates_.size());
    row_counts_.push_back(0);
}

void InputGrouping::fold(std::size_t group, const std::vector<const Value*>& cells) {
    ++row_counts_[group];
    AggregateTotal* totals = totals_.data() + group * aggregates_.size();
    for (std::size_t index = 0; index < aggregates_.size(); ++index) {
        const Aggregate& aggregate = aggregates_[index];
        if (!aggregate.counts_rows) {
            totals[index].add(aggregate.func, cells[aggregate.column]);
        }
    }
}

std::vector<Row> InputGrouping::take_groups() {
    std::vector<Row> grouped;
    grouped.reserve(firsts_.size());
    for (std::size_t group = 0; group < firsts_.size(); ++group) {
        const Row& first = firsts_[group];
        const AggregateTotal* totals = totals_.data() + group * aggregates_.size();
        // As the grouping stage builds a group's row: the GROUP BY columns,
        // then the items in order.
        Row row;
        for (const std::string& column : key_columns_) {
            const Value* value = first.find(column);
            row.set(column, value ? *value : Value());
        }
        std::size_t index = 0;
        for (const SelectExpr& item : std::get<std::vector<SelectExpr>>(query_->columns)) {
            if (const auto* column = std::get_if<SelectExpr::Column>(&item.item)) {
                if (!row.contains(column->name)) {
                    const Value* value = first.find(column->name);
                    row.set(column->name, value ? *value : Value());
                }
                continue;
            }
            const Aggregate& aggregate = aggregates_[index];
            Value result = aggregate.counts_rows ? Value(row_counts_[group]) : totals[index].result(aggregate.func);
            ++index;
            row.set(aggregate.name, std::move(result));
        }
        grouped.push_back(std::move(row));
    }
    return grouped;
}

}  // namespace vorn
