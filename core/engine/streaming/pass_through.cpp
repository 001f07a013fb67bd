// The items of a statement whose result rows are built from the caller's.

#include "vorn/engine/streaming/pass_through.hpp"

namespace vorn {

std::vector<PassedItem> passed_items(const SelectQuery& query) {
    std::vector<PassedItem> items;
    for (const SelectExpr& item : std::get<std::vector<SelectExpr>>(query.columns)) {
        if (const auto* column = std::get_if<SelectExpr::Column>(&item.item)) {
            items.push_back(PassedItem{column->name, false});
        } else {
            items.push_back(PassedItem{item.output_name(), true});
        }
    }
    return items;
}

}  // namespace vorn
