// The quoting rules: exact escapes, and round trips of hand-picked and random
// texts through both YAML readers, which is what guarantees that a written
// scalar reads back as exactly the text it was made from. The block writer:
// trees read from YAML and random trees read back identical.

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "document/tricky_text.hpp"
#include "vorn/base/errors.hpp"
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
    // Both readings are kept even when one fails, because EXPECT_TRUE records the failure without
    // stopping, so callers always get two trees.
    std::vector<Node> trees;
    for (const ParseResult& result : {parse_full(yaml_text), parse(yaml_text)}) {
        EXPECT_TRUE(result.ok()) << result.error << "\n" << yaml_text;
        trees.push_back(result.document);
    }
    return trees;
}

// The text is written as the value of key v; both readers must give a string node (not a number,
// boolean or null) with exactly the original bytes, so "2024" must come back as the text "2024".
void expect_quoted_round_trip(const std::string& original) {
    for (const Node& document : read_both("v: " + quote_scalar(original) + "\n")) {
        const Node* value = document.find("v");
        ASSERT_NE(value, nullptr) << quote_scalar(original);
        EXPECT_TRUE(value->is_string()) << quote_scalar(original);
        EXPECT_EQ(value->text, original) << quote_scalar(original);
    }
}

// A sequence item and a mapping key are checked separately, because a plain scalar reads
// differently in each place, for instance "- a" or "a: b".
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

// The seed goes into the trace so a failing run can name it; both word lists come first, then 3000
// random texts of up to 24 characters.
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

// "a:b" and "a#b" stay plain because the colon and the hash are not followed by a space; "yes" and
// "<<" stay plain, so the reader gives them no special meaning. A leading space, a tab or a BOM
// forces quotes.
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

// ---- The block writer ----

Node read(const std::string& yaml_text) {
    // Only the full reader; on failure the check is recorded and the document is still returned.
    const ParseResult result = parse_full(yaml_text);
    EXPECT_TRUE(result.ok()) << result.error << "\n" << yaml_text;
    return result.document;
}

// Writes the tree in block style, reads it back with the full reader and requires an identical
// tree, printing both trees when they differ.
void expect_block_round_trip(const Node& tree) {
    const std::string written = emit_block(tree);
    const ParseResult read_back = parse_full(written);
    ASSERT_TRUE(read_back.ok()) << read_back.error << "\n" << written;
    EXPECT_TRUE(identical(read_back.document, tree))
        << "wrote:\n" << written << "for " << diagnostic_text(tree) << "\nread " << diagnostic_text(read_back.document);
}

// Flow input comes out in block style: "string[]" and "b c" stay plain, '1' is quoted because
// plain it would read as a number, and an empty mapping stays {}.
TEST(BlockWriter, SchemaReadsLikeHandWrittenYaml) {
    const Node schema = read(
        "type: schema\ntable: tasks\nfrontmatter: {title: {type: string, required: true},"
        " tags: {type: 'string[]', enum: [a, 'b c', '1']}}\nsections: {}\nh1: {required: false}\n");
    EXPECT_EQ(emit_block(schema),
              "type: schema\n"
              "table: tasks\n"
              "frontmatter:\n"
              "  title:\n"
              "    type: string\n"
              "    required: true\n"
              "  tags:\n"
              "    type: string[]\n"
              "    enum:\n"
              "      - a\n"
              "      - b c\n"
              "      - \"1\"\n"
              "sections: {}\n"
              "h1:\n"
              "  required: false\n");
}

// A mapping inside a list starts on its dash line, with its other keys indented under the first
// one; an empty mapping stays {} after the dash.
TEST(BlockWriter, ListsOfMappingsStartOnTheDashLine) {
    const Node config = read("foreign_keys: [{from: a.b, to: c.path}, {}, {x: [{y: 1}]}]\n");
    EXPECT_EQ(emit_block(config),
              "foreign_keys:\n"
              "  - from: a.b\n"
              "    to: c.path\n"
              "  - {}\n"
              "  - x:\n"
              "      - y: 1\n");
}

