// Result formatting: the rows of a SELECT as an aligned plain-text table
// fitted to the terminal width.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/model/value.hpp"

namespace vorn {

// The table of `rows` under `columns` (a column missing from a row shows as
// Null), or "No results." when there are no rows or no columns. `format` is
// accepted for the one caller's sake; every format gives the table.
std::string format_results(const std::vector<Row>& rows, const std::vector<std::string>& columns,
                           std::string_view format);

// Line feeds become spaces, white space is trimmed at both ends, and a text
// longer than `max` characters keeps its first `max - 3` followed by "...".
std::string truncate_str(std::string_view text, std::size_t max);

// The width the table is fitted to: COLUMNS when it holds a positive number,
// else the window size of the first terminal among standard error, output and
// input, else 120.
std::size_t terminal_width();

// Parses the value of COLUMNS: decimal digits with an optional leading '+';
// empty, malformed and zero values give nothing.
std::optional<std::size_t> parse_terminal_columns(std::string_view text) noexcept;

}  // namespace vorn
