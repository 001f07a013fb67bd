// The cell type of the whole system (Value), rows and dates. Display text,
// equality and ordering live here so every caller shows and compares values
// the same way.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorn {

// A calendar date, as days since 1970-01-01 (negative before).
struct Date {
    std::int32_t days = 0;
    friend bool operator==(Date, Date) = default;
    friend auto operator<=>(Date, Date) = default;
};

// A date and time of day without time zone, to the nanosecond.
struct DateTime {
    std::int64_t seconds = 0;      // since 1970-01-01T00:00:00
    std::uint32_t nanoseconds = 0; // 0 .. 999'999'999
    friend bool operator==(DateTime, DateTime) = default;
    friend auto operator<=>(DateTime, DateTime) = default;
};

struct CivilDate {
    std::int32_t year = 1970;
    unsigned month = 1;  // 1..12
    unsigned day = 1;    // 1..31
};

Date date_from_civil(CivilDate civil) noexcept;
CivilDate civil_from_date(Date date) noexcept;
bool is_valid_civil(CivilDate civil) noexcept;

// Strict parsers of the fixed formats: "%Y-%m-%d" (four-digit year) and
// "%Y-%m-%dT%H:%M:%S" optionally followed by "." and 1-9 fraction digits.
// The whole text must match and the date must exist.
std::optional<Date> parse_date(std::string_view text) noexcept;
std::optional<DateTime> parse_datetime(std::string_view text) noexcept;
// "%Y-%m-%d" and "%Y-%m-%dT%H:%M:%S" (fraction not shown).
std::string format_date(Date date);
std::string format_datetime(DateTime value);

class Value;
struct DictEntry;

// Insertion-ordered map from text to Value.
struct Dict {
    std::vector<DictEntry> entries;
    const Value* find(std::string_view key) const noexcept;
    void set(std::string key, Value value);
};

using List = std::vector<std::string>;

class Value {
public:
    // Variant order is part of the contract (display, ordering, conversions).
    // The scoped enumerators reuse the type names on purpose; GCC's -Wshadow
    // flags the one that matches the `List` alias, so it is silenced here only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
    enum class Kind { Null, String, Int, Float, Bool, Date, DateTime, List, Dict };
#pragma GCC diagnostic pop
    using Storage = std::variant<std::monostate, std::string, std::int64_t, double, bool, vorn::Date, vorn::DateTime,
                                 vorn::List, vorn::Dict>;

    // Constructors are defined after DictEntry: building the variant needs
    // every alternative complete, Dict's entries included.
    Value() noexcept;
    Value(std::string text);
    Value(const char* text);
    Value(std::int64_t number) noexcept;
    Value(double number) noexcept;
    Value(bool flag) noexcept;
    Value(vorn::Date date) noexcept;
    Value(vorn::DateTime value) noexcept;
    Value(vorn::List items);
    Value(vorn::Dict map);
    // Guard against an int silently picking the bool or double overload.
    Value(int number) noexcept;

    Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
    bool is_null() const noexcept { return kind() == Kind::Null; }
    const Storage& storage() const noexcept { return storage_; }

