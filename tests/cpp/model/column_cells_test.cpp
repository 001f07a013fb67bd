// A column's cell list: what each row's lookup gives, small values copied
// side by side and large ones read where they lie, kept for a bounded number
// of columns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/model/column_cells.hpp"
#include "model/row_with.hpp"

namespace vorn {
namespace {

// Whether `cell` lies inside `row`'s own entries.
bool inside(const Row& row, const Value* cell) {
    // Compares addresses, not values: true means the list points into the row's own storage rather
    // than at a copy.
    for (const auto& entry : row) {
        if (&entry.second == cell) {
            return true;
        }
    }
    return false;
}

TEST(ColumnCellsTest, GivesWhatEachRowHoldsCopyingOnlySmallValues) {
    Dict map;
    map.set("k", Value("v"));
    // One byte over copied_text, so this text must be read in place, while the text of exactly
    // copied_text bytes at index 1 is copied.
    const std::string long_text(CellList::copied_text + 1, 'x');
    // Indices 0 and 1 hold small values, 2 to 4 large ones (long text, list, mapping), 5 lacks the
    // column and 6 holds a null Value.
    const std::vector<Row> rows = {
        row_with("c", Value(std::int64_t{7})),
        row_with("c", Value(std::string(CellList::copied_text, 'y'))),
        row_with("c", Value(long_text)),
        row_with("c", Value(List{"a", "b"})),
        row_with("c", Value(std::move(map))),
        row_with("other", Value(1)),
        row_with("c", Value()),
    };
    ColumnCells cells;
    const auto list = cells.find(rows, "c");
    ASSERT_NE(list, nullptr);
    for (std::size_t number = 0; number < rows.size(); ++number) {
        const Value* expected = rows[number].find("c");
        // A row without the column gives a null entry at its index, so the list stays aligned with
        // rows.
        if (expected == nullptr) {
            EXPECT_EQ((*list)[number], nullptr) << number;
            continue;
        }
        ASSERT_NE((*list)[number], nullptr) << number;
        EXPECT_EQ(*(*list)[number], *expected) << number;
        // Rows 0, 1 and 6 must point at copies, rows 2 to 4 at the row's own value.
        const bool large = number >= 2 && number <= 4;
        EXPECT_EQ(inside(rows[number], (*list)[number]), large) << number;
    }
    // A second lookup of the same column returns the same list, so lists are cached per column
    // name.
    EXPECT_EQ(cells.find(rows, "c"), list);
    // A column found in no row gives no list at all rather than a list of nulls.
    EXPECT_EQ(cells.find(rows, "missing"), nullptr);
}

std::string numbered(std::size_t number) {
    std::string name = "c";
    name += std::to_string(number);
    return name;
}

TEST(ColumnCellsTest, KeepsABoundedNumberOfLists) {
    Row wide;
    // Gives the row kept_lists + 1 columns, one more than the cache holds.
    for (std::size_t column = 0; column <= ColumnCells::kept_lists; ++column) {
        wide.set(numbered(column), Value(std::int64_t{1}));
    }
    const std::vector<Row> rows = {wide};
    ColumnCells cells;
    for (std::size_t column = 0; column < ColumnCells::kept_lists; ++column) {
        const std::string name = numbered(column);
        // While under the bound each column's list is kept, so repeated lookups return the same
        // pointer.
        EXPECT_EQ(cells.find(rows, name), cells.find(rows, name));
    }
    const std::string last = numbered(ColumnCells::kept_lists);
    // The column past the bound still gets a correct list for the caller.
    const auto made = cells.find(rows, last);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(*(*made)[0], Value(std::int64_t{1}));
    // That list is not kept: a later lookup builds a new one, so the pointers differ.
    EXPECT_NE(cells.find(rows, last), made);
}

}  // namespace
}  // namespace vorn
