// The query language front end: query text to tokens, tokens to a Statement.
// parse_query is the one way from text to a syntax tree; every failure is a
// VornError of kind QueryParse.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/query/ast.hpp"

namespace vorn {

enum class TokenKind { Keyword, Ident, String, Number, Date, Op };

// "keyword", "ident", "string", "number", "date", "op".
const char* token_kind_name(TokenKind kind) noexcept;

struct Token {
    TokenKind kind = TokenKind::Op;
    std::string value;  // strings and backtick names without delimiters; keywords upper-cased
    std::string raw;    // the text exactly as written; used in messages only
};

// Deeper nesting of parentheses, CASE, calls or subqueries fails instead of
// exhausting the stack.
inline constexpr std::size_t max_query_nesting = 256;
// Likewise for chains of operators (a + b + ..., x = 1 OR ...), which build
// trees as deep as they are long: every consumer of the tree recurses on it.
inline constexpr std::size_t max_query_tree_height = 4096;

// Splits query text into tokens. Never fails: characters that start no token
// are dropped.
std::vector<Token> tokenize(std::string_view text);

// True for the 58 words of the keyword table (`word` already upper-cased).
bool is_keyword(std::string_view word) noexcept;
// Keywords that can never stand for a column name: all but NULL and LEFT.
bool is_reserved_keyword(std::string_view word) noexcept;

// An unquoted date of the query: the String literal of `text` when it is in
// the zero-padded ISO form, else a QueryParse error suggesting that form.
SqlValue date_literal(std::string_view text);

// Tokenizes and parses one whole statement.
Statement parse_query(std::string_view text);

}  // namespace vorn