// Trees as the reader builds them from YAML text, each aimed at one way a
// block writer goes wrong.
TEST(BlockWriter, TreesReadFromYamlReadBackIdentical) {
    // Among the sources are keys longer than the 1024 characters YAML allows an implicit key,
    // integers outside the 64-bit range, and tags in local, core and verbatim form.
    const std::vector<std::string> sources = {
        "a: 1",
        "{}",
        "[]",
        "~",
        "plain text",
        "'quoted: text'",
        "- a\n- [b, [c, []]]\n- {k: {}}",
        "empty_map: {}\nempty_list: []\nnested: {a: {b: {c: []}}}",
        "list_of_maps: [{a: 1, b: [x]}, {}, {c: null}]",
        "numbers: [0, -1, +1, 0x1F, 0o17, 1.5, .5, 1e3, -2.5E-3, .inf, -.INF, .NaN, 9223372036854775807,"
        " 18446744073709551615, 99999999999999999999, -9223372036854775809]",
        "typed: [!!float 3, !!float -7, !!int 0x10, !!float 1e400, !!int '12']",
        "words: ['true', 'null', '12', '1e3', '~', '', ' ', 'a: b', '#c', '- d', '---', '...', '? e', '%f', '@g']",
        "flags: [true, False, TRUE, null, Null, ~]",
        "text: \"line one\\nline two\\ttab \\\\ \\\" \\u2028 \\x85 \\uFEFF \\0\"",
        "? [a, b]\n: sequence key\n? {k: v}\n: mapping key\n1: int key\ntrue: bool key\n~: null key\n'': empty key",
        "long_keys:\n  ? " + std::string(1500, 'k') + "\n  : v\n  ? '" + std::string(1100, ' ') + "'\n  : w",
        "tags: [!custom a, !!binary aGk=, !<tag:example.com,2000:app/thing> b, !<!odd> c, !a%21b d, !!set {x: ~}]",
        "tagged_collections: {m: !m {a: 1}, s: !s [1, 2], em: !em {}, es: !es [], str_map: !!str {k: v}}",
        "odd_tags: [!<tag:x.y/%20space%2C%5B%5D%7B%7D%23%25> v, !<urn:%C3%BC> w, !!int {a: b}]",
        "!root\na: 1",
        "!root [1, 2]",
        "anchors: {base: &b {x: 1}, copy: *b}",
        "unicode: {ünï: cødé, 日本: 😀, \"\\u00A0lead\": trail }",
        "? !tagged key\n: value\n!k k2: v2",
        "block: |\n  keep\n   indented\n\nfolded: >-\n  one\n  two\n",
    };
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        expect_block_round_trip(read(source));
    }
}

// Builds a string node directly, without the reader, so tests can make nodes that no text
// produced.
Node scalar_string(std::string text) {
    Node node;
    node.kind = Node::Kind::String;
    node.text = std::move(text);
    return node;
}

// A tagged node keeps its tag in text and its single value in items.
Node tagged(std::string tag, Node inner) {
    Node node;
    node.kind = Node::Kind::Tagged;
    node.text = std::move(tag);
    node.items.push_back(std::move(inner));
    return node;
}

// Each node is placed as the value of a mapping; writing must throw VornError of kind Other whose
// message names the node and says it "cannot be written back".
TEST(BlockWriter, RefusesNodesNoTextReadsBackAs) {
    Node mapping;
    mapping.kind = Node::Kind::Mapping;
    Node bare_number = read("3");
    // A number from the reader with its text erased, so no spelling of it remains.
    bare_number.text = "";
    Node float_as_int = read("3");
    // Kind Float with value 3.5 while the text is still "3", so the text and the value disagree.
    float_as_int.kind = Node::Kind::Float;
    float_as_int.real = 3.5;
    Node two_values = tagged("!two", scalar_string("a"));
    two_values.items.push_back(scalar_string("b"));
    const std::vector<std::pair<Node, std::string>> refused = {
        {tagged("", scalar_string("a")), "tag ''"},
        {tagged("!", scalar_string("a")), "tag '!'"},
        {tagged("tag:yaml.org,2002:str", scalar_string("a")), "tag 'tag:yaml.org,2002:str'"},
        {tagged("tag:yaml.org,2002:map", mapping), "tag 'tag:yaml.org,2002:map'"},
        {tagged("!custom", read("12")), "tag '!custom' on Number(12)"},
        {tagged("!outer", tagged("!inner", scalar_string("a"))), "tag '!outer'"},
        {tagged(std::string("!nul\0", 5), scalar_string("a")), "tag '!nul"},
        {two_values, "tag '!two' without exactly one value"},
        {bare_number, "number Number()"},
        {float_as_int, "number Number(3)"},
    };
    for (const auto& [node, named] : refused) {
        Node document;
        document.kind = Node::Kind::Mapping;
        document.entries.push_back({scalar_string("key"), node});
        try {
            const std::string written = emit_block(document);
            // Reached only when emit_block wrote the node instead of throwing.
            ADD_FAILURE() << "wrote " << written << "for " << diagnostic_text(node);
        } catch (const VornError& error) {
            EXPECT_EQ(error.kind(), VornError::Kind::Other);
            EXPECT_NE(error.message().find(named), std::string::npos) << error.message();
            EXPECT_NE(error.message().find("cannot be written back"), std::string::npos) << error.message();
        }
    }
}

