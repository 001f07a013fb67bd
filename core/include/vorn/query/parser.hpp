// The query grammar: parse_query is the one way from query text to a syntax
// tree (the tokens come from vorn/query/tokenizer.hpp); every failure is a
// VornError of kind QueryParse.
#pragma once

#include <string_view>

#include "vorn/query/ast.hpp"

namespace vorn {

// Tokenizes and parses one whole statement. Nesting deeper than
// max_query_nesting and operator chains taller than max_query_tree_height
// (vorn/query/tree_height.hpp) fail instead of exhausting the stack.
Statement parse_query(std::string_view text);

}  // namespace vorn
