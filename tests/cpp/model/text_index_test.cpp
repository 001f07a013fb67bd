// A column's text index: made on the second request, listing each row once
// under its text or each item of its list, in row order, and refused for a
// column holding a value of any other kind.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/model/text_index.hpp"
#include "model/row_with.hpp"

namespace vorn {
namespace {

std::vector<std::uint32_t> positions(const TextIndex& index, const std::string& text) {
    const auto found = index.rows_by_text.find(text);
    return found == index.rows_by_text.end() ? std::vector<std::uint32_t>{} : found->second;
}

TEST(TextIndexTest, MadeOnTheSecondRequestOverTextsAndListItems) {
    const std::vector<Row> rows = {
        row_with("tag", Value(std::string("a"))),
        row_with("tag", Value(std::vector<std::string>{"b", "a", "a"})),
        row_with("other", Value(std::string("a"))),
        row_with("tag", Value()),
        row_with("tag", Value(std::string("b"))),
    };
    TextIndexes indexes;
    EXPECT_EQ(indexes.find(rows, "tag"), nullptr);
    const TextIndex* index = indexes.find(rows, "tag");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(positions(*index, "a"), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(positions(*index, "b"), (std::vector<std::uint32_t>{1, 4}));
    EXPECT_FALSE(index->texts_only);
    EXPECT_EQ(indexes.find(rows, "tag"), index);
}

TEST(TextIndexTest, RefusedForColumnsHoldingOtherKinds) {
    const std::vector<Row> rows = {row_with("n", Value(std::string("1"))), row_with("n", Value(std::int64_t{1}))};
    TextIndexes indexes;
    indexes.find(rows, "n");
    EXPECT_EQ(indexes.find(rows, "n"), nullptr);
    const std::vector<Row> texts = {row_with("n", Value(std::string("1")))};
    TextIndexes text_indexes;
    text_indexes.find(texts, "n");
    ASSERT_NE(text_indexes.find(texts, "n"), nullptr);
    EXPECT_TRUE(text_indexes.find(texts, "n")->texts_only);
}

}  // namespace
}  // namespace vorn
