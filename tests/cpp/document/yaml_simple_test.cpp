// The YAML fast path must build exactly the tree of the full reader whenever
// it accepts a text, and must leave every doubtful text to the full reader.
// Checked on hand-picked cases, on random texts made of tricky fragments and
// of random block structures, and on the frontmatter of the real-world
// corpus when it is present.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "document/tricky_text.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/document/yaml.hpp"
#include "vorn/document/yaml_emit.hpp"

namespace vorn::yaml {
namespace {

// When the fast path accepts `text`, the full reader must agree exactly.
void expect_agreement(const std::string& text) {
    const std::optional<Node> fast = parse_simple_mapping(text);
    if (!fast) {
        return;
    }
    const ParseResult full = parse_full(text);
    ASSERT_TRUE(full.ok()) << "fast path accepted what the full reader refuses (" << full.error << "):\n" << text;
    EXPECT_TRUE(identical(*fast, full.document))
        << "trees differ for:\n" << text << "\nfast: " << diagnostic_text(*fast)
        << "\nfull: " << diagnostic_text(full.document);
}

TEST(YamlFastPath, AcceptsTheUsualShapesWithTheSameTree) {
    const char* accepted[] = {
        "title: Hello world\ncount: 3\nscore: -0.5\ndone: true\nnothing:\nalso: null\n",
        "due: 2024-05-01\nat: 2024-05-01T10:30:00.250\nurl: https://example.com/a#b?c=d\n",
        "tags: [a, b c, -d, 1, true, .inf]\nempty: []\nmap: {k: v, n: 2}\nnone: {}\n",
        "ms.date: 03/18/2024\nonline version: https://learn.example/x\nModule Name: Mod.Name\n",
        "big: 18446744073709551615\nhuge: 99999999999999999999999\nhex: 0x1F\noct: 0o17\nneg: -9223372036854775808\n",
        "1: one\ntrue: yes\nquote: it's fine\npath: a/b:c\nspaced:    x  y   \n\nafter blank: 1\n",
        // The document writer's style.
        "title: \"Task 1\"\npriority: 2\ndue: \"2023-02-02\"\ntags:\n  - eiusmod\n  - \"two words\"\nmeta:\n"
        "  owner: \"sit\"\n  size: 42\n  deep:\n    list:\n      - x\n    flag: false\ncreated: \"2024-01-02T03:04:05\"\n",
        // Every escape of a double-quoted scalar, and single quotes.
        "e: \"\\0\\a\\b\\t\\n\\v\\f\\r\\e\\ \\\"\\/\\\\\\N\\_\\L\\P\\x41\\xe9\\u00E9\\U0001F600\"\n"
        "s: 'it''s # not a comment: really'\nempty: \"\"\nalso: ''\n",
        // Comments, blank lines, sequences at the key's own indentation.
        "# leading comment\n\na: b # trailing\nlist:\n# between\n- one\n-   two  # note\n  # deeper comment\nc: 'q'  # after quotes\n",
        // UTF-8 keys and values, other scripts, CRLF line ends.
        "résumé: café\n東京: \"日本 😀\"\ntags: [naïve, 'Zürich', \"Ελλάδα\"]\r\nnbsp: a\xC2\xA0" "b\r\n",
        "quoted key: 1\n\"with: colon\": 2\n'single': 3\nx: [\"a, b\", 'c']\ny: {\"k\": 'v', k2: v2}\n",
        "odd starts: ~x\nmerge: <<\nparen: (a)\ndollar: $HOME\nslash: /usr\nsigned: +1\ndots: .5\n",
    };
    for (const char* text : accepted) {
        EXPECT_TRUE(parse_simple_mapping(text).has_value()) << text;
        expect_agreement(text);
    }
}

TEST(YamlFastPath, LeavesDoubtfulTextToTheFullReader) {
    const std::string long_key(1001, 'k');
    std::string deep;
    for (std::size_t level = 0; level <= 40; ++level) {
        deep.append(level * 2, ' ');
        deep.append(level < 40 ? "k:\n" : "k: v\n");
    }
    std::string many_keys;
    for (int key = 0; key < 200; ++key) {
        many_keys.append("k").append(std::to_string(key)).append(": v\n");
    }
    const std::vector<std::string> refused = {
        "", "\n\n", "# only a comment\n",
        // Structures of another shape.
        " a: 1\n", "- a\n", "a: 1\n b: 2\n", "a:\n  b: 1\n c: 2\n", "a:\n    b: 1\n  c: 2\n", "a:\n  - x\n  b: 1\n",
        "a:\n  - x\n- y\n", "a: 1\n- x\n", "a:\n- x\n  y\n", "a:\n  -\n  - b\n", "a:\n  - - x\n", "a:\n  - k: v\n",
        "a:\n  - # comment\n", "? a\n: b\n", "a: b: c\n", "a: b:\n", "a:b\n", "a : b\n", "\"a\" : b\n", "a:\tb\n",
        // Scalars over several lines, and block scalars.
        "a: b\n  c\n", "a:\n  text\n", "a: \"b\n  c\"\n", "a: 'b\n  c'\n", "a: \"b\\\n  c\"\n", "a: [x,\n  y]\n",
        "a: |\n  text\n", "a: >\n  text\n", "a: [x\n",
        // Anchors, aliases, tags, indicators.
        "a: &anchor 1\nb: *anchor\n", "a: !tag x\n", "a: !!str 1\n", "a: %x\n", "a: @x\n", "a: `x\n", "a: ?x\n",
        "a: -\n", "a: - x\n", "a: :x\n", "a: ,x\n", "a: #\n  b: 1\n  - c\n",
        // Flow collections beyond one line of scalars.
        "a: [x, [y]]\n", "a: [x, ]\n", "a: [, x]\n", "a: {k: v: w}\n", "a: {k}\n", "a: [x:y]\n", "a: [?x]\n",
        "a: {\"k\":v}\n", "a: [\"x\"y]\n", "a: [x] y\n", "a: {k: }\n", "a: {k: 1, k: 2}\n",
        // Quotes that do not close, bad escapes, a comment glued to a quote.
        "a: \"x\n", "a: 'x\n", "a: \"\\q\"\n", "a: \"\\'\"\n", "a: \"\\x4\"\n", "a: \"\\uD800\"\n",
        "a: \"\\U00110000\"\n", "a: \"x\"#c\n", "a: 'x' y\n", "a: \"x\": y\n",
        // Repeated keys, whatever their style.
        "a: 1\na: 2\n", "a: 1\n\"a\": 2\n", "m:\n  k: 1\n  'k': 2\n",
        // Characters libyaml refuses or reads as line breaks.
        "a: b\r\n\rc: d\n", "a: b\rc\n", "a: b\x01\n", "a: b\x7f\n", "a: \xC2\x85\n", "a: \xE2\x80\xA8\n",
        "a: \xEF\xBB\xBF" "b\n", "\xEF\xBB\xBF" "a: b\n", "a: \xC2\x80\n", "a: \xEF\xBF\xBE\n", "a: \xC3\n",
        "a: \xC0\xAF\n", "a: \xED\xA0\x80\n",
        // Document markers and directives.
        "---\na: 1\n", "a: 1\n...\n", "a: 1\n--- x\n", "%YAML 1.2\na: 1\n",
        // Limits the full reader owns.
        long_key + ": v\n", "\"" + long_key + "\": v\n", "a: {" + long_key + ": v}\n",
        "a: {\"" + long_key + "\": v}\n", deep, many_keys,
    };
    for (const std::string& text : refused) {
        EXPECT_FALSE(parse_simple_mapping(text).has_value()) << text;
    }
}

// libyaml refuses a key of more than 1024 characters, in a flow mapping as
// in a block one; the fast path once took flow keys of any length.
TEST(YamlFastPath, KeysAroundTheLengthLimitAgree) {
    for (std::size_t length = 990; length <= 1040; ++length) {
        const std::string key(length, 'k');
        for (const std::string& text : {key + ": v\n", "\"" + key + "\": v\n", "a: {" + key + ": v}\n",
                                        "a: {\"" + key + "\" : v}\n", "a: {k: v, " + key + ": w}\n",
                                        "a: [" + key + "]\n"}) {
            expect_agreement(text);
        }
    }
}

TEST(YamlFastPath, RandomTextsOfTrickyFragmentsAgree) {
    const std::vector<std::string> keys = {"a", "b", "title", "ms.date", "Module Name", "1", "true", "x-y", "a/b",
                                           "a:b", " a", "a ", "_k", "null", "-k", "k#", "\"q\"", "'s'", "é",
                                           "\"a\\tb\"", "日本", "k #c"};
    const std::vector<std::string> values = {
        "", " ", "x", "x y", "3", "-3", "+3", "3.5", ".5", "-.inf", ".nan", "1e3", "0x1F", "0o7", "true", "False",
        "~", "null", "2024-01-05", "2024-01-05T10:00:00", "a:b", "a: b", "a:", "a #b", "a#b", "[a, b]", "[]", "[ ]",
        "[a, [b]]", "[a,b]", "[a , b]", "[a:b]", "{a: b}", "{a: b, c: 1}", "{}", "{a:b}", "{a: [b]}", "'q'", "\"q\"",
        "&x a", "*x", "!t a", "|", ">", "-", "- a", "?", "a,b", "it's", "%x", "@x", "`x", "...", "---", "[a", "a]",
        "{a", "a}", "18446744073709551616", "9223372036854775808", "-9223372036854775809", "'it''s'", "'a''",
        "\"\\u00e9\"", "\"\\x\"", "\"a\\\"b\"", "\"#\"", "\"a\" # c", "'a'#c", "[\"a, b\", 'c']", "{\"k\": 'v'}",
        "café", "日本 語", "\xC2\xA0", "\"\\N\"", "# c", "x # c: d", "(x)", "<<", "$x", "~x"};
    std::mt19937 random(20240601);
    std::size_t accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int lines = 1 + static_cast<int>(random() % 5);
        for (int line = 0; line < lines; ++line) {
            const int shape = static_cast<int>(random() % 10);
            if (shape == 0) {
                text += "\n";
                continue;
            }
            text += keys[random() % keys.size()];
            text += shape == 1 ? ":" : ": ";
            text += values[random() % values.size()];
            if (random() % 2 == 0) {
                text += values[random() % values.size()];
            }
            text += "\n";
        }
        accepted += parse_simple_mapping(text).has_value() ? 1 : 0;
        expect_agreement(text);
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    // The fragments are chosen so that both outcomes are common.
    EXPECT_GT(accepted, 1000u);
    EXPECT_LT(accepted, 19000u);
}

// Random block structures: keys, list items, comments and blank lines at
// random indentations, so that nesting, dedents to the wrong column and
// sequences at their key's own column all occur.
TEST(YamlFastPath, RandomBlockStructuresAgree) {
    const std::vector<std::string> keys = {"a", "b", "k", "\"q\"", "'s'", "é", "1", "a b", "c"};
    const std::vector<std::string> scalars = {"x", "3", "\"d\\tq\"", "'s'", "[a, 'b']", "{k: v}", "",
                                              "y # c", "true", "~", "日本", "\"\"", "x: y", "- z"};
    std::mt19937 random(7);
    std::size_t accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        std::size_t indent = 0;
        const int lines = 1 + static_cast<int>(random() % 8);
        for (int line = 0; line < lines; ++line) {
            const std::string margin(indent, ' ');
            bool opens_block = false;
            switch (random() % 8) {
                case 0: text += std::string(random() % 5, ' ') + "# note\n"; break;
                case 1: text += "\n"; break;
                case 2:
                case 3: text += margin + "- " + scalars[random() % scalars.size()] + "\n"; break;
                case 4:
                    text += margin + keys[random() % keys.size()] + ":\n";
                    opens_block = true;
                    break;
                default:
                    text += margin + keys[random() % keys.size()] + ": " + scalars[random() % scalars.size()] + "\n";
            }
            // Mostly the indentation a block would have; now and then a
            // dedent to the margin or a column no block expects.
            const unsigned step = random() % 10;
            if (opens_block && step < 7) {
                indent += 2;
            } else if (step == 7) {
                indent = 0;
            } else if (step == 8) {
                indent = random() % 7;
            }
        }
        accepted += parse_simple_mapping(text).has_value() ? 1 : 0;
        expect_agreement(text);
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    EXPECT_GT(accepted, 1000u);
    EXPECT_LT(accepted, 19000u);
}

// Whatever the quoting rules write, the fast path reads, and reads as the
// full reader does: every text the writer can hold, as a value, a list item
// and a mapping key.
TEST(YamlFastPath, WrittenScalarsAreReadByTheFastPath) {
    unsigned seed = 0;
    std::mt19937 random = testing_text::seeded_random(seed);
    std::vector<std::string> words = testing_text::tricky_words;
    for (int count = 0; count < 3000; ++count) {
        words.push_back(testing_text::random_text(random, 12));
    }
    for (const std::string& word : words) {
        const std::string quoted = quote_scalar(word);
        const std::string text = "v: " + quoted + "\nlist:\n  - " + plain_or_quoted(word) + "\nmap:\n  " +
                                 plain_or_quoted(word.empty() ? "k" : word) + ": 1\n";
        const std::optional<Node> fast = parse_simple_mapping(text);
        ASSERT_TRUE(fast.has_value()) << "seed " << seed << ":\n" << text;
        EXPECT_EQ(fast->entries[0].value.text, word) << "seed " << seed;
        expect_agreement(text);
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

TEST(YamlFastPath, RealCorpusFrontmatterAgrees) {
    const std::filesystem::path corpus = "/work/shared/corpus/real-small";
    if (!std::filesystem::is_directory(corpus)) {
        GTEST_SKIP() << "corpus not present";
    }
    std::size_t documents = 0;
    std::size_t accepted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::string content;
        int error_number = 0;
        if (!try_read_file(entry.path(), content, error_number) || content.rfind("---\n", 0) != 0) {
            continue;
        }
        const std::size_t close = content.find("\n---", 3);
        if (close == std::string::npos) {
            continue;
        }
        const std::string frontmatter = content.substr(4, close - 3);
        ++documents;
        accepted += parse_simple_mapping(frontmatter).has_value() ? 1 : 0;
        expect_agreement(frontmatter);
    }
    // All but the pages whose lists hold "%" or "?" items, which only the
    // full reader may judge.
    EXPECT_GT(accepted, documents * 95 / 100);
}

}  // namespace
}  // namespace vorn::yaml
