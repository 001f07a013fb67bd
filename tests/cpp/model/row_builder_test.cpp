// Rows built from parsed documents: a borrowed document gives the same row
// as one handed over, and is left as it was.

#include <gtest/gtest.h>

#include "vorn/document/parser.hpp"
#include "vorn/model/row_builder.hpp"

namespace vorn {
namespace {

TEST(ToRow, BorrowedDocumentIsLeftIntactAndMatchesTheTakenOne) {
    const ParsedFile parsed = parse_text(
        "---\ntitle: A title long enough to live on the heap\ntags: [first-long-enough-tag, b]\n"
        "meta: {owner: someone-with-a-long-name}\n---\n## Notes\nA body that is long enough to allocate.\n",
        "doc.md", false);
    Schema schema;
    schema.frontmatter.emplace_back("meta", FieldDef{FieldType::Dict, false, std::nullopt});
    const Row first = to_row(parsed, schema);
    EXPECT_TRUE(to_row(parsed, schema) == first);
    ParsedFile copy = parsed;
    EXPECT_TRUE(to_row(std::move(copy), schema) == first);
    EXPECT_EQ(to_display_string(*first.find("meta")), "{owner: someone-with-a-long-name}");
    EXPECT_EQ(to_display_string(*first.find("tags")), "first-long-enough-tag, b");
}

}  // namespace
}  // namespace vorn
