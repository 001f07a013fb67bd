// The YAML fast path must build exactly the tree of the full reader whenever
// it accepts a text, and must leave every doubtful text to the full reader.
// Checked on hand-picked cases, on random texts made of tricky fragments, and
// on the frontmatter of the real-world corpus when it is present.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "vorn/base/file_io.hpp"
#include "vorn/document/yaml.hpp"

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
    EXPECT_TRUE(vorn::yaml::identical(*fast, full.document)) << "trees differ for:\n" << text;
}

TEST(YamlFastPath, AcceptsTheUsualShapesWithTheSameTree) {
    const char* accepted[] = {
        "title: Hello world\ncount: 3\nscore: -0.5\ndone: true\nnothing:\nalso: null\n",
        "due: 2024-05-01\nat: 2024-05-01T10:30:00.250\nurl: https://example.com/a#b?c=d\n",
        "tags: [a, b c, -d, 1, true, .inf]\nempty: []\nmap: {k: v, n: 2}\nnone: {}\n",
        "ms.date: 03/18/2024\nonline version: https://learn.example/x\nModule Name: Mod.Name\n",
        "big: 18446744073709551615\nhuge: 99999999999999999999999\nhex: 0x1F\noct: 0o17\nneg: -9223372036854775808\n",
        "1: one\ntrue: yes\nquote: it's fine\npath: a/b:c\nspaced:    x  y   \n\nafter blank: 1\n",
    };
    for (const char* text : accepted) {
        EXPECT_TRUE(parse_simple_mapping(text).has_value()) << text;
        expect_agreement(text);
    }
}

TEST(YamlFastPath, LeavesDoubtfulTextToTheFullReader) {
    const char* refused[] = {
        "",
        "\n\n",
        "a: 'quoted'\n",
        "a: \"quoted\"\n",
        "a: b # comment\n",
        "# comment\na: 1\n",
        "a:\n  - x\n",
        "a:\n- x\n",
        "a: |\n  text\n",
        "a: &anchor 1\nb: *anchor\n",
        "a: !tag x\n",
        "a: ~\n",
        "a: b: c\n",
        "a: b:\n",
        "a:b\n",
        "a : b\n",
        "a: 1\na: 2\n",
        "a: {k: 1, k: 2}\n",
        "a: [x, [y]]\n",
        "a: [x, ]\n",
        "a: [x\n",
        "a: {k: v: w}\n",
        "a: {k}\n",
        "a: [x:y]\n",
        "a: b\r\n",
        "a:\tb\n",
        "a: caf\xc3\xa9\n",
        "title: a long enough value\x01 to fill words\n",
        "title: a long enough value\x7f to fill words\n",
        "title: a long enough value\x1f\n",
        " a: 1\n",
        "- a\n",
        "---\na: 1\n",
        "a: 1\n...\n",
        "? a\n: b\n",
        "a: .\n",
        "a: -\n",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(parse_simple_mapping(text).has_value()) << text;
    }
}

TEST(YamlFastPath, RandomTextsOfTrickyFragmentsAgree) {
    const std::vector<std::string> keys = {"a", "b", "title", "ms.date", "Module Name", "1", "true", "x-y", "a/b",
                                           "a:b", " a", "a ", "_k", "null", "-k", "k#"};
    const std::vector<std::string> values = {
        "", " ", "x", "x y", "3", "-3", "+3", "3.5", ".5", "-.inf", ".nan", "1e3", "0x1F", "0o7", "true", "False",
        "~", "null", "2024-01-05", "2024-01-05T10:00:00", "a:b", "a: b", "a:", "a #b", "a#b", "[a, b]", "[]", "[ ]",
        "[a, [b]]", "[a,b]", "[a , b]", "[a:b]", "{a: b}", "{a: b, c: 1}", "{}", "{a:b}", "{a: [b]}", "'q'", "\"q\"",
        "&x a", "*x", "!t a", "|", ">", "-", "- a", "?", "a,b", "it's", "%x", "@x", "`x", "...", "---", "[a", "a]",
        "{a", "a}", "18446744073709551616", "9223372036854775808", "-9223372036854775809"};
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

TEST(YamlFastPath, RealCorpusFrontmatterAgrees) {
    const std::filesystem::path corpus = "/work/shared/corpus/real-small";
    if (!std::filesystem::is_directory(corpus)) {
        GTEST_SKIP() << "corpus not present";
    }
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
        accepted += parse_simple_mapping(frontmatter).has_value() ? 1 : 0;
        expect_agreement(frontmatter);
    }
    EXPECT_GT(accepted, 100u);
}

}  // namespace
}  // namespace vorn::yaml
