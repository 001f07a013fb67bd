// Grouping the caller's dicts while they are read: a dict's group from its
// key texts as they lie in the dict, its aggregate values folded in.

#include "rows/grouped_rows.hpp"

namespace vorn::py {

namespace {

// Whether every slot of `slots` holds an exact str in the dict at hand,
// their objects gathered into `objects` (left empty otherwise).
bool str_objects(const DictReader& reader, const std::vector<std::size_t>& slots, std::vector<PyObject*>& objects) {
    objects.clear();
    for (const std::size_t number : slots) {
        const DictReader::Slot& slot = reader.slot(number);
        if (!slot.str) {
            objects.clear();
            return false;
        }
        objects.push_back(slot.object.get());
    }
    return true;
}

}  // namespace

GroupedRows::GroupedRows(const SelectQuery& query, DictReader& reader)
    : query_(query),
      reader_(reader),
      grouping_(query),
      key_slots_(reader.slots_of(grouping_.key_columns())),
      first_slots_(reader.slots_of(grouping_.first_columns())),
      aggregate_slots_(reader.slots_of(grouping_.aggregate_columns())),
      cells_(aggregate_slots_.size()) {}

void GroupedRows::add() {
    // GROUP BY columns holding str objects met before name their group.
    if (str_objects(reader_, key_slots_, key_objects_) && groups_by_objects_) {
        if (const std::optional<std::size_t> group = groups_by_objects_->find(key_objects_)) {
            fold(*group);
            return;
        }
    }
    // The key from the texts as they lie in the dict where they are plain,
    // as the grouping stage keys a row by its values' display texts.
    key_.clear();
    for (const std::size_t number : key_slots_) {
        const DictReader::Slot& slot = reader_.slot(number);
        if (slot.str && text_is_plain(slot.text())) {
            grouping_.append_key(key_, slot.text());
        } else if (!slot.object) {
            grouping_.append_key(key_, {});
        } else {
            grouping_.append_key(key_, to_display_string(reader_.converted(number)));
        }
    }
    const std::size_t group = grouping_.group(key_, [this] {
        Row first;
        first.reserve(first_slots_.size());
        for (const std::size_t number : first_slots_) {
            if (reader_.slot(number).object) {
                first.append(reader_.columns()[number], reader_.converted(number));
            }
        }
        return first;
    });
    if (!key_objects_.empty()) {
        if (!groups_by_objects_) {
            groups_by_objects_.emplace(key_objects_.size());
        }
        groups_by_objects_->insert(key_objects_, group);
    }
    fold(group);
}

void GroupedRows::fold(std::size_t group) {
    for (std::size_t index = 0; index < aggregate_slots_.size(); ++index) {
        const std::size_t number = aggregate_slots_[index];
        cells_[index] = reader_.slot(number).object ? &reader_.converted(number) : nullptr;
    }
    grouping_.fold(group, cells_);
}

ResultSet GroupedRows::finish() { return execute_grouped(query_, grouping_.take_groups()); }

}  // namespace vorn::py
