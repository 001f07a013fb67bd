// Building result rows from the caller's dicts: keys as projection and
// completion leave them, values the caller's own where they round-trip.

#include "rows/passed_rows.hpp"

#include <algorithm>

#include "vorn/engine/columns.hpp"
#include "vorn/engine/streaming/pass_through.hpp"
#include "vorn/engine/streaming/window_rows.hpp"

namespace vorn::py {

PassedRows::PassedRows(const SelectQuery& query, DictReader& reader)
    : query_(query), reader_(reader), rows_(check(PyList_New(0))) {
    for (const PassedItem& item : passed_items(query)) {
        if (item.window) {
            ++window_count_;
            item_slots_.push_back(no_slot);
            window_names_.push_back(item.name);
            item_keys_.push_back(make_str(item.name));
        } else {
            item_slots_.push_back(reader_.slots_of({item.name}).front());
            window_names_.emplace_back();
            item_keys_.push_back(reader_.slot(item_slots_.back()).key);
            slots_.push_back(item_slots_.back());
        }
    }
    if (window_count_ > 0) {
        window_slots_ = reader_.slots_of(window_columns(query));
        slots_.insert(slots_.end(), window_slots_.begin(), window_slots_.end());
    }
    std::sort(slots_.begin(), slots_.end());
    slots_.erase(std::unique(slots_.begin(), slots_.end()), slots_.end());
}

void PassedRows::add() {
    if (window_count_ == 0) {
        // The result's dicts are acyclic: once there are many, collections
        // while they are made are paused.
        if (++count_ == GcPause::worth_it_from_rows) {
            gc_pause_.emplace();
        }
        check_status(PyList_Append(rows_.get(), result_row(nullptr, nullptr).get()));
        return;
    }
    // The window values need every row: the row keeps what its windows read
    // (with room for their values) and the values of its plain items until
    // then. Values converted already stay for value_of().
    window_rows_.push_back(reader_.fetched_row(window_slots_, window_count_, false));
    for (const std::size_t slot : item_slots_) {
        held_values_.push_back(slot != no_slot && reader_.slot(slot).object ? value_of(slot) : PyRef());
    }
}

PyRef PassedRows::finish() {
    if (window_count_ > 0) {
        if (window_rows_.size() >= GcPause::worth_it_from_rows) {
            gc_pause_.emplace();
        }
        compute_window_items(query_, window_rows_);
        for (std::size_t row = 0; row < window_rows_.size(); ++row) {
            const PyRef dict = result_row(&window_rows_[row], &held_values_[row * item_slots_.size()]);
            check_status(PyList_Append(rows_.get(), dict.get()));
            window_rows_[row] = Row();  // freed while at hand, too
        }
        window_rows_.clear();
        held_values_.clear();
    }
    return std::move(rows_);
}

PyRef PassedRows::result_row(const Row* windows, PyRef* held) {
    // As projection and completion leave a row: the columns it has in item
    // order, then the missing ones as None. A window value is always there.
    const auto has = [&](std::size_t item) {
        const std::size_t slot = item_slots_[item];
        return slot == no_slot || static_cast<bool>(held != nullptr ? held[item] : reader_.slot(slot).object);
    };
    row_keys_.clear();
    for (const bool present : {true, false}) {
        for (std::size_t item = 0; item < item_slots_.size(); ++item) {
            if (has(item) == present) {
                row_keys_.push_back(item_keys_[item].get());
            }
        }
    }
    PyRef dict = converter_.keyed_row(row_keys_);
    for (std::size_t item = 0; item < item_slots_.size(); ++item) {
        const std::size_t slot = item_slots_[item];
        PyRef value;
        if (slot == no_slot) {
            const Value* window = windows->find(window_names_[item]);
            value = window != nullptr ? converter_.value(*window) : PyRef::borrow(Py_None);
        } else if (!has(item)) {
            continue;  // None already
        } else {
            // A held value is let go of here, while its object is at hand.
            value = held != nullptr ? std::move(held[item]) : value_of(slot);
        }
        check_status(PyDict_SetItem(dict.get(), item_keys_[item].get(), value.get()));
    }
    return dict;
}

PyRef PassedRows::value_of(std::size_t slot_number) {
    const DictReader::Slot& slot = reader_.slot(slot_number);
    PyObject* object = slot.object.get();
    if (object == nullptr) {
        return PyRef::borrow(Py_None);
    }
    // Immutable objects whose value round-trips: a text that stays a
    // String, a 64-bit int, a float, a bool, None.
    if (slot.str) {
        if (text_is_plain(slot.text())) {
            return slot.object;
        }
    } else if (object == Py_None || PyBool_Check(object) || PyFloat_CheckExact(object) || exact_int(object)) {
        return slot.object;
    }
    return converter_.value(slot.judged != nullptr ? *slot.judged : slot.take());
}

}  // namespace vorn::py
