// DISTINCT while reading, for the Distinct way and a pass-through that drops
// repeats: no stage before DISTINCT changes the rows (the plan checks it),
// so a row's key can be judged as soon as it has passed the WHERE. A row
// called a repeat is one the pipeline's DISTINCT would drop: given only the
// first of each kind, the pipeline finds nothing more to drop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/base/key_index.hpp"
#include "vorn/engine/eval.hpp"

namespace vorn {

class InputDistinct {
public:
    // `query` must outlive the value.
    explicit InputDistinct(const SelectQuery& query);

    // Whether `row` is the first of its DISTINCT key so far.
    bool first(const Row& row);
    // When every select item is a plain column, their names in item order
    // (otherwise empty): a caller holding a row's values there as texts may
    // use first_texts() instead of building the row.
    const std::vector<std::string>& plain_columns() const noexcept { return plain_columns_; }
    // The same judgment for a row whose plain columns hold the Strings
    // `texts`, in item order.
    bool first_texts(const std::vector<std::string_view>& texts);

private:
    bool first_key();

    const std::vector<SelectExpr>* items_;
    std::vector<std::string> plain_columns_;
    Evaluator evaluator_;
    KeyIndex seen_;
    std::string key_;
};

}  // namespace vorn
