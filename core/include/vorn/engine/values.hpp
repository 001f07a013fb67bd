// Value-level helpers shared by the query engine's source files: arithmetic,
// date arithmetic, the clock, the ORDER BY comparison, the keys that decide
// grouping and DISTINCT, and a stable sort that tolerates inconsistent orders.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The syntax tree comes first: its literal kinds reuse names of the model.
#include "vorn/query/ast.hpp"
#include "vorn/model/value.hpp"

namespace vorn::engine {

// Arithmetic on two values: Int with Int wraps, any other pair of numbers
// works in doubles, a zero divisor and every non-number give Null.
Value arithmetic(const Value& left, ArithOp op, const Value& right);
// Int (wrapping) and Float negation; Null for anything else.
Value negate(const Value& operand);
// A Date or DateTime moved by a day count (Int, or Float truncated toward zero);
// Null for other kinds and for results outside the supported calendar range.
Value add_days(const Value& date, const Value& days);
// Whole days from `right` to `left` (Dates count as midnight), truncated toward
// zero; Null unless both are dates or date-times.
Value days_between(const Value& left, const Value& right);
Value current_local_date();
Value current_local_timestamp();

// The ORDER BY comparison of two key values: Null after everything else, an
// incomparable pair equal. Negative, zero or positive.
int order_compare(const Value& left, const Value& right);

// Appends an unambiguous encoding of the value's kind and content: two values
// share an encoding exactly when they have the same kind and the same shown
// content (every NaN alike, dict entries in order).
void append_distinct_part(std::string& key, const Value& value);
// The same for a String value holding `text`.
void append_distinct_text(std::string& key, std::string_view text);
// Appends a length-prefixed text, so that a list of texts encodes unambiguously.
void append_text_part(std::string& key, std::string_view text);

// Rows are grouped and partitioned by a key of the display texts of their
// values of the key columns (empty for a missing one): one column's text as
// it is, several with their lengths. Appends one column's part to `key`.
inline void append_key_part(std::string& key, std::size_t column_count, std::string_view display) {
    if (column_count == 1) {
        key.append(display);
    } else {
        append_text_part(key, display);
    }
}

// The key of a row whose values of `columns` `lookup` gives (null for a
// missing one). It points into the row or into `scratch`.
template <typename Lookup>
std::string_view display_key(const std::vector<std::string>& columns, Lookup lookup, std::string& scratch) {
    if (columns.size() == 1) {
        const Value* value = lookup(columns.front());
        if (value != nullptr && value->kind() == Value::Kind::String) {
            return value->as_string();  // no copy for the common case
        }
    }
    scratch.clear();
    for (const std::string& column : columns) {
        const Value* value = lookup(column);
        if (value != nullptr && value->kind() == Value::Kind::String) {
            append_key_part(scratch, columns.size(), value->as_string());
        } else {
            append_key_part(scratch, columns.size(), value ? to_display_string(*value) : std::string());
        }
    }
    return scratch;
}

// Stable merge sort of `items` by `less`. Unlike std::stable_sort it stays in
// bounds when `less` is not a strict weak order (mixed kinds compared by text
// and NaNs can make the value ordering intransitive).
template <typename Item, typename Less>
void stable_sort_guarded(std::vector<Item>& items, Less less) {
    const std::size_t count = items.size();
    if (count < 2) {
        return;
    }
    std::vector<Item> buffer(count);
    // Short runs by insertion sort, then bottom-up merges of doubling width.
    constexpr std::size_t run = 16;
    for (std::size_t start = 0; start < count; start += run) {
        const std::size_t end = std::min(start + run, count);
        for (std::size_t i = start + 1; i < end; ++i) {
            std::size_t j = i;
            while (j > start && less(items[j], items[j - 1])) {
                std::swap(items[j], items[j - 1]);
                --j;
            }
        }
    }
    for (std::size_t width = run; width < count; width *= 2) {
        for (std::size_t start = 0; start < count; start += 2 * width) {
            const std::size_t middle = std::min(start + width, count);
            const std::size_t end = std::min(start + 2 * width, count);
            std::size_t left = start;
            std::size_t right = middle;
            std::size_t out = start;
            while (left < middle && right < end) {
                // Take from the right run only when strictly less: ties keep order.
                if (less(items[right], items[left])) {
                    buffer[out++] = std::move(items[right++]);
                } else {
                    buffer[out++] = std::move(items[left++]);
                }
            }
            while (left < middle) {
                buffer[out++] = std::move(items[left++]);
            }
            while (right < end) {
                buffer[out++] = std::move(items[right++]);
            }
        }
        std::swap(items, buffer);
    }
}

}  // namespace vorn::engine
