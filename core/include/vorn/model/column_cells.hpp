// Where each row of a vector of rows that never changes (a table's row cache)
// keeps its value of a column, one list per column, made on demand and kept
// beside the rows. A row's entries are scattered over memory and found by
// comparing names one entry after another; a query over many rows reads the
// few columns it needs from these lists instead.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/model/value.hpp"

namespace vorn {

// The value of one column in every row, in row order: what
// `row.find(column)` gives, null where the row has no such column. Values
// that fit in a few cache lines (every kind but lists, mappings and long
// texts) are copies kept side by side, so that a loop over the rows reads
// them in the order they lie; the others are those of the rows.
class CellList {
public:
    // Longer texts are not copied: a column of long texts would double
    // the memory the rows take, for little gain.
    static constexpr std::size_t copied_text = 64;

    explicit CellList(const std::vector<Row>& rows, std::string_view column);

    const Value* operator[](std::size_t number) const noexcept { return cells_[number]; }
    // Whether any row has the column.
    bool any() const noexcept { return any_; }

private:
    std::vector<Value> copies_;
    std::vector<const Value*> cells_;
    bool any_ = false;
};

// The cell lists of one vector of rows. Safe to use from several threads. A
// copy starts empty: the lists point into the rows they were made from.
class ColumnCells {
public:
    // How many lists are kept at most: every further column asked for gets
    // a list made for the caller alone, so that queries naming ever new
    // columns cannot make the lists outgrow the rows.
    static constexpr std::size_t kept_lists = 16;

    ColumnCells() = default;
    ColumnCells(const ColumnCells&) noexcept {}
    ColumnCells& operator=(const ColumnCells&) = delete;

    // The list of `column` (an exact name) over `rows`, always the same
    // rows; null when no row has the column.
    std::shared_ptr<const CellList> find(const std::vector<Row>& rows, std::string_view column);

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const CellList>, std::less<>> columns_;
};

}  // namespace vorn
