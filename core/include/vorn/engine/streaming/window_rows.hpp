// Window values for the WindowRows way: computed over rows holding just the
// columns the window calls read (window_columns()), which get the same
// values as the whole rows would, so the result rows can take every other
// item straight from the caller's rows.
#pragma once

#include <vector>

#include "vorn/model/value.hpp"
#include "vorn/query/ast.hpp"

namespace vorn {

// Stores the value of each window call among the select items in every row,
// under the item's output name, as the window stage does.
void compute_window_items(const SelectQuery& query, std::vector<Row>& rows);

}  // namespace vorn
