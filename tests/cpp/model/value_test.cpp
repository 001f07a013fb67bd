// Value internals that Python cannot reach directly: float display, the
// partial ordering, equality and the calendar helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vorn/model/value.hpp"

namespace vorn {
namespace {

// Each case pins format_float to the shortest digits that read back to the same double, always in
// plain positional form: 1e21 is written as 22 digits rather than with an exponent, negative zero
// keeps its sign as "-0", and NaN and the two infinities get fixed words.
TEST(FormatFloat, ShortestRoundTripWithoutExponent) {
    const std::pair<double, const char*> cases[] = {
        {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1000000000000000000000"},
        {3.0, "3"},
        {-2.5, "-2.5"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1e-7, "0.0000001"},
        {123.456, "123.456"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [number, expected] : cases) {
        if (expected != nullptr) {
            EXPECT_EQ(format_float(number), expected) << number;
        }
    }
    // At the ends of the range the plain form grows long: 1.5e300 is "15" and 299 zeros, 301
    // digits in all, and the smallest subnormal, 5e-324, is "0." then 323 zeros then 5.
    EXPECT_EQ(format_float(1.5e300), "15" + std::string(299, '0'));
    EXPECT_EQ(format_float(5e-324), "0." + std::string(323, '0') + "5");
}

TEST(FormatFloat, ReadsBackToTheSameDouble) {
    const double samples[] = {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e17, 9007199254740993.0, 1e-300, 6.02214076e23, 12345.678e-9};
    for (double number : samples) {
        for (double value : {number, -number}) {
            const std::string text = format_float(value);
            // No 'e' may appear, so even 1e-300 must be spelled out in full.
            EXPECT_EQ(text.find('e'), std::string::npos) << text;
            EXPECT_EQ(std::stod(text), value) << text;
        }
    }
}

// Day counts from -800000 to 800000 in steps of 997, about 2190 years either side of day 0, must
// each give a valid civil date that converts back to the same count.
TEST(Dates, CivilRoundTripAcrossEras) {
    for (std::int32_t days = -800000; days <= 800000; days += 997) {
        const CivilDate civil = civil_from_date(Date{days});
        ASSERT_TRUE(is_valid_civil(civil));
        EXPECT_EQ(date_from_civil(civil).days, days);
    }
    EXPECT_EQ(date_from_civil({1970, 1, 1}).days, 0);
    // 1970 to 1999 is 30 * 365 + 7 leap days = 10957 days, plus 31 for January and 29 for February
    // of the leap year 2000, giving 11017.
    EXPECT_EQ(date_from_civil({2000, 3, 1}).days, 11017);
    // One second before day 0 must roll back to the previous calendar day, not show a negative
    // time.
    EXPECT_EQ(format_datetime(DateTime{-1, 0}), "1969-12-31T23:59:59");
}

// parse_date takes only a four-digit year, two-digit month and day, dashes, ASCII digits and
// nothing around them, and the day must exist: 2024 is a leap year, so February 29 passes there
// but not in 2023.
TEST(Dates, StrictParsers) {
    EXPECT_TRUE(parse_date("2024-02-29"));
    for (const char* bad : {"2024-02-30", "2023-02-29", "2024-2-01", "24-02-01", "2024-02-01 ", " 2024-02-01",
                            "2024/02/01", "2024-13-01", "2024-00-10", "２０２４-01-01"}) {
        EXPECT_FALSE(parse_date(bad)) << bad;
    }
    // The fraction is kept as nanoseconds, .250 giving 250,000,000, while format_datetime prints
    // only whole seconds.
    const std::optional<DateTime> quarter = parse_datetime("2024-05-01T10:30:00.250");
    ASSERT_TRUE(quarter);
    EXPECT_EQ(quarter->nanoseconds, 250'000'000u);
    EXPECT_EQ(format_datetime(*quarter), "2024-05-01T10:30:00");
    // Digits past the ninth are cut, not rounded: .1234567891 keeps 123456789.
    EXPECT_EQ(parse_datetime("2024-05-01T10:30:00.1234567891")->nanoseconds, 123'456'789u);
    // Rejected: a date alone, hour 24, minute 60, a dot with no digits, a zone suffix, a space for
    // the T, missing seconds and junk after the fraction.
    for (const char* bad : {"2024-05-01", "2024-05-01T24:00:00", "2024-05-01T10:60:00", "2024-05-01T10:30:00.",
                            "2024-05-01T10:30:00Z", "2024-05-01 10:30:00", "2024-05-01T10:30", "2024-05-01T10:30:00.5x"}) {
        EXPECT_FALSE(parse_datetime(bad)) << bad;
    }
}

TEST(Ordering, RulesInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Value date(*parse_date("2024-01-01"));
    // A date compares as midnight of its day: equivalent to that instant, and before any later
    // one, even half a second in.
    EXPECT_EQ(partial_cmp(date, Value(*parse_datetime("2024-01-01T00:00:00"))), std::partial_ordering::equivalent);
    EXPECT_EQ(partial_cmp(date, Value(*parse_datetime("2024-01-01T00:00:00.5"))), std::partial_ordering::less);
    EXPECT_EQ(partial_cmp(Value(*parse_datetime("2023-12-31T23:59:59")), date), std::partial_ordering::less);
    EXPECT_EQ(partial_cmp(Value(nan), Value(1)), std::partial_ordering::unordered);
    EXPECT_EQ(partial_cmp(Value(1), Value(1.0)), std::partial_ordering::equivalent);
    // A number and a text are not compared by numeric value here, since 10 is placed below "9".
    EXPECT_EQ(partial_cmp(Value(10), Value("9")), std::partial_ordering::less);
    EXPECT_EQ(partial_cmp(Value(), Value("a")), std::partial_ordering::less);
    EXPECT_EQ(partial_cmp(Value("é"), Value("z")), std::partial_ordering::greater);  // byte order
    EXPECT_EQ(partial_cmp(Value("ab"), Value("abc")), std::partial_ordering::less);
    EXPECT_EQ(partial_cmp(Value(false), Value(true)), std::partial_ordering::less);
    EXPECT_EQ(partial_cmp(Value(std::int64_t{-3}), Value(std::int64_t{2})), std::partial_ordering::less);
}

// Equality is stricter than partial_cmp: it needs the same alternative and payload, so integer 1
// and float 1.0 differ although they order as equivalent, and NaN is unequal even to itself.
TEST(Equality, SameVariantAndPayload) {
    EXPECT_FALSE(Value(1) == Value(1.0));
    EXPECT_TRUE(Value() == Value());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(Value(nan) == Value(nan));
    Dict first;
    first.set("a", Value(1));
    first.set("b", Value("x"));
    Dict second;
    second.set("b", Value("x"));
    second.set("a", Value(1));
    // Dicts holding the same keys and values are equal even though their keys were set in a
    // different order.
    EXPECT_TRUE(Value(first) == Value(second));
    second.set("a", Value(2));
    EXPECT_FALSE(Value(first) == Value(second));
    // A tenth of a second makes two datetimes unequal, though format_datetime prints both alike.
    EXPECT_FALSE(Value(*parse_datetime("2024-01-01T00:00:00")) == Value(*parse_datetime("2024-01-01T00:00:00.1")));
    // A dict displays as braces around "key: value" pairs; a list as its items joined by ", " with
    // no brackets.
    EXPECT_EQ(to_display_string(Value(first)), "{a: 1, b: x}");
    EXPECT_EQ(to_display_string(Value(List{"a", "b"})), "a, b");
}

}  // namespace
}  // namespace vorn
