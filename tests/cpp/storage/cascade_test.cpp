// Removing a list item from a document, judged by the YAML trees before and
// after: the frontmatter reads exactly as before less the removed items, and
// every other byte of the file stays.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "document/tricky_text.hpp"
#include "vorn/document/parser.hpp"
#include "vorn/document/yaml.hpp"
#include "vorn/document/yaml_emit.hpp"
#include "vorn/storage/cascade.hpp"

namespace vorn {
namespace {

// ---- Removing a list item ----

// The frontmatter as the document reader reads it.
yaml::Node frontmatter_of(const std::string& text) {
    const ParsedFile parsed = parse_text(text, "doc.md", false);
    EXPECT_TRUE(parsed.parse_errors.empty()) << text;
    return parsed.raw_frontmatter;
}

// `frontmatter` without the items of `field` that the row reads as `value`.
yaml::Node without_items(yaml::Node frontmatter, const std::string& field, const std::string& value) {
    for (yaml::MappingEntry& entry : frontmatter.entries) {
        if (entry.key.untagged().is_string() && entry.key.untagged().text == field) {
            std::erase_if(entry.value.items, [&](const yaml::Node& item) {
                return item.untagged().is_string() && item.untagged().text == value;
            });
        }
    }
    return frontmatter;
}

// The removal's promise: the frontmatter reads as before less the items,
// and the text after it stays byte for byte.
void expect_only_the_items_removed(const std::string& before, const std::string& after, const std::string& field,
                                   const std::string& value) {
    const yaml::Node expected = without_items(frontmatter_of(before), field, value);
    const yaml::Node read = frontmatter_of(after);
    EXPECT_TRUE(yaml::identical(read, expected))
        << after << "\nread " << yaml::diagnostic_text(read) << "\nexpected " << yaml::diagnostic_text(expected);
    const std::size_t body = before.find("\n---", 3);
    ASSERT_NE(body, std::string::npos);
    EXPECT_TRUE(after.ends_with(before.substr(body))) << after;
}

struct RemovalCase {
    std::string frontmatter;
    std::string value;
    std::string expected;  // the frontmatter after
};

TEST(RemoveListItem, CutsTheItemWhereTheReaderFoundIt) {
    const std::vector<RemovalCase> cases = {
        {"authors:\n  - ana\n  - bob\nnext: 1\n", "bob", "authors:\n  - ana\nnext: 1\n"},
        {"authors:\n  - \"bob\"\n  - ana\n", "bob", "authors:\n  - ana\n"},
        {"authors:\n  - 'it''s'\n  - ana\n", "it's", "authors:\n  - ana\n"},
        {"authors:\n  - \"b\\u00f6b\"\n  - ana\n", "b\xC3\xB6" "b", "authors:\n  - ana\n"},
        {"authors:\n- ana\n- bob\n", "ana", "authors:\n- bob\n"},
        {"authors:\n  - ana # first\n  # about bob\n  - bob\n", "ana", "authors:\n  # about bob\n  - bob\n"},
        {"authors:\n  - !name bob\n  - ana\n", "bob", "authors:\n  - ana\n"},
        {"authors:\n  -\n    bob\n  - ana\n", "bob", "authors:\n  - ana\n"},
        {"authors:\n  - |\n    bob\n  - ana\n", "bob\n", "authors:\n  - ana\n"},
        {"authors:\n  - José\n  - 日本\n", "José", "authors:\n  - 日本\n"},
        // Every copy goes, or the reference would stay.
        {"authors:\n  - bob\n  - ana\n  - 'bob'\n", "bob", "authors:\n  - ana\n"},
        // The last item leaves an empty list, not a null.
        {"authors:\n  - bob\nnext: 1\n", "bob", "authors: []\nnext: 1\n"},
        {"authors:   # people\n  - bob\n  - bob\n", "bob", "authors: []   # people\n"},
        // Only the top-level entry: a nested key or a line inside a text
        // that starts like the field is not it.
        {"meta:\n  authors:\n    - bob\nauthors:\n  - bob\n  - ana\n", "bob", "meta:\n  authors:\n    - bob\nauthors:\n  - ana\n"},
        {"notes: |\n  authors: [bob]\nauthors: [bob, ana]\n", "bob", "notes: |\n  authors: [bob]\nauthors: [ana]\n"},
        // Lists on the key's line keep the other items' text.
        {"authors: [ana, bob]\n", "bob", "authors: [ana]\n"},
        {"authors: [ana, bob]\n", "ana", "authors: [bob]\n"},
        {"authors: [ana, 'bob', \"cy\"]\n", "bob", "authors: [ana, \"cy\"]\n"},
        {"authors: [ bob ]\n", "bob", "authors: [ ]\n"},
        {"authors: [bob,]\n", "bob", "authors: []\n"},
        {"authors: [bob, ana, bob]\n", "bob", "authors: [ana]\n"},
        {"authors: [ana,\n  bob,  # second\n  cy]\n", "bob", "authors: [ana,\n  cy]\n"},
        {"authors: ['a, b', bob, \"c]\"]\n", "bob", "authors: ['a, b', \"c]\"]\n"},
        {"authors: [José, 日本, bob]\n", "日本", "authors: [José, bob]\n"},
    };
    for (const RemovalCase& test : cases) {
        const std::string document = "---\n" + test.frontmatter + "---\n# Title\n\n## Notes\nauthors: [bob]\n";
        SCOPED_TRACE(document);
        const std::optional<std::string> after = remove_list_item(document, "authors", test.value);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(*after, "---\n" + test.expected + "---\n# Title\n\n## Notes\nauthors: [bob]\n");
        expect_only_the_items_removed(document, *after, "authors", test.value);
    }
}

TEST(RemoveListItem, GivesNothingWhenNothingIsRemoved) {
    const std::vector<std::string> documents = {
        "---\nother: [bob]\n---\n",
        "---\nauthors: [ana]\n---\n",
        "---\nauthors: bob\n---\n",                // a single value, not a list
        "---\nauthors: !people [bob]\n---\n",      // a tagged list is no list to the row
        "---\nauthors: [5]\n---\n",                // nor is a number an item of it
        "---\nauthors: {bob: 1}\n---\n",
        "---\nmeta:\n  authors: [bob]\n---\n",     // nested only
        "---\nnotes: |\n  authors:\n  - bob\n---\n",
        "---\nauthors: [bob\n---\n",               // unreadable frontmatter
        "---\n- authors\n---\n",
        "authors: [bob]\n",                        // no frontmatter
        "---\nauthors: [bob]\n",                   // unclosed
        "",
    };
    for (const std::string& document : documents) {
        EXPECT_EQ(remove_list_item(document, "authors", "bob"), std::nullopt) << document;
    }
}

TEST(RemoveListItem, KeepsTheDocumentsLineBreaks) {
    const std::vector<RemovalCase> cases = {
        {"---\r\nauthors:\r\n  - ana\r\n  - bob\r\n---\r\n# T\r\n", "bob", "---\r\nauthors:\r\n  - ana\r\n---\r\n# T\r\n"},
        {"---\r\nauthors:\r\n  - bob\r\n---\r\n", "bob", "---\r\nauthors: []\r\n---\r\n"},
        {"---\r\nauthors: [bob, ana]\r\n---\r\n# T", "bob", "---\r\nauthors: [ana]\r\n---\r\n# T"},
        {"---\nauthors: [a, b]\n---\n# T", "b", "---\nauthors: [a]\n---\n# T"},
    };
    for (const RemovalCase& test : cases) {
        EXPECT_EQ(remove_list_item(test.frontmatter, "authors", test.value), test.expected) << test.frontmatter;
    }
}

// An item whose anchor another entry uses cannot simply be cut: the
// frontmatter is written anew, still reading exactly as before less the item.
TEST(RemoveListItem, RewritesTheFrontmatterWhenACutWouldChangeOtherValues) {
    for (const std::string line_break : {"\n", "\r\n"}) {
        std::string document = "---\nauthors:\n  - &b bob\n  - ana\nlead: *b\n---\n# Title\n";
        if (line_break == "\r\n") {
            document = "---\r\nauthors:\r\n  - &b bob\r\n  - ana\r\nlead: *b\r\n---\r\n# Title\r\n";
        }
        SCOPED_TRACE(document);
        const std::optional<std::string> after = remove_list_item(document, "authors", "bob");
        ASSERT_TRUE(after.has_value());
        expect_only_the_items_removed(document, *after, "authors", "bob");
        for (std::size_t at = after->find('\n'); at != std::string::npos; at = after->find('\n', at + 1)) {
            EXPECT_EQ(line_break == "\r\n", at > 0 && (*after)[at - 1] == '\r') << *after;
        }
    }
}

TEST(RemoveListItem, RemovesAnyTextFromAnyList) {
    using testing_text::random_text;
    using testing_text::tricky_words;
    unsigned seed = 0;
    std::mt19937 random = testing_text::seeded_random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> items;
        for (std::size_t count = 1 + random() % 5; count > 0; --count) {
            items.push_back(random() % 2 == 0 ? tricky_words[random() % tricky_words.size()]
                                              : random_text(random, 10));
        }
        const bool flow = random() % 2 == 0;
        std::string list = flow ? "authors: [" : "authors:\n";
        for (std::size_t index = 0; index < items.size(); ++index) {
            if (flow) {
                list += (index > 0 ? ", " : "") + yaml::quote_scalar(items[index]);
            } else {
                list += "  - " + yaml::plain_or_quoted(items[index]) + "\n";
            }
        }
        list += flow ? "]\n" : "";
        const std::string document = "---\ntitle: t\n" + list + "tags: [x]\n---\n# Title\n";
        const std::string value = items[random() % items.size()];
        SCOPED_TRACE(document + "\nremoving " + yaml::quote_scalar(value));
        const std::optional<std::string> after = remove_list_item(document, "authors", value);
        ASSERT_TRUE(after.has_value());
        expect_only_the_items_removed(document, *after, "authors", value);
        EXPECT_TRUE(after->starts_with("---\ntitle: t\nauthors:")) << *after;
        EXPECT_TRUE(after->ends_with("tags: [x]\n---\n# Title\n")) << *after;
    }
}

}  // namespace
}  // namespace vorn
