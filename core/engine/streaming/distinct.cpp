// DISTINCT judged on rows as they are read, by the same key as the
// pipeline's DISTINCT stage.

#include "vorn/engine/streaming/distinct.hpp"

#include "vorn/engine/pipeline.hpp"
#include "vorn/engine/values.hpp"

namespace vorn {

InputDistinct::InputDistinct(const SelectQuery& query) : items_(&std::get<std::vector<SelectExpr>>(query.columns)) {
    for (const SelectExpr& item : *items_) {
        const auto* column = std::get_if<SelectExpr::Column>(&item.item);
        if (column == nullptr) {
            plain_columns_.clear();
            return;
        }
        plain_columns_.push_back(column->name);
    }
}

bool InputDistinct::first(const Row& row) {
    distinct_key(key_, row, *items_, evaluator_);
    return first_key();
}

bool InputDistinct::first_texts(const std::vector<std::string_view>& texts) {
    // The key distinct_key() gives a row holding these Strings.
    key_.clear();
    for (const std::string_view text : texts) {
        engine::append_distinct_text(key_, text);
    }
    return first_key();
}

bool InputDistinct::first_key() { return seen_.insert(key_).second; }

}  // namespace vorn
