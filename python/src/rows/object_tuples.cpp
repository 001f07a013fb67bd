// Tuples of objects by identity, in an open-addressing table.

#include "rows/object_tuples.hpp"

#include <algorithm>

namespace vorn::py {

std::size_t ObjectTuples::hash(const std::vector<PyObject*>& objects) const {
    // Addresses differ mostly in their middle bits: each is mixed into
    // every bit, so that the table's low bits tell tuples apart.
    std::uint64_t hash = 0;
    for (PyObject* object : objects) {
        hash = (hash ^ reinterpret_cast<std::uintptr_t>(object)) * 0xFF51AFD7ED558CCDULL;
        hash ^= hash >> 33;
    }
    hash *= 0xC4CEB9FE1A85EC53ULL;
    return static_cast<std::size_t>(hash ^ (hash >> 33));
}

std::size_t ObjectTuples::slot_of(const std::vector<PyObject*>& objects, std::size_t hash) const {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = table_[slot];
        if (entry == 0) {
            return slot;
        }
        const PyRef* tuple = &held_[(entry - 1) * width_];
        bool same = true;
        for (std::size_t part = 0; part < width_ && same; ++part) {
            same = tuple[part].get() == objects[part];
        }
        if (same) {
            return slot;
        }
    }
}

std::optional<std::size_t> ObjectTuples::find(const std::vector<PyObject*>& objects) const {
    if (table_.empty()) {
        return std::nullopt;
    }
    const std::uint32_t entry = table_[slot_of(objects, hash(objects))];
    return entry != 0 ? std::optional<std::size_t>(numbers_[entry - 1]) : std::nullopt;
}

void ObjectTuples::insert(const std::vector<PyObject*>& objects, std::size_t number) {
    // Many kinds of rows gain little from this: past a bound, tuples not
    // recorded are judged by their values, as without the map.
    constexpr std::size_t most_tuples = 1U << 14U;
    const std::size_t count = held_.size() / width_;
    if (count >= most_tuples) {
        return;
    }
    if (2 * (count + 1) > table_.size()) {
        // At most half full: rebuilt twice as large.
        std::vector<std::uint32_t> old = std::move(table_);
        table_.assign(std::max<std::size_t>(64, 2 * old.size()), 0);
        std::vector<PyObject*> tuple(width_);
        for (const std::uint32_t entry : old) {
            if (entry != 0) {
                for (std::size_t part = 0; part < width_; ++part) {
                    tuple[part] = held_[(entry - 1) * width_ + part].get();
                }
                table_[slot_of(tuple, hash(tuple))] = entry;
            }
        }
    }
    const std::size_t slot = slot_of(objects, hash(objects));
    if (table_[slot] != 0) {
        return;
    }
    for (PyObject* object : objects) {
        held_.push_back(PyRef::borrow(object));
    }
    numbers_.push_back(number);
    table_[slot] = static_cast<std::uint32_t>(count + 1);
}

}  // namespace vorn::py
