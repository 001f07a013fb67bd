// Building a column's cell list on its first request.

#include "vorn/model/column_cells.hpp"

namespace vorn {

namespace {

// Builds, per column, a list with one cell pointer per row, and caches those lists by column name
// under a mutex. Lists, dicts and strings longer than CellList::copied_text are pointed to in the
// row; every other value is copied into the list, and the pointer goes to that copy.
bool copied(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::List:
        case Value::Kind::Dict: return false;
        case Value::Kind::String: return value.as_string().size() <= CellList::copied_text;
        default: return true;
    }
}

}  // namespace

CellList::CellList(const std::vector<Row>& rows, std::string_view column) {
    // Reserved in full first: the cells point into the copies.
    copies_.reserve(rows.size());
    cells_.reserve(rows.size());
    for (const Row& row : rows) {
        const Value* cell = row.find(column);
        if (cell != nullptr && copied(*cell)) {
            copies_.push_back(*cell);
            cell = &copies_.back();
        }
        // any_ turns true at the first row that has the column, and stays true.
        any_ = any_ || cell != nullptr;
        cells_.push_back(cell);
    }
}

std::shared_ptr<const CellList> ColumnCells::find(const std::vector<Row>& rows, std::string_view column) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (auto found = columns_.find(column); found != columns_.end()) {
        return found->second;
    }
    auto cells = std::make_shared<const CellList>(rows, column);
    // A column no row has is stored and returned as null, so callers test the pointer rather than
    // any().
    std::shared_ptr<const CellList> kept = cells->any() ? cells : nullptr;
    // Once kept_lists columns are stored, any other column is rebuilt on every request and never
    // stored.
    if (columns_.size() < kept_lists) {
        columns_.emplace(std::string(column), kept);
    }
    return kept;
}

}  // namespace vorn
