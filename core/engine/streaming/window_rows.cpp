// Window values over rows reduced to the columns the windows read.

#include "vorn/engine/streaming/window_rows.hpp"

#include "vorn/engine/window.hpp"

namespace vorn {

void compute_window_items(const SelectQuery& query, std::vector<Row>& rows) {
    Evaluator evaluator;
    engine::compute_windows(std::get<std::vector<SelectExpr>>(query.columns), rows, evaluator);
}

}  // namespace vorn
