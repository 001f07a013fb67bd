// DISTINCT over the caller's dicts, judged while they are read.

#include "rows/distinct_rows.hpp"

namespace vorn::py {

DistinctRows::DistinctRows(const SelectQuery& query, DictReader& reader, std::vector<std::size_t> slots)
    : reader_(reader), distinct_(query), slots_(std::move(slots)) {
    text_slots_ = reader_.slots_of(distinct_.plain_columns());
}

bool DistinctRows::str_objects() {
    objects_.clear();
    for (const std::size_t number : text_slots_) {
        const DictReader::Slot& slot = reader_.slot(number);
        if (!slot.str) {
            return false;
        }
        objects_.push_back(slot.object.get());
    }
    return !text_slots_.empty();
}

bool DistinctRows::plain_texts() {
    texts_.clear();
    for (const std::size_t number : text_slots_) {
        const std::string_view text = reader_.slot(number).text();
        if (!text_is_plain(text)) {
            return false;
        }
        texts_.push_back(text);
    }
    return true;
}

DistinctRows::Novelty DistinctRows::judge() {
    if (str_objects()) {
        if (seen_objects_ && seen_objects_->find(objects_)) {
            return Novelty::Repeat;  // the very texts of an earlier row
        }
        if (plain_texts()) {
            // Judged on the texts as they lie in the dict; only a first of
            // its kind is built.
            const bool first = distinct_.first_texts(texts_);
            if (!seen_objects_) {
                seen_objects_.emplace(text_slots_.size());
            }
            seen_objects_->insert(objects_, 0);
            return first ? Novelty::FirstRead : Novelty::Repeat;
        }
    }
    // Most rows repeat an earlier one: each is built in place over the last,
    // and copied out only when it is the first of its kind.
    reader_.refill(candidate_, candidate_layout_, slots_);
    reader_.fill(candidate_, candidate_layout_);
    return distinct_.first(candidate_) ? Novelty::FirstBuilt : Novelty::Repeat;
}

}  // namespace vorn::py
