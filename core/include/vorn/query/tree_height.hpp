// How deep a query may be: the two limits parse_query enforces, so that
// neither the parser nor any reader of its trees exhausts the stack, and tree
// heights measured only up to a budget.
#pragma once

#include <cstddef>

#include "vorn/query/ast.hpp"

namespace vorn {

// Deeper nesting of parentheses, CASE, calls or subqueries fails instead of
// exhausting the stack.
inline constexpr std::size_t max_query_nesting = 256;
// Likewise for chains of operators (a + b + ..., x = 1 OR ...), which build
// trees as deep as they are long: every consumer of the tree recurses on it.
inline constexpr std::size_t max_query_tree_height = 4096;

// Tree heights, counted only up to a budget so that measuring never recurses
// deeper than the budget: the result is the exact height when it is at most
// `budget`, and budget + 1 otherwise. A subquery's tree counts toward the
// height of the expression that holds it.
std::size_t height(const Expr& expr, std::size_t budget);
std::size_t height(const WhereClause& clause, std::size_t budget);

}  // namespace vorn
