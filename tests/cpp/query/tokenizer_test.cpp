// The query tokenizer: token kinds, values and raw texts, including where a
// date, a number or an operator ends, and the keyword table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/query/tokenizer.hpp"

namespace vorn {
namespace {

// Each token shows as kind:value, with the raw text in angle brackets only when it differs, as in
// keyword:SELECT<select> for a lowercase keyword.
std::string describe(const std::vector<Token>& tokens) {
    std::string text;
    for (const Token& token : tokens) {
        if (!text.empty()) {
            text += " ";
        }
        text += std::string(token_kind_name(token.kind)) + ":" + token.value;
        if (token.raw != token.value) {
            text += "<" + token.raw + ">";
        }
    }
    return text;
}

struct TokenCase {
    const char* text;
    const char* tokens;
};

class Tokenize : public testing::TestWithParam<TokenCase> {};

TEST_P(Tokenize, KindsValuesAndRawText) { EXPECT_EQ(describe(tokenize(GetParam().text)), GetParam().tokens); }

// Keywords are uppercased in the value; backquotes are stripped; a dash directly between a name
// and digits stays in the name, but with spaces it is an operator; "<>" is two operators and a
// lone "!" is dropped; dates take unpadded parts and a time after one space or a T, but not after
// two spaces; two-digit seconds are needed or the date stops at the minutes; a trailing semicolon
// is dropped; double quotes, brackets and braces all make names; bytes that are not valid text are
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tokenize,
    testing::Values(
        TokenCase{"select * from T", "keyword:SELECT<select> op:* keyword:FROM<from> ident:T"},
        TokenCase{"SELECT * FROM `order`", "keyword:SELECT op:* keyword:FROM ident:order<`order`>"},
        TokenCase{"a = 'it\\'s'", "ident:a op:= string:it\\'s<'it\\'s'>"},
        TokenCase{"price-1 > 0", "ident:price-1 op:> number:0"},
        TokenCase{"price - 1", "ident:price op:- number:1"},
        TokenCase{"a <> 1", "ident:a op:< op:> number:1"},
        TokenCase{"a<=b>=c!=d!e", "ident:a op:<= ident:b op:>= ident:c op:!= ident:d ident:e"},
        TokenCase{"d = 2024-03-07", "ident:d op:= date:2024-03-07"},
        TokenCase{"2024-3-7 2024-03-07T10:30:00Z", "date:2024-3-7 date:2024-03-07T10:30:00Z"},
        TokenCase{"2024-03-07 9:30", "date:2024-03-07 9:30"},
        TokenCase{"2024-03-07  9:30", "date:2024-03-07 number:9 number:30"},
        TokenCase{"2024-03-07T10:30:5", "date:2024-03-07T10:30 number:5"},
        TokenCase{"2024-03-07T10:30.5+05:3", "date:2024-03-07T10:30.5 op:+ number:05 number:3"},
        TokenCase{"2024-03-07T10:30+0530", "date:2024-03-07T10:30+0530"},
        TokenCase{"2024-03-071", "date:2024-03-07 number:1"},
        TokenCase{"10-20", "number:10 op:- number:20"},
        TokenCase{"20240-1-2", "number:20240 op:- number:1 op:- number:2"},
        TokenCase{"1.5 1. .5 1.2.3", "number:1.5 number:1 number:5 number:1.2 number:3"},
        TokenCase{"SELECT a FROM t;", "keyword:SELECT ident:a keyword:FROM ident:t"},
        TokenCase{"\"Bob\" [x] {y}", "ident:Bob ident:x ident:y"},
        TokenCase{"'open `x` 'y'", "string:open `x` <'open `x` '> ident:y"},
        TokenCase{"``x`", "ident:x<`x`>"},
        TokenCase{"`a b`", "ident:a b<`a b`>"},
        TokenCase{"'a\\\nb' c", "ident:a ident:b ident:c"},
        TokenCase{"'\xc3\xa9\\\xc3\xa9'", "string:\xc3\xa9\\\xc3\xa9<'\xc3\xa9\\\xc3\xa9'>"},
        TokenCase{"_x.y/z-1 x2", "ident:_x.y/z-1 ident:x2"},
        TokenCase{"\xd9\xa1\xd9\xa2 caf\xc3\xa9", "number:\xd9\xa1\xd9\xa2 ident:caf\xc3\xa9"},
        // Letters of every script make names; other characters outside ASCII
        // (no-break space, a sign, a lone combining mark) are dropped.
        TokenCase{"gr\xc3\xb6\xc3\x9f" "e \xe6\x9d\xb1\xe4\xba\xac \xc3\xa9" "1", "ident:gr\xc3\xb6\xc3\x9f" "e ident:\xe6\x9d\xb1\xe4\xba\xac ident:\xc3\xa9" "1"},
        TokenCase{"a\xc2\xa0" "b x\xe2\x89\xa5" "1 \xcc\x81" "e", "ident:a ident:b ident:x number:1 ident:e"},
        TokenCase{"rank Row_Number current_date", "keyword:RANK<rank> keyword:ROW_NUMBER<Row_Number> "
                                                  "keyword:CURRENT_DATE<current_date>"},
        TokenCase{"count true distinct", "ident:count ident:true ident:distinct"},
        TokenCase{"\xff\xfe a", "ident:a"}));

// is_keyword matches uppercase spellings only; NULL and LEFT are keywords but not reserved, and
// COUNT is not a keyword at all.
TEST(Keywords, ReservedAreAllButNullAndLeft) {
    EXPECT_TRUE(is_keyword("NULL"));
    EXPECT_TRUE(is_keyword("LEFT"));
    EXPECT_FALSE(is_reserved_keyword("NULL"));
    EXPECT_FALSE(is_reserved_keyword("LEFT"));
    EXPECT_TRUE(is_reserved_keyword("LEAD"));
    EXPECT_TRUE(is_reserved_keyword("SELECT"));
    EXPECT_FALSE(is_keyword("select"));
    EXPECT_FALSE(is_keyword("COUNT"));
}

}  // namespace
}  // namespace vorn
