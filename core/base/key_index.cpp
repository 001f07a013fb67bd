// The key table: XXH3 hashes (inlined: keys are short and hashed once per
// row) and linear probing in a table kept at most half full, each slot
// holding its key's hash beside its number, so that a probe reads one place.

#include "vorn/base/key_index.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vorn {

std::pair<std::size_t, bool> KeyIndex::insert(std::string_view key) {
    if (slots_.empty()) {
        grow();
    }
    const std::uint64_t hash = XXH3_64bits(key.data(), key.size());
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
        Slot& entry = slots_[slot];
        if (entry.number == 0) {
            keys_.emplace_back(key);
            entry = Slot{hash, keys_.size()};
            if (keys_.size() * 2 > slots_.size()) {
                grow();
            }
            return {keys_.size() - 1, true};
        }
        if (entry.hash == hash && keys_[entry.number - 1] == key) {
            return {entry.number - 1, false};
        }
    }
}

void KeyIndex::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& entry : old) {
        if (entry.number == 0) {
            continue;
        }
        std::size_t slot = static_cast<std::size_t>(entry.hash) & mask;
        while (slots_[slot].number != 0) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = entry;
    }
}

}  // namespace vorn
