// A row of one column: the rows of tests of what is kept beside a vector of
// rows (text indexes, column cells).
#pragma once

#include <utility>

#include "vorn/model/value.hpp"

namespace vorn {

inline Row row_with(const char* column, Value value) {
    Row row;
    row.set(column, std::move(value));
    return row;
}

}  // namespace vorn
