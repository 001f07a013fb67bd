// Rows: lookup by name over a flat vector of columns, and the hash index a
// row keeps once it is wider than typical, so that no row, however wide,
// makes setting or finding a column cost the row's width.

#include "vorn/model/value.hpp"

#include <bit>
#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vorn {

namespace {

constexpr std::size_t not_found = static_cast<std::size_t>(-1);
constexpr std::uint64_t position_bits = 0xffffffffu;

std::uint64_t hash_of(std::string_view name) noexcept { return XXH3_64bits(name.data(), name.size()); }

// The slot content for the entry at `position` whose name hashes to `hash`.
std::uint64_t slot_of(std::uint64_t hash, std::size_t position) noexcept {
    return (hash & ~position_bits) | (static_cast<std::uint64_t>(position) + 1);
}

void place(std::vector<std::uint64_t>& index, std::uint64_t hash, std::size_t position) noexcept {
    const std::size_t mask = index.size() - 1;
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    while (index[slot] != 0) {
        slot = (slot + 1) & mask;
    }
    index[slot] = slot_of(hash, position);
}

}  // namespace

std::size_t Row::position_of(std::string_view column) const noexcept {
    if (index_.empty()) {
        for (std::size_t position = 0; position < entries_.size(); ++position) {
            if (entries_[position].first == column) {
                return position;
            }
        }
        return not_found;
    }
    return indexed_position_of(column);
}

std::size_t Row::indexed_position_of(std::string_view column) const noexcept {
    const std::uint64_t hash = hash_of(column);
    const std::size_t mask = index_.size() - 1;
    for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
        const std::uint64_t content = index_[slot];
        if (content == 0) {
            return not_found;
        }
        const std::size_t position = static_cast<std::size_t>(content & position_bits) - 1;
        if ((content & ~position_bits) == (hash & ~position_bits) && entries_[position].first == column) {
            return position;
        }
    }
}

void Row::rebuild_index() {
    index_.clear();
    if (entries_.size() < indexed_from) {
        return;
    }
    // At most half full, so that a probe for an absent name ends soon.
    index_.assign(std::bit_ceil(entries_.size() * 2), 0);
    for (std::size_t position = 0; position < entries_.size(); ++position) {
        place(index_, hash_of(entries_[position].first), position);
    }
}

void Row::index_last() {
    if (index_.empty() || entries_.size() * 2 > index_.size()) {
        rebuild_index();
        return;
    }
    place(index_, hash_of(entries_.back().first), entries_.size() - 1);
}

// Lookups of a narrow row stay the plain scan they were before any row had
// an index (inlined into each caller here): rows are read far more than
// written, and are mostly narrow.
inline const Value* Row::find_in(std::string_view column) const noexcept {
    if (index_.empty()) {
        // Names of equal length mostly differ in their first byte, which is
        // compared before calling out to compare the rest.
        for (const Entry& entry : entries_) {
            const std::string& name = entry.first;
            if (name.size() == column.size() && (column.empty() || name[0] == column[0]) &&
                std::memcmp(name.data(), column.data(), column.size()) == 0) {
                return &entry.second;
            }
        }
        return nullptr;
    }
    const std::size_t position = indexed_position_of(column);
    return position == not_found ? nullptr : &entries_[position].second;
}

const Value* Row::find(std::string_view column) const noexcept { return find_in(column); }

Value* Row::find(std::string_view column) noexcept { return const_cast<Value*>(find_in(column)); }

void Row::set(std::string_view column, Value value) {
    if (Value* existing = const_cast<Value*>(find_in(column))) {
        *existing = std::move(value);
        return;
    }
    entries_.emplace_back(std::string(column), std::move(value));
    if (entries_.size() >= indexed_from) {
        index_last();
    }
}

bool Row::erase(std::string_view column) {
    const std::size_t position = position_of(column);
    if (position == not_found) {
        return false;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    // Every later entry moved down one place; erasing already costs the
    // row's width, and so does renumbering.
    if (!index_.empty()) {
        rebuild_index();
    }
    return true;
}

void Row::keep_only(const std::vector<std::string>& columns) {
    // Columns already in place, the common case of every column kept in the
    // row's own order, need neither the index nor a move.
    std::size_t in_place = 0;
    while (in_place < columns.size() && in_place < entries_.size() &&
           entries_[in_place].first == columns[in_place]) {
        ++in_place;
    }
    if (in_place == columns.size() && in_place == entries_.size()) {
        return;
    }
    if (!index_.empty()) {
        // Positions first, while the index still matches the entries.
        std::vector<std::size_t> positions;
        positions.reserve(columns.size());
        for (const std::string& column : columns) {
            const std::size_t position = position_of(column);
            if (position != not_found) {
                positions.push_back(position);
            }
        }
        std::vector<Entry> kept;
        kept.reserve(positions.size());
        std::vector<bool> taken(entries_.size(), false);
        for (const std::size_t position : positions) {
            // A name listed twice keeps its one column once, as below.
            if (!taken[position]) {
                taken[position] = true;
                kept.push_back(std::move(entries_[position]));
            }
        }
        entries_ = std::move(kept);
        rebuild_index();
        return;
    }
    // Entries before `kept` are placed; a name matches at most one entry, and
    // never one already placed under another name.
    std::size_t kept = 0;
    for (const std::string& column : columns) {
        for (std::size_t index = kept; index < entries_.size(); ++index) {
            if (entries_[index].first == column) {
                if (index != kept) {
                    std::swap(entries_[kept], entries_[index]);
                }
                ++kept;
                break;
            }
        }
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
}

bool operator==(const Row& left, const Row& right) {
    // Column names are unique within a row.
    if (left.size() != right.size()) {
        return false;
    }
    for (const Row::Entry& entry : left) {
        const Value* other = right.find(entry.first);
        if (other == nullptr || !(*other == entry.second)) {
            return false;
        }
    }
    return true;
}

}  // namespace vorn
