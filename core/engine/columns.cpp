// The columns a SELECT reads from its input rows: every name that column
// resolution, aggregate arguments, sort keys, partitions and the stored
// aggregate and window values are looked up under.

#include <algorithm>
#include <unordered_set>

#include "vorn/engine/columns.hpp"

namespace vorn {

namespace {

class ColumnCollector {
public:
    // A name and every prefix before one of its dots (the holders a dotted
    // name may resolve into). The prefixes of a name with many dots add up
    // to the square of its length (a query of 64 KB named 4 GB of them):
    // such a query reads every column instead.
    void name(std::string_view text) {
        if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '.')) > most_dots) {
            every_column_ = true;
            return;
        }
        for (std::size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
            add(text.substr(0, dot));
        }
        add(text);
    }

    // Whether a name was left out for its dots: only every column then
    // holds what the query reads.
    bool needs_every_column() const noexcept { return every_column_; }

    void expr(const Expr& expr) {
        std::visit([this, &expr](const auto& node) { visit(expr, node); }, expr.node);
    }

    void condition(const WhereClause& clause) {
        if (const auto* comparison = std::get_if<Comparison>(&clause.node)) {
            name(comparison->column);
            if (comparison->left) {
                expr(**comparison->left);
            }
            if (comparison->right) {
                expr(**comparison->right);
            }
            return;
        }
        const auto& logic = std::get<BoolOp>(clause.node);
        condition(*logic.left);
        condition(*logic.right);
    }

    void order(const std::vector<OrderSpec>& order_keys) {
        for (const OrderSpec& order_key : order_keys) {
            // An expression key has no name of its own; its expression
            // names what it reads.
            if (!order_key.column.empty() || !order_key.expr) {
                name(order_key.column);
            }
            if (order_key.expr) {
                expr(**order_key.expr);
            }
        }
    }

    // `with_where` false leaves out what only the WHERE clause reads.
    void query(const SelectQuery& select, bool with_where = true) {
        for (const SelectExpr& item : std::get<std::vector<SelectExpr>>(select.columns)) {
            name(item.output_name());
            if (const auto* column = std::get_if<SelectExpr::Column>(&item.item)) {
                name(column->name);
            } else if (const auto* aggregate = std::get_if<SelectExpr::Aggregate>(&item.item)) {
                name(aggregate->arg);
                if (aggregate->expr) {
                    expr(*aggregate->expr);
                }
            } else {
                expr(std::get<SelectExpr::Expression>(item.item).expr);
            }
        }
        if (select.where_clause && with_where) {
            condition(*select.where_clause);
        }
        if (select.group_by) {
            for (const std::string& column : *select.group_by) {
                name(column);
            }
        }
        if (select.having) {
            condition(*select.having);
        }
        if (select.order_by) {
            order(*select.order_by);
        }
    }

    // What computing a window call reads: its arguments (and values stored
    // under their names), partition and sort keys.
    void window_call(const Expr::WindowFunction& window) {
        for (const Expr& argument : window.args) {
            expr(argument);
            name(argument.display_name());
        }
        for (const std::string& column : window.window.partition_by) {
            name(column);
        }
        order(window.window.order_by);
    }

    std::vector<std::string> take() { return std::move(names_); }

private:
    static constexpr std::size_t most_dots = 64;
    bool every_column_ = false;

    void add(std::string_view text) {
        if (seen_.insert(std::string(text)).second) {
            names_.emplace_back(text);
        }
    }

    void visit(const Expr&, const Expr::Literal&) {}
    void visit(const Expr&, const Expr::Column& column) { name(column.name); }
    void visit(const Expr&, const Expr::BinaryOp& binary) {
        expr(*binary.left);
        expr(*binary.right);
    }
    void visit(const Expr&, const Expr::UnaryMinus& minus) { expr(*minus.operand); }
    void visit(const Expr&, const Expr::Case& case_expr) {
        for (const CaseWhen& when : case_expr.whens) {
            condition(*when.condition);
            expr(*when.result);
        }
        if (case_expr.else_expr) {
            expr(**case_expr.else_expr);
        }
    }
    void visit(const Expr&, const Expr::DateAdd& date_add) {
        expr(*date_add.date);
        expr(*date_add.days);
    }
    void visit(const Expr&, const Expr::DateDiff& date_diff) {
        expr(*date_diff.left);
        expr(*date_diff.right);
    }
    void visit(const Expr&, const Expr::CurrentDate&) {}
    void visit(const Expr&, const Expr::CurrentTimestamp&) {}
    // A row may carry an aggregate's or a window's value under its name.
    void visit(const Expr& node, const Expr::Aggregate& aggregate) {
        name(node.display_name());
        name(aggregate.arg);
        if (aggregate.expr) {
            expr(**aggregate.expr);
        }
    }
    void visit(const Expr&, const Expr::Subquery&) {}
    void visit(const Expr& node, const Expr::WindowFunction& window) {
        name(node.display_name());
        window_call(window);
    }

    std::vector<std::string> names_;
    std::unordered_set<std::string> seen_;
};

}  // namespace

std::optional<std::vector<std::string>> input_columns(const SelectQuery& query) {
    // With a derived table, only the inner query reads the input rows.
    const SelectQuery& reader = query.from_subquery ? **query.from_subquery : query;
    if (std::holds_alternative<AllColumns>(reader.columns)) {
        return std::nullopt;
    }
    ColumnCollector collector;
    collector.query(reader);
    if (collector.needs_every_column()) {
        return std::nullopt;
    }
    return collector.take();
}

std::vector<std::string> columns_after_filter(const SelectQuery& query) {
    ColumnCollector collector;
    collector.query(query.from_subquery ? **query.from_subquery : query, false);
    return collector.take();
}

std::vector<std::string> window_columns(const SelectQuery& query) {
    ColumnCollector collector;
    for (const SelectExpr& item : std::get<std::vector<SelectExpr>>(query.columns)) {
        const auto* expression = std::get_if<SelectExpr::Expression>(&item.item);
        if (expression != nullptr) {
            if (const auto* window = std::get_if<Expr::WindowFunction>(&expression->expr.node)) {
                collector.window_call(*window);
            }
        }
    }
    return collector.take();
}

std::vector<std::string> condition_columns(const WhereClause& clause) {
    ColumnCollector collector;
    collector.condition(clause);
    return collector.take();
}

}  // namespace vorn
