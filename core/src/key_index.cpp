// The key table: XXH3 hashes (keys are short and hashed once per row) and
// linear probing in a table kept at most half full.

#include "vorn/key_index.hpp"

#include <xxhash.h>

namespace vorn {

std::pair<std::size_t, bool> KeyIndex::insert(std::string_view key) {
    if (slots_.empty()) {
        grow();
    }
    const std::uint64_t hash = XXH3_64bits(key.data(), key.size());
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
        const std::size_t entry = slots_[slot];
        if (entry == 0) {
            keys_.emplace_back(key);
            hashes_.push_back(hash);
            slots_[slot] = keys_.size();
            if (keys_.size() * 2 > slots_.size()) {
                grow();
            }
            return {keys_.size() - 1, true};
        }
        if (hashes_[entry - 1] == hash && keys_[entry - 1] == key) {
            return {entry - 1, false};
        }
    }
}

void KeyIndex::grow() {
    slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t number = 0; number < keys_.size(); ++number) {
        std::size_t slot = static_cast<std::size_t>(hashes_[number]) & mask;
        while (slots_[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = number + 1;
    }
}

}  // namespace vorn
