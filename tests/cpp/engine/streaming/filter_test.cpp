// Rows read from Python are judged by DirectComparison before they are built,
// so it must agree with the Evaluator on String and Int cells for every operator,
// literal kind and form of comparison; so must LikePattern's two matchers.

#include <gtest/gtest.h>

#include <cctype>
#include <string_view>

#include "vorn/engine/streaming/filter.hpp"
#include "vorn/query/parser.hpp"

namespace vorn {
namespace {

WhereClause condition(const std::string& text) {
    return *std::get<SelectQuery>(parse_query("SELECT a FROM t WHERE " + text)).where_clause;
}

const std::vector<std::string> texts{"", "a", "A", "ab", "abc", "b", "fix it", "FIX", "prefix", "x_y", "é", "É",
                                     "zz", "10", "-3", "null", "open", "Open", "\xe2\x84\xaa"};
const std::vector<std::int64_t> numbers{-5, -1, 0, 1, 3, 10, 42, INT64_MIN, INT64_MAX};

const std::vector<std::string> conditions{
    "a = 'ab'", "a != 'ab'", "a < 'b'", "a > 'b'", "a <= 'ab'", "a >= 'ab'", "a = 3", "a != 3", "a < 10",
    "a > -1", "a <= 0", "a >= 42", "a = 3.0", "a < 2.5", "a = true", "a = NULL", "a LIKE 'ab%'",
    "a LIKE '%FIX%'", "a NOT LIKE '_b%'", "a LIKE 'k'", "a LIKE 3", "a IN ('a', 'ab', 'zz')", "a IN (1, 3, 42)",
    "a IN ('a', 1)", "a IS NULL", "a IS NOT NULL", "'ab' = a", "a = a", "a + 1 = 4", "a = 'x' AND a = 'y'",
    "a = '2024-01-01'", "a > '5'", "a = '3'",
};

TEST(DirectComparison, AgreesWithTheEvaluatorOnTextAndIntCells) {
    Evaluator evaluator;
    for (const std::string& text : conditions) {
        const WhereClause clause = condition(text);
        const std::optional<DirectComparison> direct = DirectComparison::of(clause);
        if (!direct) {
            continue;
        }
        EXPECT_EQ(direct->column(), "a") << text;
        for (const std::string& cell : texts) {
            Row row;
            row.set("a", Value(cell));
            if (const auto outcome = direct->on_text(cell)) {
                EXPECT_EQ(*outcome, evaluator.evaluate(clause, row)) << text << " on '" << cell << "'";
            }
        }
        for (const std::int64_t number : numbers) {
            Row row;
            row.set("a", Value(number));
            if (const auto outcome = direct->on_int(number)) {
                EXPECT_EQ(*outcome, evaluator.evaluate(clause, row)) << text << " on " << number;
            }
        }
    }
}

TEST(DirectComparison, TakesTheCommonShapesAndLeavesTheRest) {
    for (const char* text : {"a = 'ab'", "a LIKE '%x%'", "a IN ('a', 'b')", "a IS NULL"}) {
        const auto direct = DirectComparison::of(condition(text));
        ASSERT_TRUE(direct.has_value()) << text;
        EXPECT_TRUE(direct->on_text("zz").has_value()) << text;
    }
    for (const char* text : {"a > 3", "a IN (1, 2)", "a IS NOT NULL"}) {
        const auto direct = DirectComparison::of(condition(text));
        ASSERT_TRUE(direct.has_value()) << text;
        EXPECT_TRUE(direct->on_int(7).has_value()) << text;
    }
    for (const char* text : {"a = a", "a + 1 = 4", "a = 'x' AND a = 'y'", "'ab' = a"}) {
        EXPECT_FALSE(DirectComparison::of(condition(text)).has_value()) << text;
    }
    // Kinds that compare by display text or numerically across kinds are
    // left to the evaluator.
    EXPECT_FALSE(DirectComparison::of(condition("a = 3"))->on_text("3").has_value());
    EXPECT_FALSE(DirectComparison::of(condition("a = 'x'"))->on_int(3).has_value());
    EXPECT_FALSE(DirectComparison::of(condition("a < 2.5"))->on_int(2).has_value());
}

// ASCII texts meet a byte search when the pattern has no '_', and the
// character matcher otherwise: both agree with a plain reference on every
// pair of ASCII bytes, within the eight-byte folding and in the tail after it.
TEST(LikePattern, ByteSearchAndCharacterMatcherFoldEveryAsciiByte) {
    const auto contains_folded = [](const std::string& text, char wanted) {
        for (std::size_t index = 1; index + 1 < text.size(); ++index) {
            if (std::tolower(static_cast<unsigned char>(text[index])) == std::tolower(static_cast<unsigned char>(wanted))) {
                return true;
            }
        }
        return false;
    };
    for (char wanted = 1; wanted > 0; ++wanted) {
        if (wanted == '%' || wanted == '_') {
            continue;
        }
        std::string pattern = "x%";
        pattern.push_back(wanted);
        pattern += "%y";
        const LikePattern bytes(pattern);
        pattern.front() = '_';
        pattern.back() = '_';
        const LikePattern characters(pattern);
        for (char present = 1; present > 0; ++present) {
            std::string long_text = "xabcd";
            long_text.push_back(present);
            long_text += "efghijky";
            std::string short_text = "x";
            short_text.push_back(present);
            short_text.push_back('y');
            for (const std::string& text : {long_text, short_text}) {
                const bool expected = contains_folded(text, wanted);
                EXPECT_EQ(bytes.matches(text), expected) << int(wanted) << " in " << text;
                EXPECT_EQ(characters.matches(text), expected) << int(wanted) << " in " << text;
            }
        }
    }
}

// A pattern '%{needle}%' of ASCII text is searched for without a folded
// copy: every ASCII byte as the needle's first, met at every place of a text
// across the eight-byte words and in the tail, with a second byte that does or
// does not follow.
TEST(LikePattern, ContainedNeedleIsFoundAtEveryPlace) {
    for (char wanted = 1; wanted > 0; ++wanted) {
        if (wanted == '%' || wanted == '_') {
            continue;
        }
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(wanted)));
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(wanted)));
        const LikePattern pattern(std::string("%") + wanted + "q%");
        for (std::size_t length = 2; length <= 19; ++length) {
            for (std::size_t place = 0; place + 1 < length; ++place) {
                std::string text(length, wanted == '.' ? ',' : '.');
                text[place] = place % 2 == 0 ? lower : upper;
                text[place + 1] = 'Q';
                EXPECT_TRUE(pattern.matches(text)) << int(wanted) << " at " << place << " of " << length;
                text[place + 1] = 'r';
                EXPECT_FALSE(pattern.matches(text)) << int(wanted) << " at " << place << " of " << length;
            }
        }
    }
}

TEST(LikePattern, ContainedNeedleInTextsBeyondAscii) {
    const LikePattern fix("%fix%");
    EXPECT_TRUE(fix.matches("\xc3\xa9t\xc3\xa9 FIX it"));   // found among ASCII bytes
    EXPECT_TRUE(fix.matches("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" "fIx"));  // right after bytes outside ASCII
    EXPECT_FALSE(fix.matches("\xc3\xa9t\xc3\xa9 fi x"));
    // KELVIN SIGN folds to 'k': only the search over characters finds it.
    EXPECT_TRUE(LikePattern("%ok%").matches("o\xe2\x84\xaa"));
    EXPECT_FALSE(LikePattern("%ok%").matches("o\xe2\x84\xab"));
}

}  // namespace
}  // namespace vorn
