// Value-level helpers of the query engine: arithmetic that never fails, date
// arithmetic on days since the epoch, the local clock, the ORDER BY comparison
// and the key encodings for grouping and DISTINCT.

#include "vorn/engine/values.hpp"

#include <time.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace vorn::engine {

namespace {

// One day is 86,400 seconds; DateTime moments convert to day numbers by dividing by this, with no
// leap seconds.
constexpr std::int64_t seconds_per_day = 86'400;

// The calendar range date arithmetic may produce: years -262144 to 262143.
std::int64_t first_supported_day() { return date_from_civil({-262'144, 1, 1}).days; }
// add_days returns Null for any result outside these two day numbers. The check runs before the
// int32 cast of a Date's day count, so that cast never wraps.
std::int64_t last_supported_day() { return date_from_civil({262'143, 12, 31}).days; }

bool is_number(const Value& value) {
    return value.kind() == Value::Kind::Int || value.kind() == Value::Kind::Float;
}

// An Int above 2^53 in magnitude may round to the nearest double, so mixed Int and Float
// arithmetic can lose low digits.
double as_double(const Value& value) {
    return value.kind() == Value::Kind::Int ? static_cast<double>(value.as_int()) : value.as_float();
}

// Converting an unsigned value beyond the int64 range gives its two's-complement value (defined
// since C++20). Sums computed on uint64 therefore wrap instead of hitting undefined signed
// overflow.
std::int64_t wrap(std::uint64_t bits) { return static_cast<std::int64_t>(bits); }

// Add, Sub and Mul wrap modulo 2^64; for example, INT64_MAX + 1 gives INT64_MIN. Division or
// remainder by zero gives Null rather than failing.
Value integer_arithmetic(std::int64_t left, ArithOp op, std::int64_t right) {
    const auto left_bits = static_cast<std::uint64_t>(left);
    const auto right_bits = static_cast<std::uint64_t>(right);
    switch (op) {
        case ArithOp::Add: return wrap(left_bits + right_bits);
        case ArithOp::Sub: return wrap(left_bits - right_bits);
        case ArithOp::Mul: return wrap(left_bits * right_bits);
        case ArithOp::Div:
            if (right == 0) {
                return Value();
            }
            // The one overflowing quotient wraps, like the other operators.
            if (left == std::numeric_limits<std::int64_t>::min() && right == -1) {
                return left;
            }
            return left / right;
        case ArithOp::Mod:
            if (right == 0) {
                return Value();
            }
            // Every remainder by -1 is 0, and returning it directly avoids INT64_MIN % -1, which
            // overflows in C++.
            if (right == -1) {
                return std::int64_t{0};
            }
            // The remainder takes the sign of left, as C++ truncating division defines: -7 % 3 is
            // -1 and 7 % -3 is 1.
            return left % right;
    }
    // Reached only for an op value outside the enum's named cases, which gives Null.
    return Value();
}

// Division and remainder by zero, including -0.0 since it compares equal to 0.0, give Null like
// the integer case. Overflow to infinity and NaN operands pass through unchanged.
Value float_arithmetic(double left, ArithOp op, double right) {
    switch (op) {
        case ArithOp::Add: return left + right;
        case ArithOp::Sub: return left - right;
        case ArithOp::Mul: return left * right;
        case ArithOp::Div: return right == 0.0 ? Value() : Value(left / right);
        case ArithOp::Mod: return right == 0.0 ? Value() : Value(std::fmod(left, right));
    }
    return Value();
}

// A Date counts as midnight of its day.
DateTime as_datetime(const Value& value) {
    if (value.kind() == Value::Kind::Date) {
        // Example: day -1 becomes -86,400 seconds, the first moment of the day before the epoch.
        return DateTime{static_cast<std::int64_t>(value.as_date().days) * seconds_per_day, 0};
    }
    return value.as_datetime();
}

bool is_temporal(const Value& value) {
    return value.kind() == Value::Kind::Date || value.kind() == Value::Kind::DateTime;
}

// Truncates toward zero, so -2.7 gives -2. NaN counts as 0. Values at or beyond ±2^63 saturate,
// because converting them to int64 would be undefined; the range checks in add_days then turn such
// counts into Null.
std::int64_t truncated_day_count(double count) {
    if (std::isnan(count)) {
        return 0;
    }
    if (count >= 9.2233720368547758e18) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (count <= -9.2233720368547758e18) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(count);
}

// Breaks the wall clock's seconds into local calendar fields and rebuilds the day count with
// date_from_civil. The result counts local time from the epoch's midnight, not UTC. tm_year counts
// from 1900 and tm_mon from 0, hence the adjustments.
DateTime local_now(std::int64_t& day_number) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const Date date = date_from_civil(
        {local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday)});
    day_number = date.days;
    // tm_sec can reach 60 during a leap second; clamping it to 59 keeps the second of the day
    // below 86,400 so the moment stays within its day.
    const std::int64_t second_of_day = local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
    return DateTime{day_number * seconds_per_day + second_of_day, static_cast<std::uint32_t>(now.tv_nsec)};
}

}  // namespace

// Two Ints stay integral, while any mix with Float goes through double: 7 / 2 is 3 but 7 / 2.0 is
// 3.5. Any other kind, Null included, gives Null.
Value arithmetic(const Value& left, ArithOp op, const Value& right) {
    if (left.kind() == Value::Kind::Int && right.kind() == Value::Kind::Int) {
        return integer_arithmetic(left.as_int(), op, right.as_int());
    }
    if (is_number(left) && is_number(right)) {
        return float_arithmetic(as_double(left), op, as_double(right));
    }
    return Value();
}

Value negate(const Value& operand) {
    switch (operand.kind()) {
        // Negating through uint64 makes -INT64_MIN wrap back to INT64_MIN instead of overflowing.
        case Value::Kind::Int: return wrap(0 - static_cast<std::uint64_t>(operand.as_int()));
        case Value::Kind::Float: return -operand.as_float();
        default: return Value();
    }
}

// A fractional count is truncated, so 1.9 adds one day. A non-numeric count or a non-temporal date
// gives Null.
Value add_days(const Value& date, const Value& days) {
    std::int64_t count = 0;
    if (days.kind() == Value::Kind::Int) {
        count = days.as_int();
    } else if (days.kind() == Value::Kind::Float) {
        count = truncated_day_count(days.as_float());
    } else {
        return Value();
    }
    std::int64_t day = 0;
    if (date.kind() == Value::Kind::Date) {
        // An overflowing sum or a day outside the supported calendar gives Null.
        if (__builtin_add_overflow(static_cast<std::int64_t>(date.as_date().days), count, &day) ||
            day < first_supported_day() || day > last_supported_day()) {
            return Value();
        }
        return Date{static_cast<std::int32_t>(day)};
    }
    if (date.kind() == Value::Kind::DateTime) {
        const DateTime start = date.as_datetime();
        std::int64_t shift = 0;
        std::int64_t seconds = 0;
        // A DateTime moves by whole 86,400-second days, keeping its time of day and nanoseconds.
        // Overflow in either the multiply or the add gives Null.
        if (__builtin_mul_overflow(count, seconds_per_day, &shift) ||
            __builtin_add_overflow(start.seconds, shift, &seconds)) {
            return Value();
        }
        // Floor division: the day of a moment before the epoch.
        day = seconds / seconds_per_day - (seconds % seconds_per_day < 0 ? 1 : 0);
        if (day < first_supported_day() || day > last_supported_day()) {
            return Value();
        }
        return DateTime{seconds, start.nanoseconds};
    }
    return Value();
}

// Returns left minus right in whole days, truncated toward zero, as an Int. A Date counts as its
// midnight, so Dates and DateTimes mix.
Value days_between(const Value& left, const Value& right) {
    if (!is_temporal(left) || !is_temporal(right)) {
        return Value();
    }
    const DateTime later = as_datetime(left);
    const DateTime earlier = as_datetime(right);
    std::int64_t seconds = later.seconds - earlier.seconds;
    const std::int64_t nanoseconds =
        static_cast<std::int64_t>(later.nanoseconds) - static_cast<std::int64_t>(earlier.nanoseconds);
    // A fraction of a second pointing the other way lowers the whole seconds
    // toward zero, so the division truncates the true difference.
    if (seconds > 0 && nanoseconds < 0) {
        --seconds;
    } else if (seconds < 0 && nanoseconds > 0) {
        ++seconds;
    }
    // Example: later at 86,400 s and 0 ns, earlier at 0 s and 500,000,000 ns. The true gap is
    // 86,399.5 s, so seconds drops to 86,399 and the result is 0, not 1.
    return seconds / seconds_per_day;
}

// Each call reads the clock anew, so a date and a timestamp taken separately can fall on different
// days around midnight.
Value current_local_date() {
    std::int64_t day = 0;
    local_now(day);
    return Date{static_cast<std::int32_t>(day)};
}

Value current_local_timestamp() {
    std::int64_t day = 0;
    return local_now(day);
}

// Null sorts after every other value: the result is 1 when only left is Null, -1 when only right
// is, and two Nulls tie. Other pairs take partial_cmp's sign, and anything neither below nor above
// zero counts as a tie.
int order_compare(const Value& left, const Value& right) {
    const bool left_null = left.is_null();
    const bool right_null = right.is_null();
    if (left_null || right_null) {
        return static_cast<int>(left_null) - static_cast<int>(right_null);
    }
    const auto order = partial_cmp(left, right);
    if (order < 0) {
        return -1;
    }
    if (order > 0) {
        return 1;
    }
    return 0;
}

// The 8-byte length prefix, in native byte order, keeps concatenated parts unambiguous: "ab" then
// "c" encodes differently from "a" then "bc".
void append_text_part(std::string& key, std::string_view text) {
    const auto length = static_cast<std::uint64_t>(text.size());
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key.append(text);
}

// Produces the same bytes a String Value would, from text the caller already holds, without
// building a Value.
void append_distinct_text(std::string& key, std::string_view text) {
    key.push_back(static_cast<char>(Value::Kind::String));
    append_text_part(key, text);
}

// Each part starts with its kind byte, so Int 1 and Float 1.0 give different keys. Null is the
// kind byte alone.
void append_distinct_part(std::string& key, const Value& value) {
    if (value.kind() == Value::Kind::String) {
        append_distinct_text(key, value.as_string());
        return;
    }
    key.push_back(static_cast<char>(value.kind()));
    switch (value.kind()) {
        case Value::Kind::Null:
        case Value::Kind::String: break;
        case Value::Kind::Int: {
            const std::int64_t number = value.as_int();
            key.append(reinterpret_cast<const char*>(&number), sizeof number);
            break;
        }
        case Value::Kind::Float: {
            // Every NaN shows the same; -0.0 and 0.0 show differently.
            const double number = value.as_float();
            const auto bits = std::isnan(number) ? std::uint64_t{0x7FF8000000000000} : std::bit_cast<std::uint64_t>(number);
            key.append(reinterpret_cast<const char*>(&bits), sizeof bits);
            break;
        }
        case Value::Kind::Bool: key.push_back(value.as_bool() ? '1' : '0'); break;
        case Value::Kind::Date: {
            const std::int32_t days = value.as_date().days;
            key.append(reinterpret_cast<const char*>(&days), sizeof days);
            break;
        }
        case Value::Kind::DateTime: {
            const DateTime moment = value.as_datetime();
            key.append(reinterpret_cast<const char*>(&moment.seconds), sizeof moment.seconds);
            key.append(reinterpret_cast<const char*>(&moment.nanoseconds), sizeof moment.nanoseconds);
            break;
        }
        // A List's count comes first, then each string with its own length prefix, so lists that
        // differ in how the same text is split apart never collide.
        case Value::Kind::List: {
            const auto count = static_cast<std::uint64_t>(value.as_list().size());
            key.append(reinterpret_cast<const char*>(&count), sizeof count);
            for (const std::string& item : value.as_list()) {
                append_text_part(key, item);
            }
            break;
        }
        // Entries are encoded in stored order, so two dicts holding the same entries in another
        // order give different keys. Nested values recurse through this function.
        case Value::Kind::Dict: {
            const auto count = static_cast<std::uint64_t>(value.as_dict().entries.size());
            key.append(reinterpret_cast<const char*>(&count), sizeof count);
            for (const DictEntry& entry : value.as_dict().entries) {
                append_text_part(key, entry.key);
                append_distinct_part(key, entry.value);
            }
            break;
        }
    }
}

}  // namespace vorn::engine
