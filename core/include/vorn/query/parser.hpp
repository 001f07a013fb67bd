// The query grammar: parse_query is the one way from query text to a syntax
// tree (the tokens come from vorn/query/tokenizer.hpp); every failure is a
// VornError of kind QueryParse.
#pragma once

#include <cstddef>
#include <string_view>

#include "vorn/query/ast.hpp"

namespace vorn {

// Deeper nesting of parentheses, CASE, calls or subqueries fails instead of
// exhausting the stack.
inline constexpr std::size_t max_query_nesting = 256;
// Likewise for chains of operators (a + b + ..., x = 1 OR ...), which build
// trees as deep as they are long: every consumer of the tree recurses on it.
inline constexpr std::size_t max_query_tree_height = 4096;

// Tokenizes and parses one whole statement.
Statement parse_query(std::string_view text);

}  // namespace vorn
