// The columns a SELECT reads from its input rows: every name that column
// resolution, aggregate arguments, sort keys, partitions and stored values
// are looked up under. Rows reduced to these give the same result.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vorn/query/ast.hpp"

namespace vorn {

// Every column name the SELECT (with its derived table) can read from its
// input rows, each with its prefixes before a dot, or nothing when it may read
// any column (a `*` list) or names one with more dots than is worth listing.
// Rows reduced to these columns give the same result, which lets callers
// convert only what a query needs.
std::optional<std::vector<std::string>> input_columns(const SelectQuery& query);
// The names of input_columns() that the stages after WHERE read, for a
// statement that names its columns: rows that passed its WHERE need only
// these.
std::vector<std::string> columns_after_filter(const SelectQuery& query);
// Every column name `clause` can read, each with its prefixes before a dot: a
// row reduced to these columns satisfies it exactly when the full row does.
std::vector<std::string> condition_columns(const WhereClause& clause);
// The columns the window calls among the select items read: rows holding
// just these get the same window values.
std::vector<std::string> window_columns(const SelectQuery& query);

}  // namespace vorn
