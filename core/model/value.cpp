// Values: calendar arithmetic, the strict date parsers, display text,
// equality and the partial ordering. Rows are in row.cpp.

#include "vorn/model/value.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace vorn {

// ---------------------------------------------------------------- dates

namespace {

constexpr std::int64_t seconds_per_day = 86400;

bool is_leap_year(std::int64_t year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12 because it indexes lengths directly; is_valid_civil checks that range
// before calling.
unsigned days_in_month(std::int64_t year, unsigned month) noexcept {
    constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

// Fixed-width ASCII digits at `text[pos..pos+width)`, or -1.
int fixed_digits(std::string_view text, std::size_t pos, std::size_t width) noexcept {
    // Returns -1 when the text is too short or holds any non-digit. Widths used here are at most
    // 4, so the value stays small.
    if (pos + width > text.size()) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "YYYY-MM-DD" at the start of `text`; checks only the shape and ranges.
std::optional<Date> parse_date_prefix(std::string_view text) noexcept {
    // The dashes are tested before any digit. Text past ten characters is allowed, which lets
    // parse_datetime reuse this on its longer input.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const int year = fixed_digits(text, 0, 4);
    const int month = fixed_digits(text, 5, 2);
    const int day = fixed_digits(text, 8, 2);
    if (year < 0 || month < 0 || day < 0) {
        return std::nullopt;
    }
    // Four digits limit years to 0 through 9999. Month and day ranges, including day 29 of month 2
    // only in leap years, are left to is_valid_civil.
    const CivilDate civil{year, static_cast<unsigned>(month), static_cast<unsigned>(day)};
    if (!is_valid_civil(civil)) {
        return std::nullopt;
    }
    return date_from_civil(civil);
}

// Writes value in decimal, zero-padded to width digits with the sign before the zeros: -5 at width
// 4 gives -0005, and 12345 at width 4 stays 12345.
void append_padded(std::string& out, std::int64_t value, int width) {
    char buffer[24];
    const bool negative = value < 0;
    // Negating in unsigned arithmetic gives the magnitude even for the smallest int64, whose
    // signed negation does not fit.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
    (void)error;
    if (negative) {
        out.push_back('-');
    }
    for (int missing = width - static_cast<int>(end - buffer); missing > 0; --missing) {
        out.push_back('0');
    }
    out.append(buffer, end);
}

}  // namespace

// Days-from-civil and its inverse over the proleptic Gregorian calendar, by
// 400-year eras (each era has exactly 146097 days).
Date date_from_civil(CivilDate civil) noexcept {
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February count with the previous year.
    const std::int64_t year = static_cast<std::int64_t>(civil.year) - (civil.month <= 2 ? 1 : 0);
    // Floor division for negative years: year -1 gives (-1 - 399) / 400 = -1, so year_of_era is
    // 399 rather than -1.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t month_index = civil.month > 2 ? civil.month - 3 : civil.month + 9;
    // (153 * m + 2) / 5 is the number of days from the start of March to the start of shifted
    // month m: April (m = 1) gives 155 / 5 = 31, and May gives 308 / 5 = 61.
    const std::int64_t day_of_year = (153 * month_index + 2) / 5 + civil.day - 1;
    // Adds one leap day per four years and removes one per century. The 400-year rule never
    // applies inside an era, because year_of_era stays below 400.
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // The result is a signed day count from a fixed epoch, negative before it, narrowed to int32.
    return Date{static_cast<std::int32_t>(era * 146097 + day_of_era - 719468)};
}

CivilDate civil_from_date(Date date) noexcept {
    // Undoes date_from_civil's offset, then splits into era and day_of_era with the same floor
    // rule, here subtracting 146096 for negative counts.
    const std::int64_t days = static_cast<std::int64_t>(date.days) + 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    // Subtracting one day at each 4-, 100- and 400-year boundary removes the leap days, so
    // dividing by 365 gives the year within the era. Day 146096, the era's last, gives (146096 -
    // 100 + 4 - 1) / 365 = 399.
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Inverts the month formula: day_of_year 31, the first day of the shifted April, gives (155 +
    // 2) / 153 = 1.
    const std::int64_t month_index = (5 * day_of_year + 2) / 153;
    const unsigned day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
    // January and February move forward to the next year, undoing the March-based count.
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return CivilDate{static_cast<std::int32_t>(year), month, day};
}

bool is_valid_civil(CivilDate civil) noexcept {
    return civil.month >= 1 && civil.month <= 12 && civil.day >= 1 &&
           civil.day <= days_in_month(civil.year, civil.month);
}

std::optional<Date> parse_date(std::string_view text) noexcept {
    // Requires exactly ten characters, so a trailing time or space is rejected.
    if (text.size() != 10) {
        return std::nullopt;
    }
    return parse_date_prefix(text);
}

std::optional<DateTime> parse_datetime(std::string_view text) noexcept {
    // YYYY-MM-DDTHH:MM:SS, then optionally "." and fraction digits; digits
    // past the ninth are read and ignored.
    if (text.size() < 19 || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const std::optional<Date> date = parse_date_prefix(text);
    const int hour = fixed_digits(text, 11, 2);
    const int minute = fixed_digits(text, 14, 2);
    const int second = fixed_digits(text, 17, 2);
    // Hours must be 0 to 23 and minutes and seconds 0 to 59, so a second of 60 is rejected.
    if (!date || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    std::uint32_t nanoseconds = 0;
    if (text.size() > 19) {
        // A dot must follow the seconds and must itself be followed by at least one digit; any
        // other character there fails.
        if (text[19] != '.' || text.size() == 20) {
            return std::nullopt;
        }
        // Each digit is weighted by its place: ".5" gives 500000000 ns and ".123" gives 123000000.
        std::uint32_t scale = 100'000'000;
        for (std::size_t i = 20; i < text.size(); ++i) {
            const char c = text[i];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            nanoseconds += static_cast<std::uint32_t>(c - '0') * scale;
            scale /= 10;
        }
    }
    // Seconds counted from midnight of Date{0}, with no time zone read; day 1 at 00:00:01 gives
    // 86401.
    return DateTime{static_cast<std::int64_t>(date->days) * seconds_per_day + hour * 3600 + minute * 60 + second,
                    nanoseconds};
}

// The year is padded to four digits; years past 9999 print longer, and negative years get a
// leading minus.
std::string format_date(Date date) {
    const CivilDate civil = civil_from_date(date);
    std::string out;
    out.reserve(10);
    append_padded(out, civil.year, 4);
    out.push_back('-');
    append_padded(out, civil.month, 2);
    out.push_back('-');
    append_padded(out, civil.day, 2);
    return out;
}

std::string format_datetime(DateTime value) {
    // Floor division keeps times before 1970 on the right day.
    std::int64_t days = value.seconds / seconds_per_day;
    std::int64_t second_of_day = value.seconds % seconds_per_day;
    // With seconds -1, days is 0 and the remainder -1; the correction gives days -1 and second
    // 86399, printed as T23:59:59 on the previous day. Nanoseconds are not printed.
    if (second_of_day < 0) {
        second_of_day += seconds_per_day;
        --days;
    }
    std::string out = format_date(Date{static_cast<std::int32_t>(days)});
    out.push_back('T');
    append_padded(out, second_of_day / 3600, 2);
    out.push_back(':');
    append_padded(out, second_of_day / 60 % 60, 2);
    out.push_back(':');
    append_padded(out, second_of_day % 60, 2);
    return out;
}

// ---------------------------------------------------------------- values

const Value* Dict::find(std::string_view key) const noexcept {
    // Linear search that returns the first entry with the key, or null if none has it.
    for (const DictEntry& entry : entries) {
        if (entry.key == key) {
            return &entry.value;
        }
    }
    return nullptr;
}

// Replaces an existing key's value in place or appends a new entry, so keys stay unique and
// insertion order is kept.
void Dict::set(std::string key, Value value) {
    for (DictEntry& entry : entries) {
        if (entry.key == key) {
            entry.value = std::move(value);
            return;
        }
    }
    entries.push_back(DictEntry{std::move(key), std::move(value)});
}

bool operator==(const Value& left, const Value& right) {
    // Values of different kinds are never equal here, so Int 1 and Float 1.0 differ, though
    // partial_cmp finds them equivalent.
    if (left.kind() != right.kind()) {
        return false;
    }
    switch (left.kind()) {
        case Value::Kind::Null: return true;
        case Value::Kind::String: return left.as_string() == right.as_string();
        case Value::Kind::Int: return left.as_int() == right.as_int();
        case Value::Kind::Float: return left.as_float() == right.as_float();
        case Value::Kind::Bool: return left.as_bool() == right.as_bool();
        case Value::Kind::Date: return left.as_date() == right.as_date();
        case Value::Kind::DateTime: return left.as_datetime() == right.as_datetime();
        case Value::Kind::List: return left.as_list() == right.as_list();
        case Value::Kind::Dict: {
            // Keys are unique within a Dict, so equal sizes plus every left
            // entry found equal on the right means the same map.
            const Dict& a = left.as_dict();
            const Dict& b = right.as_dict();
            if (a.entries.size() != b.entries.size()) {
                return false;
            }
            for (const DictEntry& entry : a.entries) {
                const Value* other = b.find(entry.key);
                if (other == nullptr || !(*other == entry.value)) {
                    return false;
                }
            }
            return true;
        }
    }
    return false;
}

std::string format_float(double number) {
    if (std::isnan(number)) {
        return "NaN";
    }
    if (std::isinf(number)) {
        return number < 0 ? "-inf" : "inf";
    }
    // The shortest round-trip digits come from to_chars in scientific form
    // ("d.ddde±XX"); the decimal point is then placed by hand so the text
    // never uses an exponent.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
    (void)error;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::string out;
    if (text.front() == '-') {
        out.push_back('-');
        text.remove_prefix(1);
    }
    const std::size_t exponent_at = text.find('e');
    // Gathers the significand's digits without its point: "1.2345e+03" gives "12345". A one-digit
    // significand such as "5e-02" has no point, hence the length check.
    std::string digits(1, text[0]);
    if (exponent_at > 1) {
        digits.append(text.substr(2, exponent_at - 2));
    }
    std::string_view exponent_text = text.substr(exponent_at + 1);
    const bool negative_exponent = exponent_text.front() == '-';
    exponent_text.remove_prefix(1);  // to_chars always writes the sign
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    if (negative_exponent) {
        exponent = -exponent;
    }

    const int digit_count = static_cast<int>(digits.size());
    // For example, 0.05 ("5e-02") gives "0." plus one zero plus "5", and 1e20 ("1e+20") gives "1"
    // followed by twenty zeros.
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else if (exponent >= digit_count - 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent - (digit_count - 1)), '0');
    } else {
        // 1234.5 ("1.2345e+03": five digits, exponent 3) splits after four digits into "1234.5".
        out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(exponent + 1));
    }
    return out;
}

namespace {

// Null adds nothing. A Dict prints as {key: value, ...} in entry order, with nested values
// rendered recursively by this same function.
void append_display(std::string& out, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null: return;
        case Value::Kind::String: out += value.as_string(); return;
        case Value::Kind::Int: {
            char buffer[24];
            auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value.as_int());
            (void)error;
            out.append(buffer, end);
            return;
        }
        case Value::Kind::Float: out += format_float(value.as_float()); return;
        case Value::Kind::Bool: out += value.as_bool() ? "true" : "false"; return;
        case Value::Kind::Date: out += format_date(value.as_date()); return;
        case Value::Kind::DateTime: out += format_datetime(value.as_datetime()); return;
        // List items are strings appended as they are, comma-separated and unquoted: items a and b
        // give "a, b".
        case Value::Kind::List: {
            const List& items = value.as_list();
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i > 0) {
                    out += ", ";
                }
                out += items[i];
            }
            return;
        }
        case Value::Kind::Dict: {
            out.push_back('{');
            const Dict& map = value.as_dict();
            for (std::size_t i = 0; i < map.entries.size(); ++i) {
                if (i > 0) {
                    out += ", ";
                }
                out += map.entries[i].key;
                out += ": ";
                append_display(out, map.entries[i].value);
            }
            out.push_back('}');
            return;
        }
    }
}

