// The key table numbers keys densely in order of first appearance, across
// many regrowths, for any bytes (empty keys and NULs included).

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "vorn/base/key_index.hpp"

namespace vorn {
namespace {

TEST(KeyIndex, NumbersKeysInOrderOfFirstAppearance) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> length(0, 6);
    std::uniform_int_distribution<int> byte(0, 3);  // few bytes: many repeats
    KeyIndex index;
    std::unordered_map<std::string, std::size_t> reference;
    for (int round = 0; round < 20000; ++round) {
        std::string key(static_cast<std::size_t>(length(random)), '\0');
        for (char& character : key) {
            character = static_cast<char>(byte(random));
        }
        const auto [number, added] = index.insert(key);
        const auto [entry, fresh] = reference.emplace(key, reference.size());
        EXPECT_EQ(added, fresh) << round;
        EXPECT_EQ(number, entry->second) << round;
    }
    EXPECT_EQ(index.size(), reference.size());
    EXPECT_GT(reference.size(), 1000u);  // the table has regrown many times
}

}  // namespace
}  // namespace vorn
