// Tree heights measured only up to a budget: how the parser keeps every tree
// it returns within max_query_tree_height without itself recursing deeper.

#include "vorn/query/tree_height.hpp"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace vorn {

namespace {

// Both are declared before use because the template and vector overloads call them, and a Subquery
// expression recurses back into a SelectQuery.
std::size_t height(const SelectQuery& query, std::size_t budget);
std::size_t height(const std::vector<OrderSpec>& order_keys, std::size_t budget);

template <typename Node>
std::size_t height(const Box<Node>& node, std::size_t budget) {
    // Unwrapping a Box keeps the same budget, so the box itself never counts as a level.
    return height(*node, budget);
}

template <typename Node>
std::size_t height(const std::optional<Node>& node, std::size_t budget) {
    // An empty optional adds no height, so an absent clause or operand costs nothing.
    return node ? height(*node, budget) : 0;
}

// A list of order keys is as tall as its tallest key and adds no level of its own; an empty list
// gives 0.
std::size_t height(const std::vector<OrderSpec>& order_keys, std::size_t budget) {
    std::size_t tallest = 0;
    for (const OrderSpec& order_key : order_keys) {
        tallest = std::max(tallest, height(order_key.expr, budget));
    }
    return tallest;
}

}  // namespace

// The result is min(true height, budget + 1), so recursion never goes deeper than the budget. For
// example, three nested unary minuses over a literal (height 4) with budget 2 give 1 + 1 + 1 = 3,
// because the third level sees budget 0 and stops. A caller can therefore detect a too-tall tree
// by a result above its limit.
std::size_t height(const Expr& expr, std::size_t budget) {
    if (budget == 0) {
        return 1;
    }
    const std::size_t below = budget - 1;
    const std::size_t children = std::visit(
        [below](const auto& node) -> std::size_t {
            using Node = std::decay_t<decltype(node)>;
            // BinaryOp and DateDiff share left and right fields, so one branch serves both.
            if constexpr (std::is_same_v<Node, Expr::BinaryOp> || std::is_same_v<Node, Expr::DateDiff>) {
                return std::max(height(node.left, below), height(node.right, below));
            } else if constexpr (std::is_same_v<Node, Expr::UnaryMinus>) {
                return height(node.operand, below);
            } else if constexpr (std::is_same_v<Node, Expr::DateAdd>) {
                return std::max(height(node.date, below), height(node.days, below));
            } else if constexpr (std::is_same_v<Node, Expr::Case>) {
                std::size_t tallest = height(node.else_expr, below);
                for (const CaseWhen& when : node.whens) {
                    tallest = std::max({tallest, height(when.condition, below), height(when.result, below)});
                }
                return tallest;
            } else if constexpr (std::is_same_v<Node, Expr::Aggregate>) {
                return height(node.expr, below);
            } else if constexpr (std::is_same_v<Node, Expr::Subquery>) {
                return height(node.query, below);
            } else if constexpr (std::is_same_v<Node, Expr::WindowFunction>) {
                // The window's ORDER BY keys go through the vector overload, and each argument is
                // then compared against them.
                std::size_t tallest = height(node.window.order_by, below);
                for (const Expr& arg : node.args) {
                    tallest = std::max(tallest, height(arg, below));
                }
                return tallest;
            } else {
                // Any alternative not listed here has no children and counts as a leaf.
                return 0;
            }
        },
        expr.node);
    return 1 + children;
}

std::size_t height(const WhereClause& clause, std::size_t budget) {
    if (budget == 0) {
        return 1;
    }
    const std::size_t below = budget - 1;
    if (const auto* boolean = std::get_if<BoolOp>(&clause.node)) {
        return 1 + std::max(height(boolean->left, below), height(boolean->right, below));
    }
    // Any clause that is not a BoolOp is taken to hold a Comparison.
    const auto& comparison = std::get<Comparison>(clause.node);
    return 1 + std::max(height(comparison.left, below), height(comparison.right, below));
}

namespace {

// The query is one level, and every part of it is measured with one less budget, including nested
// subqueries and CTE bodies.
std::size_t height(const SelectQuery& query, std::size_t budget) {
    if (budget == 0) {
        return 1;
    }
    const std::size_t below = budget - 1;
    std::size_t tallest = std::max({height(query.from_subquery, below), height(query.where_clause, below),
                                    height(query.having, below), height(query.order_by, below)});
    // Only a column list contributes; any other columns alternative adds nothing, and select items
    // other than aggregates and expressions are skipped.
    if (const auto* items = std::get_if<std::vector<SelectExpr>>(&query.columns)) {
        for (const SelectExpr& item : *items) {
            if (const auto* aggregate = std::get_if<SelectExpr::Aggregate>(&item.item)) {
                tallest = std::max(tallest, height(aggregate->expr, below));
            } else if (const auto* expression = std::get_if<SelectExpr::Expression>(&item.item)) {
                tallest = std::max(tallest, height(expression->expr, below));
            }
        }
    }
    for (const JoinClause& join : query.joins) {
        tallest = std::max(tallest, height(join.on, below));
    }
    for (const CteClause& cte : query.ctes) {
        tallest = std::max(tallest, height(cte.query, below));
    }
    return 1 + tallest;
}

}  // namespace

}  // namespace vorn
