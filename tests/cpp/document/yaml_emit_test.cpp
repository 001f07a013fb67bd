// The quoting rules: exact escapes, and round trips of hand-picked and random
// texts through both YAML readers, which is what guarantees that a written
// scalar reads back as exactly the text it was made from.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/tricky_text.hpp"
#include "vorn/document/yaml.hpp"
#include "vorn/document/yaml_emit.hpp"

namespace vorn::yaml {
namespace {

using testing_text::random_text;
using testing_text::seeded_random;
using testing_text::tricky_words;

// More words aimed at the rules themselves: escapes that must not be
// resolved twice, document markers, merge keys, YAML 1.1 booleans and
// numbers in every notation.
const std::vector<std::string> emit_words = {
    "\\", "\\n", "\\\"", "\"", "'", "a\\", "\"\"", "a\nb", "\n", "\r\n", "\t", "tab\t", "\ttab", "- ", "-x",
    "--", "---", "....", "<<", "=", "yes", "No", "on", "OFF", "NULL", "Null", "TRUE", "1.", "+.inf", "-0",
    "0o", "0x", "1e", "e3", "1E3", "12:30", "a: ", "a :b", "key#", "# ", "\xC2\x85", "ü: ö", "日本",
    std::string("nul\0here", 8), "\x7F", "\xE2\x80\xA8", "\xEF\xBB\xBF" "bom", "😀 smile",
};

// Both readers a document meets: the fast path first (when it takes the
// text), and the full reader alone.
std::vector<Node> read_both(const std::string& yaml_text) {
    std::vector<Node> trees;
    for (const ParseResult& result : {parse_full(yaml_text), parse(yaml_text)}) {
        EXPECT_TRUE(result.ok()) << result.error << "\n" << yaml_text;
        trees.push_back(result.document);
    }
    return trees;
}

void expect_quoted_round_trip(const std::string& original) {
    for (const Node& document : read_both("v: " + quote_scalar(original) + "\n")) {
        const Node* value = document.find("v");
        ASSERT_NE(value, nullptr) << quote_scalar(original);
        EXPECT_TRUE(value->is_string()) << quote_scalar(original);
        EXPECT_EQ(value->text, original) << quote_scalar(original);
    }
}

void expect_item_and_key_round_trip(const std::string& original) {
    const std::string written = plain_or_quoted(original);
    for (const Node& list : read_both("v:\n  - " + written + "\n")) {
        const Node* items = list.find("v");
        ASSERT_NE(items, nullptr) << written;
        ASSERT_EQ(items->items.size(), 1u) << written;
        EXPECT_TRUE(items->items[0].is_string()) << written;
        EXPECT_EQ(items->items[0].text, original) << written;
    }
    for (const Node& mapping : read_both("v:\n  " + written + ": 1\n")) {
        ASSERT_NE(mapping.find("v"), nullptr) << written;
        ASSERT_EQ(mapping.find("v")->entries.size(), 1u) << written;
        const Node& key = mapping.find("v")->entries[0].key;
        EXPECT_TRUE(key.is_string()) << written;
        EXPECT_EQ(key.text, original) << written;
    }
}

TEST(QuotedScalar, EscapesWhatYamlRequires) {
    EXPECT_EQ(quote_scalar("plain"), "\"plain\"");
    EXPECT_EQ(quote_scalar("say \"hi\" \\ now"), R"("say \"hi\" \\ now")");
    EXPECT_EQ(quote_scalar("a\nb\tc\rd"), R"("a\nb\tc\rd")");
    EXPECT_EQ(quote_scalar(std::string("nul\0bell\x07", 9)), R"("nul\0bell\x07")");
    EXPECT_EQ(quote_scalar("ü\u2028"), "\"ü\\u2028\"");
    EXPECT_EQ(quote_scalar("2024-03-07T10:30:00"), "\"2024-03-07T10:30:00\"");
    EXPECT_EQ(quote_scalar("\xC2\x85\xEF\xBB\xBF\xF0\x9F\x98\x80"), "\"\\x85\\uFEFF\xF0\x9F\x98\x80\"");
    EXPECT_EQ(quote_scalar("bad \xFF byte"), "\"bad \\uFFFD byte\"");
}

TEST(QuotedScalar, RandomTextsReadBackIdentical) {
    unsigned seed = 0;
    std::mt19937 random = seeded_random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const std::vector<std::string>* words : {&tricky_words, &emit_words}) {
        for (const std::string& word : *words) {
            expect_quoted_round_trip(word);
        }
    }
    for (int round = 0; round < 3000; ++round) {
        expect_quoted_round_trip(random_text(random, 24));
    }
}

TEST(PlainOrQuoted, PlainOnlyWhenTheTextReadsBackTheSame) {
    for (const char* plain : {"ok", "a:b", "a#b", "hello world", "ünïcode", "x-1", "2024-01-05", "<<", "yes"}) {
        EXPECT_TRUE(reads_back_plain(plain)) << plain;
        EXPECT_EQ(plain_or_quoted(plain), plain);
    }
    for (const char* quoted : {"2024", "true", "null", "a: b", "#x", "~", "", "1e3", "- a", "a #b", " lead", "-",
                               "...", "a:", "tab\there", "\xEF\xBB\xBF" "bom"}) {
        EXPECT_FALSE(reads_back_plain(quoted)) << quoted;
        EXPECT_EQ(plain_or_quoted(quoted), quote_scalar(quoted));
    }
}

TEST(PlainOrQuoted, ItemsAndKeysReadBackIdentical) {
    unsigned seed = 0;
    std::mt19937 random = seeded_random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const std::vector<std::string>* words : {&tricky_words, &emit_words}) {
        for (const std::string& word : *words) {
            expect_item_and_key_round_trip(word);
        }
    }
    for (int round = 0; round < 3000; ++round) {
        expect_item_and_key_round_trip(random_text(random, 12));
    }
}

}  // namespace
}  // namespace vorn::yaml