    // Accessors; call only for the matching kind.
    const std::string& as_string() const { return std::get<std::string>(storage_); }
    std::string& as_string() { return std::get<std::string>(storage_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(storage_); }
    double as_float() const { return std::get<double>(storage_); }
    bool as_bool() const { return std::get<bool>(storage_); }
    vorn::Date as_date() const { return std::get<vorn::Date>(storage_); }
    vorn::DateTime as_datetime() const { return std::get<vorn::DateTime>(storage_); }
    const vorn::List& as_list() const { return std::get<vorn::List>(storage_); }
    const vorn::Dict& as_dict() const { return std::get<vorn::Dict>(storage_); }

    // Same variant and equal payloads; NaN is unequal to itself; dicts
    // compare as maps (order ignored).
    friend bool operator==(const Value& left, const Value& right);

private:
    Storage storage_;
};

struct DictEntry {
    std::string key;
    Value value;
};

inline Value::Value() noexcept = default;
inline Value::Value(std::string text) : storage_(std::move(text)) {}
inline Value::Value(const char* text) : storage_(std::string(text)) {}
inline Value::Value(std::int64_t number) noexcept : storage_(number) {}
inline Value::Value(double number) noexcept : storage_(number) {}
inline Value::Value(bool flag) noexcept : storage_(flag) {}
inline Value::Value(vorn::Date date) noexcept : storage_(date) {}
inline Value::Value(vorn::DateTime value) noexcept : storage_(value) {}
inline Value::Value(vorn::List items) : storage_(std::move(items)) {}
inline Value::Value(vorn::Dict map) : storage_(std::move(map)) {}
inline Value::Value(int number) noexcept : storage_(static_cast<std::int64_t>(number)) {}

// Shortest text that reads back as the same double, never in exponent form;
// integral values without a decimal point; "NaN", "inf", "-inf".
std::string format_float(double number);

// The text of a value wherever it is shown, written as text or compared as text.
std::string to_display_string(const Value& value);

// The partial ordering of values; std::partial_ordering::unordered for
// incomparable pairs (NaN against a number).
std::partial_ordering partial_cmp(const Value& left, const Value& right);

// A row: column name to value, without order. Small and read far more than
// written, so a flat vector with lookup by name; a row grown wider than a
// typical one also keeps a hash index of its names, so that building or
// reading a row of thousands of columns costs each column the same.
class Row {
public:
    using Entry = std::pair<std::string, Value>;

    const Value* find(std::string_view column) const noexcept;
    Value* find(std::string_view column) noexcept;
    // Inserts or replaces; the name is copied only when it is new.
    void set(std::string_view column, Value value);
    // Adds a column the caller knows the row lacks, without looking for it.
    void append(std::string column, Value value) {
        entries_.emplace_back(std::move(column), std::move(value));
        if (entries_.size() >= indexed_from) {
            index_last();
        }
    }
    bool erase(std::string_view column);
    // Keeps only the columns named in `columns` (distinct names), in that
    // order, reusing the row's storage.
    void keep_only(const std::vector<std::string>& columns);
    bool contains(std::string_view column) const noexcept { return find(column) != nullptr; }
    // Asks the processor to start reading the row's first entries (up to
    // eight cache lines), for a loop that will look into this row a few rows
    // from now. Changes nothing else.
    void prefetch() const noexcept {
        const char* start = reinterpret_cast<const char*>(entries_.data());
        const char* end = reinterpret_cast<const char*>(entries_.data() + entries_.size());
        for (int line = 0; line < 8 && start + line * 64 < end; ++line) {
            __builtin_prefetch(start + line * 64);
        }
    }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    void reserve(std::size_t count) { entries_.reserve(count); }
    // Empties the row, keeping its storage for reuse.
    void clear() noexcept {
        entries_.clear();
        index_.clear();
    }

    auto begin() const noexcept { return entries_.begin(); }
    auto end() const noexcept { return entries_.end(); }
    // Values may be changed through these; names must not be (the index
    // knows each name by its hash).
    auto begin() noexcept { return entries_.begin(); }
    auto end() noexcept { return entries_.end(); }

    // Same columns with equal values, order ignored.
    friend bool operator==(const Row& left, const Row& right);

private:
    // The width from which a row keeps its index: a scan of a few dozen
    // names costs less than hashing one, and typical rows (10 to 30
    // columns) never pay for an index they would not use.
    static constexpr std::size_t indexed_from = 64;

    const Value* find_in(std::string_view column) const noexcept;
    std::size_t position_of(std::string_view column) const noexcept;
    std::size_t indexed_position_of(std::string_view column) const noexcept;
    // Indexes the last entry, building the whole index when the row has
    // just reached `indexed_from` columns.
    void index_last();
    void rebuild_index();

    std::vector<Entry> entries_;
    // Empty below `indexed_from` columns. Open addressing with linear
    // probing over a power-of-two table kept at most half full: a slot holds
    // the upper half of its name's hash above the entry's position plus one
    // (0: an empty slot), so most probes settle without comparing names.
    std::vector<std::uint64_t> index_;
};

}  // namespace vorn
