// Dense numbers for byte keys in order of first appearance: the table behind
// GROUP BY groups, window partitions and DISTINCT, which look up one key per
// row and mostly find it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

class KeyIndex {
public:
    // The number of `key` (0 for the first key ever inserted, and so on), and
    // whether the key is new.
    std::pair<std::size_t, bool> insert(std::string_view key);
    std::size_t size() const noexcept { return keys_.size(); }

private:
    void grow();

    // Open addressing with linear probing over a power-of-two table; a slot
    // holds a key's number plus one (0: empty) and its hash, kept for
    // regrowing and to skip most byte comparisons.
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t number = 0;
    };
    std::vector<std::string> keys_;
    std::vector<Slot> slots_;
};

}  // namespace vorn
