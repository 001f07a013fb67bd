// The query tokenizer: query text to keywords, names, strings, numbers, dates
// and operators, in one left-to-right pass with no patterns compiled at run
// time. It never fails; the grammar (vorn/query/parser.hpp) reads its tokens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

enum class TokenKind { Keyword, Ident, String, Number, Date, Op };

// "keyword", "ident", "string", "number", "date", "op".
const char* token_kind_name(TokenKind kind) noexcept;

struct Token {
    TokenKind kind = TokenKind::Op;
    std::string value;  // strings and backtick names without delimiters; keywords upper-cased
    std::string raw;    // the text exactly as written; used in messages only
};

// Splits query text into tokens. Never fails: characters that start no token
// are dropped.
std::vector<Token> tokenize(std::string_view text);

// True for the 58 words of the keyword table (`word` already upper-cased).
bool is_keyword(std::string_view word) noexcept;
// Keywords that can never stand for a column name: all but NULL and LEFT.
bool is_reserved_keyword(std::string_view word) noexcept;

// An identifier token spelling `word` (given in upper case) in any ASCII case:
// how TRUE, FALSE and DISTINCT are read, words outside the keyword table.
bool is_ident_word(const Token& token, std::string_view word) noexcept;

// The end of the date written at `pos` in `text`, or npos. A date token is
// four digits, '-', one or two digits, '-', one or two digits, then an
// optional time of day ('T' or one space, hour, ':', minutes, then optional
// seconds, fraction and zone). `zero_padded` asks for the ISO form instead:
// two-digit month, day and hour. Digits are decimal digits of any script.
std::size_t match_date(std::string_view text, std::size_t pos, bool zero_padded) noexcept;

}  // namespace vorn