// Random trees: nested mappings, sequences and tags around tricky texts,
// numbers in every notation and keys of every kind.
class RandomTrees {
public:
    // Keeps a reference to the caller's generator, which must outlive this object.
    explicit RandomTrees(std::mt19937& random) : random_(random) {}

    // At depth 0 only the five leaf kinds 0 to 4 are picked; above it mappings have two of nine
    // chances, and every collection's children get depth - 1, so tree(4) stays at most four
    // collections deep.
    Node tree(int depth) {
        switch (pick(depth > 0 ? 9 : 5)) {
            case 0: return scalar_string(word());
            case 1: return read(number_texts[pick(number_texts.size())]);
            case 2: return read(pick(2) == 0 ? "true" : "~");
            case 3: return tagged(tag(), scalar_string(word()));
            case 4: return scalar_string(testing_text::random_text(random_, 16));
            case 5:
            case 6: return mapping(depth - 1);
            case 7: return sequence(depth - 1);
            default: return tagged(tag(), pick(2) == 0 ? mapping(depth - 1) : sequence(depth - 1));
        }
    }

private:
    // Zero to three entries; one key in four is a whole tree, possibly a collection, and any other
    // key is a word.
    Node mapping(int depth) {
        Node node;
        node.kind = Node::Kind::Mapping;
        std::vector<std::string> string_keys;
        for (std::size_t count = pick(4); count > 0; --count) {
            Node key = pick(4) == 0 ? tree(depth) : scalar_string(word());
            const Node& plain_key = key.untagged();
            // The reader refuses a repeated string key.
            if (plain_key.is_string()) {
                // The key is compared after untagged(), so a tagged string key counts as its text,
                // and a repeat is dropped, leaving fewer entries.
                if (std::find(string_keys.begin(), string_keys.end(), plain_key.text) != string_keys.end()) {
                    continue;
                }
                string_keys.push_back(plain_key.text);
            }
            node.entries.push_back({std::move(key), tree(depth)});
        }
        return node;
    }

    Node sequence(int depth) {
        Node node;
        node.kind = Node::Kind::Sequence;
        for (std::size_t count = pick(4); count > 0; --count) {
            node.items.push_back(tree(depth));
        }
        return node;
    }

    // Half the words come from the fixed list, half are random texts of up to 12 characters.
    std::string word() {
        return pick(2) == 0 ? tricky_words[pick(tricky_words.size())] : testing_text::random_text(random_, 12);
    }

    // Local, core and verbatim tags, some of them made of random text.
    std::string tag() {
        // Includes a bare "!" and a core prefix with nothing after it; one time in three random
        // text is appended.
        static const std::vector<std::string> tags = {"!custom", "tag:yaml.org,2002:binary", "tag:example.com,2000:x",
                                                      "!a!b", "urn:ü", "!", "tag:yaml.org,2002:"};
        std::string chosen = tags[pick(tags.size())];
        if (pick(3) == 0) {
            chosen += testing_text::random_text(random_, 6);
        }
        // Only what the reader can have produced: no NUL, no bare "!".
        chosen.erase(std::remove(chosen.begin(), chosen.end(), '\0'), chosen.end());
        // "!x" stands in for a bare "!" and for a tag emptied by the NUL removal.
        return chosen == "!" || chosen.empty() ? "!x" : chosen;
    }

    // Uniform in 0 to count - 1, so count must be at least 1.
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

    // Includes integers above the 64-bit range, a float that overflows and explicitly tagged
    // numbers.
    static inline const std::vector<std::string> number_texts = {
        "0", "-1", "+7", "0x1F", "0o17", "1.5", ".5", "1e3", "-2.5E-3", ".inf", "-.Inf", ".nan",
        "9223372036854775808", "99999999999999999999", "!!float 3", "!!int 0x10", "1e400"};
    std::mt19937& random_;
};

TEST(BlockWriter, RandomNestedTreesReadBackIdentical) {
    unsigned seed = 0;
    std::mt19937 random = seeded_random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomTrees trees(random);
    // Stops at the first failing tree so the trace shows the seed with a single failure.
    for (int round = 0; round < 2000; ++round) {
        expect_block_round_trip(trees.tree(4));
        if (HasFailure()) {
            break;
        }
    }
}

}  // namespace
}  // namespace vorn::yaml
