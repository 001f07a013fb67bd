// The fitted text table of SELECT results, which Python reaches only through
// a table's execute method: widths, alignment, shortening and the terminal
// width read from COLUMNS.

#include <gtest/gtest.h>

#include <cstdlib>

#include "vorn/engine/projector.hpp"

namespace vorn {
namespace {

// Sets COLUMNS for one test and restores the previous value afterwards.
class ColumnsVariable {
public:
    // Saves COLUMNS if it is set and then sets it to value, or unsets it when value is nullptr.
    explicit ColumnsVariable(const char* value) {
        if (const char* previous = std::getenv("COLUMNS")) {
            previous_ = previous;
        }
        if (value != nullptr) {
            setenv("COLUMNS", value, 1);
        } else {
            unsetenv("COLUMNS");
        }
    }
    // Restores the saved value, or unsets COLUMNS if it was unset before. Copying is deleted so
    // this restore runs only once per saved value.
    ~ColumnsVariable() {
        if (previous_) {
            setenv("COLUMNS", previous_->c_str(), 1);
        } else {
            unsetenv("COLUMNS");
        }
    }
    ColumnsVariable(const ColumnsVariable&) = delete;
    ColumnsVariable& operator=(const ColumnsVariable&) = delete;

private:
    // Empty when COLUMNS was not set at construction.
    std::optional<std::string> previous_;
};

Row row(std::initializer_list<std::pair<const char*, Value>> entries) {
    Row result;
    for (const auto& [name, value] : entries) {
        result.set(name, value);
    }
    return result;
}

TEST(Projector, NoRowsOrNoColumns) {
    EXPECT_EQ(format_results({}, {"a"}, "table"), "No results.");
    EXPECT_EQ(format_results({row({{"a", 1}})}, {}, "table"), "No results.");
}

// The age column is right-aligned because the first row's 7 is a number. The code column stays
// left-aligned because the first row's "x" is text, even though the next row holds 5. Row C's
// missing cells print as blanks.
TEST(Projector, AlignsNumbersByTheFirstRow) {
    const ColumnsVariable columns("80");
    const std::vector<Row> rows{
        row({{"name", "Al"}, {"age", 7}, {"code", "x"}}),
        row({{"name", "Bea"}, {"age", 1234}, {"code", 5}}),
        row({{"name", "C"}}),
    };
    EXPECT_EQ(format_results(rows, {"name", "age", "code"}, "table"),
              "name  age   code\n"
              "----  ----  ----\n"
              "Al       7  x   \n"
              "Bea   1234  5   \n"
              "C               ");
}

// The newline becomes a space and the outer spaces are trimmed, so the cell is "two lines", 9
// characters wide.
TEST(Projector, CellsAreFlattenedAndTrimmed) {
    const ColumnsVariable columns("80");
    const std::vector<Row> rows{row({{"note", "  two\nlines  "}, {"n", 1.5}})};
    EXPECT_EQ(format_results(rows, {"note", "n"}, "table"),
              "note       n  \n"
              "---------  ---\n"
              "two lines  1.5");
}

TEST(Projector, ScalesWideTablesToTheTerminal) {
    const ColumnsVariable columns("20");
    const std::vector<Row> rows{row({{"a", std::string(30, 'x')}, {"b", std::string(10, 'y')}})};
    // available 18; caps 30*18/40 = 13 and max(4, 10*18/40) = 4, sum 17 fits.
    EXPECT_EQ(format_results(rows, {"a", "b"}, "table"),
              "a              b   \n"
              "-------------  ----\n"
              "xxxxxxxxxx...  y...");
}

// Four columns with three 2-space gaps leave 10 - 6 = 4. Every column is held at the floor of 4,
// so the 22-character table is wider than the terminal.
TEST(Projector, EveryColumnStopsAtTheFloor) {
    const ColumnsVariable columns("10");
    const std::vector<Row> rows{row({{"a", "aaaaaaaaaa"}, {"b", "bbbbbbbbbb"}, {"c", "cccccccccc"}, {"d", "dddddddddd"}})};
    EXPECT_EQ(format_results(rows, {"a", "b", "c", "d"}, "table"),
              "a     b     c     d   \n"
              "----  ----  ----  ----\n"
              "a...  b...  c...  d...");
}

TEST(Projector, WidestRightmostColumnsGiveWayFirst) {
    const ColumnsVariable columns("25");
    // available 21, natural 20 + 20 + 1: caps 10, 10 and the floor 4 make 24;
    // b, then a (now the widest), then b again give up one character each.
    const std::vector<Row> rows{row({{"a", std::string(20, 'x')}, {"b", std::string(20, 'y')}, {"c", "z"}})};
    EXPECT_EQ(format_results(rows, {"a", "b", "c"}, "table"),
              "a          b         c\n"
              "---------  --------  -\n"
              "xxxxxx...  yyyyy...  z");
}

// "été indien" is 10 characters, so its first three characters plus "..." fill the 6. The text is
// trimmed before it is measured, and a text of exactly the limit is kept whole.
TEST(Projector, TruncateCountsCharactersNotBytes) {
    EXPECT_EQ(truncate_str("\u00e9t\u00e9 indien", 6), "\u00e9t\u00e9...");
    EXPECT_EQ(truncate_str("  short\n", 6), "short");
    EXPECT_EQ(truncate_str("exactly", 7), "exactly");
}

TEST(Projector, TerminalColumnsSetting) {
    // A leading plus sign is accepted. Zero, an empty text, a sign of minus, leading spaces,
    // trailing characters and a number too large to hold are all refused.
    EXPECT_EQ(parse_terminal_columns("80"), 80u);
    EXPECT_EQ(parse_terminal_columns("+80"), 80u);
    EXPECT_EQ(parse_terminal_columns("0"), std::nullopt);
    EXPECT_EQ(parse_terminal_columns(""), std::nullopt);
    EXPECT_EQ(parse_terminal_columns("-5"), std::nullopt);
    EXPECT_EQ(parse_terminal_columns(" 80"), std::nullopt);
    EXPECT_EQ(parse_terminal_columns("80x"), std::nullopt);
    EXPECT_EQ(parse_terminal_columns("99999999999999999999999"), std::nullopt);
    const ColumnsVariable unusable("wide");
    EXPECT_GT(terminal_width(), 0u);
    // The second object saves "wide", so the two destructors, running in reverse order, restore
    // "wide" and then the value COLUMNS had before the test.
    const ColumnsVariable set("33");
    EXPECT_EQ(terminal_width(), 33u);
}

}  // namespace
}  // namespace vorn
