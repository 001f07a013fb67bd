// The ASCII scan that reads eight bytes at a time: where it stops for every
// kind of byte at every place in and around a word, compared with a plain
// byte loop; UTF-8 validation, which skips ASCII runs with it; and trimming,
// which judges ASCII bytes without decoding them.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vorn/base/text.hpp"

namespace vorn::text {
namespace {

bool belongs(unsigned char byte, AsciiRun run) {
    return byte < 0x80 && (run == AsciiRun::any || (byte >= 0x20 && byte != 0x7F) || byte == '\n');
}

std::size_t reference_prefix_length(const std::string& text, AsciiRun run) {
    std::size_t length = 0;
    while (length < text.size() && belongs(static_cast<unsigned char>(text[length]), run)) {
        ++length;
    }
    return length;
}

bool reference_is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (decode_next(text, pos) == invalid_code_point) {
            return false;
        }
    }
    return true;
}

struct PrefixCase {
    std::string text;
    AsciiRun run;
    std::size_t length;
};

TEST(AsciiPrefixLength, StopsAtTheFirstByteOutsideTheRun) {
    const std::vector<PrefixCase> cases = {
        {"", AsciiRun::any, 0},
        {"abcdefgh", AsciiRun::any, 8},
        {"abcdefghijklmnopq", AsciiRun::any, 17},
        {"abcdefg\xC3\xA9", AsciiRun::any, 7},
        {"abcdefgh\xC3\xA9", AsciiRun::any, 8},
        {"\xFF" "abcdefgh", AsciiRun::any, 0},
        {std::string("\0\t\n\r\x1F\x7F ~", 8), AsciiRun::any, 8},
        {std::string("ab\0cdefgh", 9), AsciiRun::text_lines, 2},
        {"key: value\nnext: 1\n", AsciiRun::text_lines, 19},
        {"key: value\r\nnext", AsciiRun::text_lines, 10},
        {"tab\there", AsciiRun::text_lines, 3},
        {"abcdefgh\x7F", AsciiRun::text_lines, 8},
        {" !~ !~ !~ !~", AsciiRun::text_lines, 12},
        // A control byte directly below a space or a line feed.
        {"abc\x1F     ", AsciiRun::text_lines, 3},
        {"abc\x0B\n\n\n\n", AsciiRun::text_lines, 3},
        {"abcdefg\x80", AsciiRun::text_lines, 7},
    };
    for (const PrefixCase& example : cases) {
        EXPECT_EQ(ascii_prefix_length(example.text, example.run), example.length)
            << testing::PrintToString(example.text) << (example.run == AsciiRun::any ? " any" : " text lines");
    }
}

// One byte of each value at each place of a text that spans three words,
// then random texts of the bytes at the edges of both runs.
TEST(AsciiPrefixLength, AgreesWithAByteLoop) {
    for (AsciiRun run : {AsciiRun::any, AsciiRun::text_lines}) {
        for (int byte = 0; byte < 256; ++byte) {
            for (std::size_t place = 0; place < 24; ++place) {
                std::string text(24, 'a');
                text[place] = static_cast<char>(byte);
                ASSERT_EQ(ascii_prefix_length(text, run), reference_prefix_length(text, run))
                    << "byte " << byte << " at " << place;
            }
        }
    }
    const std::string edges("\x00\x09\x0A\x0B\x0D\x1F\x20\x21\x7E\x7F\x80\xBF\xC3\xFF" "a", 15);
    std::mt19937 random(20240307);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    std::uniform_int_distribution<std::size_t> pick(0, edges.size() - 1);
    std::uniform_int_distribution<int> mostly_plain(0, 7);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (std::size_t count = length(random); count > 0; --count) {
            text.push_back(mostly_plain(random) != 0 ? 'x' : edges[pick(random)]);
        }
        for (AsciiRun run : {AsciiRun::any, AsciiRun::text_lines}) {
            ASSERT_EQ(ascii_prefix_length(text, run), reference_prefix_length(text, run))
                << testing::PrintToString(text);
        }
        ASSERT_EQ(is_valid_utf8(text), reference_is_valid_utf8(text)) << testing::PrintToString(text);
    }
}

TEST(IsValidUtf8, SequencesAtWordEdges) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"abcdefgh", true},
        {"abcdefg\xC3\xA9" "abcdefgh", true},  // a character across a word boundary
        {"abcdefgh\xF0\x9F\x98\x80", true},
        {"abcdefgh\xC3", false},               // cut short at the end
        {"abcdefg\xC3" "abcdefgh", false},     // lead byte followed by ASCII
        {"abcdefghijklmno\x80", false},        // stray continuation byte
        {"\xED\xA0\x80", false},               // a surrogate
        {"\xC0\xAF", false},                   // an overlong form
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(is_valid_utf8(text), valid) << testing::PrintToString(text);
    }
}


// Trimming by decoding every code point at both ends, as the rule reads.
std::string_view reference_trim(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> points;  // start and end of each code point
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = decode_next(text, pos);
        if (!is_white_space(c)) {
            points.emplace_back(start, pos);
        }
    }
    if (points.empty()) {
        return text.substr(text.size());
    }
    return text.substr(points.front().first, points.back().second - points.front().first);
}

TEST(Trim, AgreesWithDecodingEveryCodePoint) {
    // ASCII white space and its neighbours, Unicode white space (NEL, NBSP,
    // ideographic space, line and paragraph separators), other non-ASCII
    // text and bytes that are no UTF-8.
    const std::vector<std::string> pieces = {
        " ", "\t", "\n", "\r", "\v", "\f", "\x08", "\x0E", "\x1F", "!", "a", "\xC2\x85", "\xC2\xA0", "\xE3\x80\x80",
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\x8A", "\xE2\x80\x8B", "\xC3\xA9", "\xE6\x97\xA5", "\x80", "\xFF", "\xC2",
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 8);
    for (int round = 0; round < 50000; ++round) {
        std::string text;
        for (int piece = length(random); piece > 0; --piece) {
            text += pieces[pick(random)];
        }
        ASSERT_EQ(trim(text), reference_trim(text)) << "text of " << text.size() << " bytes, round " << round;
        ASSERT_EQ(trim_start(text).empty(), reference_trim(text).empty());
    }
}

}  // namespace
}  // namespace vorn::text
