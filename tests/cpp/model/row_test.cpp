// Rows against a plain list of (name, value) pairs under random edits: the
// hash index a wide row keeps must give the same columns, order and lookups
// as the scan of a narrow one, across growing past the width where the index
// starts and shrinking below it again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vorn/model/value.hpp"

namespace vorn {
namespace {

// What a row must hold: its columns in order, found by a scan.
struct Model {
    std::vector<std::pair<std::string, std::int64_t>> columns;

    std::pair<std::string, std::int64_t>* find(const std::string& name) {
        for (auto& column : columns) {
            if (column.first == name) {
                return &column;
            }
        }
        return nullptr;
    }
};

void expect_same(const Row& row, Model& model, const std::vector<std::string>& names, const std::string& step) {
    ASSERT_EQ(row.size(), model.columns.size()) << step;
    std::size_t position = 0;
    for (const Row::Entry& entry : row) {
        ASSERT_EQ(entry.first, model.columns[position].first) << step;
        ASSERT_EQ(entry.second, Value(model.columns[position].second)) << step;
        ++position;
    }
    for (const std::string& name : names) {
        const Value* found = row.find(name);
        const auto* expected = model.find(name);
        ASSERT_EQ(found != nullptr, expected != nullptr) << step << " name '" << name << "'";
        if (found != nullptr) {
            ASSERT_EQ(*found, Value(expected->second)) << step << " name '" << name << "'";
        }
    }
}

std::vector<std::string> name_pool() {
    // Enough names to grow a row well past the indexed width, with the empty
    // name, non-ASCII names and names that share long prefixes.
    std::vector<std::string> names = {"", "path", "Überschrift", "title", "title ", "a.b"};
    for (int index = 0; index < 250; ++index) {
        names.push_back("column " + std::to_string(index));
    }
    return names;
}

class RowAgainstModel : public testing::TestWithParam<unsigned> {};

TEST_P(RowAgainstModel, RandomEditsKeepColumnsOrderAndLookups) {
    const std::vector<std::string> names = name_pool();
    std::mt19937 random(GetParam());
    auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    Row row;
    Model model;
    std::int64_t next_value = 0;
    for (int step = 0; step < 3000; ++step) {
        const std::string& name = names[pick(names.size())];
        const std::size_t operation = pick(100);
        std::string described;
        // Growing edits outweigh shrinking ones, so the row spends most steps
        // wider than the indexed width, and now and then falls below it.
        if (operation < 50) {
            described = "set " + name;
            row.set(name, Value(next_value));
            if (auto* column = model.find(name)) {
                column->second = next_value;
            } else {
                model.columns.emplace_back(name, next_value);
            }
            ++next_value;
        } else if (operation < 75) {
            described = "append " + name;
            if (model.find(name) == nullptr) {
                row.append(name, Value(next_value));
                model.columns.emplace_back(name, next_value);
                ++next_value;
            }
        } else if (operation < 85) {
            described = "erase " + name;
            const bool present = model.find(name) != nullptr;
            EXPECT_EQ(row.erase(name), present) << described;
            std::erase_if(model.columns, [&](const auto& column) { return column.first == name; });
        } else if (operation < 89) {
            // A random selection of distinct names, present or not, in a
            // random order; sometimes every column in the row's own order.
            std::vector<std::string> kept;
            if (operation < 87) {
                for (const auto& column : model.columns) {
                    kept.push_back(column.first);
                }
            } else {
                kept = names;
                std::shuffle(kept.begin(), kept.end(), random);
                kept.resize(pick(names.size()));
            }
            described = "keep_only of " + std::to_string(kept.size());
            row.keep_only(kept);
            Model narrowed;
            for (const std::string& wanted : kept) {
                if (const auto* column = model.find(wanted)) {
                    narrowed.columns.push_back(*column);
                }
            }
            model = std::move(narrowed);
        } else if (operation < 97) {
            described = "copy";
            const Row copy = row;
            row = copy;
        } else if (operation < 98) {
            described = "clear";
            row.clear();
            model.columns.clear();
        } else {
            described = "equality";
            Row reversed;
            for (auto column = model.columns.rbegin(); column != model.columns.rend(); ++column) {
                reversed.append(column->first, Value(column->second));
            }
            EXPECT_TRUE(reversed == row) << described;
            reversed.set("not in the row", Value(0));
            EXPECT_FALSE(reversed == row) << described;
        }
        expect_same(row, model, names, "step " + std::to_string(step) + ": " + described);
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RowAgainstModel, testing::Values(1u, 2u, 3u, 42u, 2024u));

TEST(WideRow, ManyThousandColumnsAreSetFoundAndReplaced) {
    Row row;
    constexpr int count = 20000;
    for (int index = 0; index < count; ++index) {
        row.set("key " + std::to_string(index), Value(static_cast<std::int64_t>(index)));
    }
    for (int index = 0; index < count; index += 7) {
        row.set("key " + std::to_string(index), Value(static_cast<std::int64_t>(-index)));
    }
    ASSERT_EQ(row.size(), static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        const Value* found = row.find("key " + std::to_string(index));
        ASSERT_NE(found, nullptr) << index;
        EXPECT_EQ(*found, Value(static_cast<std::int64_t>(index % 7 == 0 ? -index : index))) << index;
    }
    EXPECT_EQ(row.find("key " + std::to_string(count)), nullptr);
}

}  // namespace
}  // namespace vorn
