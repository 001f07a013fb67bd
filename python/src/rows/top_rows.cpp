// Offering the caller's dicts to the first rows of an ORDER BY by their keys.

#include "rows/top_rows.hpp"

namespace vorn::py {

TopRows::TopRows(const SelectQuery& query, DictReader& reader)
    : reader_(reader), top_(query), key_slots_(reader.slots_of(top_.key_columns())), key_cells_(key_slots_.size()) {}

bool TopRows::offer(DictReader::Fetch& fetch) {
    offered_.push_back(PyRef::borrow(fetch.dict()));
    fetch.columns(key_slots_);
    for (std::size_t item = 0; item < key_slots_.size(); ++item) {
        const std::size_t number = key_slots_[item];
        const DictReader::Slot& slot = reader_.slot(number);
        // The other columns are converted only once the reading is done,
        // which must not depend on Python code run in between.
        if (slot.object && !converts_plainly(slot.object.get())) {
            return false;
        }
        key_cells_[item] = slot.object ? &reader_.converted(number) : &null_cell_;
    }
    return top_.offer(key_cells_);
}

std::vector<PyRef> TopRows::take_kept() {
    std::vector<PyRef> kept;
    for (const std::size_t number : top_.kept()) {
        kept.push_back(std::move(offered_[number]));
    }
    offered_.clear();
    return kept;
}

std::vector<PyRef> TopRows::take_offered() { return std::move(offered_); }

}  // namespace vorn::py