std::partial_ordering compare_bytes(std::string_view left, std::string_view right) noexcept {
    // char_traits<char> compares as unsigned char, i.e. byte-wise UTF-8 order.
    const int result = left.compare(right);
    return result < 0 ? std::partial_ordering::less
                      : (result > 0 ? std::partial_ordering::greater : std::partial_ordering::equivalent);
}

DateTime midnight_of(Date date) noexcept { return DateTime{static_cast<std::int64_t>(date.days) * seconds_per_day, 0}; }

}  // namespace

// A String is returned directly without the append path; Null gives an empty string.
std::string to_display_string(const Value& value) {
    if (value.kind() == Value::Kind::String) {
        return value.as_string();
    }
    std::string out;
    append_display(out, value);
    return out;
}

// Kind pairs are tried in order. Any pair no branch handles, such as String with Int or Null with
// anything, falls back to a byte-wise comparison of display texts.
std::partial_ordering partial_cmp(const Value& left, const Value& right) {
    using Kind = Value::Kind;
    const Kind a = left.kind();
    const Kind b = right.kind();
    if (a == Kind::String && b == Kind::String) {
        return compare_bytes(left.as_string(), right.as_string());
    }
    // Two Ints compare exactly as integers; going through double could make distinct values above
    // 2^53 compare equal.
    if (a == Kind::Int && b == Kind::Int) {
        return left.as_int() <=> right.as_int();
    }
    const bool left_number = a == Kind::Int || a == Kind::Float;
    const bool right_number = b == Kind::Int || b == Kind::Float;
    if (left_number && right_number) {
        // An Int against a Float is compared as doubles, so Int 1 and Float 1.0 are equivalent.
        const double x = a == Kind::Int ? static_cast<double>(left.as_int()) : left.as_float();
        const double y = b == Kind::Int ? static_cast<double>(right.as_int()) : right.as_float();
        return x <=> y;  // unordered when either is NaN
    }
    if (a == Kind::Bool && b == Kind::Bool) {
        return left.as_bool() <=> right.as_bool();
    }
    // A Date stands for midnight of its day, so it equals exactly that
    // moment and is less than any later moment of the same day.
    if ((a == Kind::Date || a == Kind::DateTime) && (b == Kind::Date || b == Kind::DateTime)) {
        const DateTime x = a == Kind::Date ? midnight_of(left.as_date()) : left.as_datetime();
        const DateTime y = b == Kind::Date ? midnight_of(right.as_date()) : right.as_datetime();
        return x <=> y;
    }
    // For example, Int 10 against String "9" compares "10" with "9" and comes out less, as does
    // Null, displayed empty, against any nonempty text.
    return compare_bytes(to_display_string(left), to_display_string(right));
}

}  // namespace vorn
