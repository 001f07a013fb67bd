// Literal values of the query text, checked and converted: unquoted dates,
// numbers, TRUE and FALSE, and the LIMIT count. Each refusal is a VornError of
// kind QueryParse with the message quoted below.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vorn/query/ast.hpp"
#include "vorn/query/tokenizer.hpp"

namespace vorn {

// An unquoted date of the query: the String literal of `text` when it is in
// the zero-padded ISO form, else "Ambiguous date literal '...'" suggesting
// that form.
SqlValue date_literal(std::string_view text);

// The text of a Number token: a Float when it has a '.', else an Int within
// the signed 64-bit range. Only ASCII digits convert ("Invalid int: ...",
// "Invalid float: ..."); a float too large for a double reads as infinity,
// one too small as zero.
SqlValue number_literal(std::string_view text);

// The count after LIMIT, from a Number token's text: an int as for
// number_literal, else "Invalid LIMIT value: ...".
std::int64_t limit_count(std::string_view text);

// The value of an identifier token spelling TRUE or FALSE in any ASCII case;
// nullopt for any other token.
std::optional<bool> bool_literal(const Token& token) noexcept;

}  // namespace vorn
