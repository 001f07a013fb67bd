// Dropping a frontmatter key, judged by the YAML trees before and after: the
// key's whole entry goes, in every style YAML allows, and every other entry
// reads back identical (which Python's dicts could not show: number texts,
// tags and key kinds are lost on the way).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/document/parser.hpp"
#include "vorn/document/yaml.hpp"
#include "vorn/storage/migrate.hpp"

namespace vorn {
namespace {

yaml::Node read_frontmatter(const std::string& document) {
    const ParsedFile parsed = parse_text(document, "doc.md", false);
    EXPECT_TRUE(parsed.parse_errors.empty()) << parsed.parse_errors.front() << "\n" << document;
    return parsed.raw_frontmatter;
}

yaml::Node without_key(yaml::Node mapping, const std::string& key) {
    for (auto entry = mapping.entries.begin(); entry != mapping.entries.end(); ++entry) {
        if (entry->key.untagged().is_string() && entry->key.untagged().text == key) {
            mapping.entries.erase(entry);
            break;
        }
    }
    return mapping;
}

struct DropCase {
    std::string frontmatter;
    std::string kept_text;  // a line that must survive, where the case is about one
};

// Each frontmatter drops its key "notes"; the body after it must survive too.
const std::vector<DropCase> drop_cases = {
    {"title: x\nnotes: |\n  one\n\n  two\n\nnext: y\n", ""},
    {"notes: >-\n  folded\n  # not a comment\n\n  more\nnext: 1\n", ""},
    {"a: |+\n  kept lines\n\nnotes: 1\n\nb: |+\n  x\n\n", ""},
    {"a: |+\n  x\nnotes: 1\n\n# about b\n\nb: 2\n", "# about b"},
    {"a: |\n  x\nnotes: 1\n  # indented comment\nnext: 2\n", ""},
    {"notes:\n- a\n- b\nnext: 1\n", ""},
    {"notes:\n- a\n# between items\n-\n  k: v\n- [x,\ny]\nnext: 1\n", ""},
    {"notes:\n  - a\n  - b\nnext: 1\n", ""},
    {"notes: [a,\nb,\n  c]\nnext: 1\n", ""},
    {"notes: {x: 1,\ny: [2,\n3], 'z]': \"}\"}\nnext: 1\n", ""},
    {"notes: \"first\nnext: not a key\n# not a comment\"\nnext: 1\n", ""},
    {"notes: 'it''s\nnext: x'\nnext: 1\n", ""},
    {"notes: one\n  two\nnext: 1\n", ""},
    {"notes:\n  a: 1\n  b:\n    - x\n  notes: nested\nnext: 1\n", ""},
    {"notes:\n# about next\nnext: 1\n", "# about next"},
    {"notes : 1\nnext: 2\n", ""},
    {"notes: &anchor 1\nnext: 2\n", ""},
    {"base: &b {x: 1}\nnotes: 1\nother:\n  <<: *b\n", ""},  // an alias of a value kept
    {"notes: !tagged\n  k: v\nnext: 2\n", ""},
    {"# about the file\ntitle: x\nnotes: 1\n", "# about the file"},
    {"first: 0x1F\nnotes: 1\n?\n  - complex key\n: v\nlast: !t 1.50\n", ""},
    {"notes: 1\n? # a comment\n\n  [complex, key]\n: v\n", ""},
    {"first: 1\nnotes: |\n  at the very end\n\n\n", ""},
};

TEST(DropFrontmatterKey, RemovesTheWholeEntryAndNothingElse) {
    for (const DropCase& drop : drop_cases) {
        const std::string text = "---\n" + drop.frontmatter + "---\n# Title\n\n## Body\ntext\n";
        SCOPED_TRACE(text);
        const yaml::Node before = read_frontmatter(text);
        const std::optional<std::string> after = drop_frontmatter_key_in_text(split_document(text), "notes", "a.md");
        ASSERT_TRUE(after.has_value());
        const yaml::Node expected = without_key(before, "notes");
        EXPECT_TRUE(yaml::identical(read_frontmatter(*after), expected))
            << *after << "\nread " << yaml::diagnostic_text(read_frontmatter(*after)) << "\nexpected "
            << yaml::diagnostic_text(expected);
        EXPECT_NE(after->find("---\n# Title\n\n## Body\ntext\n"), std::string::npos) << *after;
        if (!drop.kept_text.empty()) {
            EXPECT_NE(after->find(drop.kept_text), std::string::npos) << *after;
        }
    }
}

TEST(DropFrontmatterKey, LeavesWhatItCannotReadAsEntries) {
    const std::vector<std::string> unchanged = {
        "---\n{notes: 1, a: 2}\n---\n",               // a flow mapping has no entry lines
        "---\nnotes: [1\na: 2\n---\n",                // malformed YAML
        "---\na: \"x\nnotes: in a string\"\n---\n",  // the key line is text of a value
        "---\n? notes\n: 1\n---\n",                   // no key line "notes:"
        "---\na: 1\n---\n",
        "notes: 1\n",  // no frontmatter
        "",
    };
    for (const std::string& text : unchanged) {
        EXPECT_FALSE(drop_frontmatter_key_in_text(split_document(text), "notes", "a.md").has_value()) << text;
    }
}

// A frontmatter that does not read as it is (a key written twice) has no
// values a drop could change: the entry is cut as the reader places it.
TEST(DropFrontmatterKey, CutsFromAFrontmatterThatDoesNotReadAsItIs) {
    const std::optional<std::string> after =
        drop_frontmatter_key_in_text(split_document("---\nn: 1\nnotes: x\nn: 2\n---\n# T\n"), "notes", "a.md");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, "---\nn: 1\nn: 2\n---\n# T\n");
}

TEST(DropFrontmatterKey, RefusesADropAfterWhichTheOtherEntriesWouldReadOtherwise) {
    const std::vector<std::string> refused = {
        "---\nnotes: &n open\ntitle: *n\n---\n",            // an alias names the dropped value
        "---\nnotes: open\rtitle: kept\n---\n",             // a lone carriage return breaks the line
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        try {
            (void)drop_frontmatter_key_in_text(split_document(text), "notes", "a.md");
            ADD_FAILURE() << "dropped";
        } catch (const VornError& error) {
            EXPECT_EQ(error.message(),
                      "Cannot drop frontmatter key 'notes' from a.md: the entries left would not read back as they "
                      "were (an alias may name its value); nothing was changed");
        }
    }
}

}  // namespace
}  // namespace vorn
