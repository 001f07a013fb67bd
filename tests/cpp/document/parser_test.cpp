// The document reader passes over the ordinary lines of a section in bulk.
// It must read every document exactly as the line-by-line reading does:
// checked on random documents built from the lines that matter to headings
// and fences, and on every page of the real-world corpus when present.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "vorn/base/fast_paths.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/document/parser.hpp"

namespace vorn {
namespace {

void expect_same_reading(const std::string& text, const std::string& label) {
    const ParsedFile bulk = parse_text(text, "doc.md", true);
    const ParsedFile by_lines = parse_text_by_lines(text, "doc.md", true);
    SCOPED_TRACE(label);
    EXPECT_EQ(bulk.h1, by_lines.h1);
    EXPECT_EQ(bulk.h1_line_number, by_lines.h1_line_number);
    EXPECT_EQ(bulk.parse_errors, by_lines.parse_errors);
    EXPECT_EQ(bulk.has_loose_body, by_lines.has_loose_body);
    ASSERT_EQ(bulk.sections.size(), by_lines.sections.size());
    for (std::size_t i = 0; i < bulk.sections.size(); ++i) {
        EXPECT_EQ(bulk.sections[i].raw_heading, by_lines.sections[i].raw_heading);
        EXPECT_EQ(bulk.sections[i].normalized_heading, by_lines.sections[i].normalized_heading);
        EXPECT_EQ(bulk.sections[i].body, by_lines.sections[i].body);
        EXPECT_EQ(bulk.sections[i].line_number, by_lines.sections[i].line_number);
    }
}

TEST(DocumentLines, RandomDocumentsReadAsLineByLine) {
    if (!fast_paths_enabled()) {
        GTEST_SKIP() << "fast paths are off: both readings are the same path";
    }
    // Lines that open, close or hide headings and fences, beside ordinary
    // text of every length (long ones span the sixteen-byte blocks).
    const std::vector<std::string> fragments = {
        "# Title", "## Notes", "## 1. Numbered", "##NoSpace", "### Deeper", "#hashtag", " # indented",
        "```", "```python", "~~~", "````", "   ```", "    ```", "  ~~~~", "``` trailing", "``", " text",
        "", "   ", "\t", "plain words", "x", "Ærø “quoted” — Москва", "a line long enough to cross a block or two of bytes",
        "---", "\r", "words\r", "`inline` code", "~strike~", "- item", "> quote", "1. step",
    };
    std::mt19937 random(20261213);
    std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> coin(0, 3);
    for (int round = 0; round < 20000; ++round) {
        std::string text = coin(random) == 0 ? "" : "---\ntitle: x\n---\n";
        const int lines = length(random);
        for (int line = 0; line < lines; ++line) {
            text += fragments[pick(random)];
            if (line + 1 < lines || coin(random) != 0) {
                text += coin(random) == 0 ? "\r\n" : "\n";
            }
        }
        expect_same_reading(text, "round " + std::to_string(round));
        if (HasFailure()) {
            FAIL() << "first difference in:\n" << text;
        }
    }
}

TEST(DocumentLines, RealCorpusReadsAsLineByLine) {
    if (!fast_paths_enabled()) {
        GTEST_SKIP() << "fast paths are off: both readings are the same path";
    }
    std::size_t documents = 0;
    for (const char* folder : {"/work/shared/corpus/real-large", "/work/shared/corpus/real-small"}) {
        if (!std::filesystem::is_directory(folder)) {
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::string content;
            int error_number = 0;
            if (entry.path().extension() != ".md" || !try_read_file(entry.path(), content, error_number)) {
                continue;
            }
            ++documents;
            expect_same_reading(content, entry.path().string());
            if (HasFailure()) {
                return;
            }
        }
    }
    if (documents == 0) {
        GTEST_SKIP() << "corpus not present";
    }
}

}  // namespace
}  // namespace vorn
