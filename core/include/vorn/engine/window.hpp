// Window functions: each window call among the select items gets its value
// in every row, computed over the row's partition in its window order.
#pragma once

#include <vector>

#include "vorn/engine/eval.hpp"

namespace vorn::engine {

// Stores, for each select item that is a window call, its value in every row
// under the item's output name, item by item in select-list order.
void compute_windows(const std::vector<SelectExpr>& items, std::vector<Row>& rows, Evaluator& evaluator);

}  // namespace vorn::engine
