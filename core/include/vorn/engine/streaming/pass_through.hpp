// Result rows built straight from the caller's rows, for the PassThrough and
// WindowRows ways: the result is the rows that pass the WHERE, in input
// order (with DISTINCT, the first of each kind), each reduced to its items.
// A plain column item keeps the row's value under the column's name (a
// missing one is Null and comes after the present ones, as completion adds
// it); a window call's value comes from compute_window_items().
#pragma once

#include <string>
#include <vector>

#include "vorn/query/ast.hpp"

namespace vorn {

struct PassedItem {
    std::string name;     // the column read, or the window call's output name
    bool window = false;  // a window call
};

// The select items of a statement the plan reads by one of these ways, in
// order.
std::vector<PassedItem> passed_items(const SelectQuery& query);

}  // namespace vorn
