// Literal values of the query text, checked and converted: unquoted dates,
// numbers, TRUE and FALSE, and the LIMIT count. Each refusal is a QueryParse
// error with its exact message.

#include "vorn/query/literals.hpp"

#include <charconv>
#include <limits>
#include <string>

#include "vorn/base/errors.hpp"
#include "vorn/base/text.hpp"

namespace vorn {

namespace {

[[noreturn]] void fail(std::string message) { throw VornError(VornError::Kind::QueryParse, std::move(message)); }

bool is_iso_date(std::string_view text) noexcept { return match_date(text, 0, true) == text.size(); }

// The zero-padded form of a date the user wrote: in each of the first three
// '-'-separated pieces, the leading ASCII digits are padded to two places.
std::string suggested_date(std::string_view text) {
    std::string result;
    for (int piece_index = 0; piece_index < 3; ++piece_index) {
        std::string_view piece = text;
        std::size_t hyphen = std::string_view::npos;
        if (piece_index < 2) {
            hyphen = text.find('-');
            piece = text.substr(0, hyphen);
        }
        std::size_t digits = 0;
        while (digits < piece.size() && text::is_ascii_digit(piece[digits])) {
            ++digits;
        }
        if (digits < 2) {
            result.append(2 - digits, '0');
        }
        result += piece;
        if (hyphen == std::string_view::npos) {
            break;
        }
        result += '-';
        text.remove_prefix(hyphen + 1);
    }
    return result;
}

}  // namespace

SqlValue date_literal(std::string_view text) {
    if (!is_iso_date(text)) {
        std::string message = "Ambiguous date literal '";
        message += text;
        message += "': dates compare as strings, so use the quoted zero-padded ISO form '";
        message += suggested_date(text);
        message += "'";
        fail(std::move(message));
    }
    return SqlValue(std::string(text));
}

namespace {

// Integer literal: ASCII digits only (other scripts' digits tokenize as
// numbers but do not convert), within the signed 64-bit range.
std::optional<std::int64_t> to_int(std::string_view text) noexcept {
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> to_float(std::string_view text) noexcept {
    for (char c : text) {
        if (!text::is_ascii_digit(c) && c != '.') {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // Too large reads as infinity and too small as zero, as a correctly
        // rounded conversion gives; only digits before the point can overflow.
        const std::string_view whole = text.substr(0, text.find('.'));
        const bool overflow = whole.find_first_not_of('0') != std::string_view::npos;
        return overflow ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

SqlValue number_literal(std::string_view text) {
    if (text.find('.') != std::string_view::npos) {
        const std::optional<double> value = to_float(text);
        if (!value) {
            fail("Invalid float: " + std::string(text));
        }
        return SqlValue(*value);
    }
    const std::optional<std::int64_t> value = to_int(text);
    if (!value) {
        fail("Invalid int: " + std::string(text));
    }
    return SqlValue(*value);
}

std::int64_t limit_count(std::string_view text) {
    const std::optional<std::int64_t> limit = to_int(text);
    if (!limit) {
        fail("Invalid LIMIT value: " + std::string(text));
    }
    return *limit;
}

std::optional<bool> bool_literal(const Token& token) noexcept {
    if (is_ident_word(token, "TRUE")) {
        return true;
    }
    if (is_ident_word(token, "FALSE")) {
        return false;
    }
    return std::nullopt;
}

}  // namespace vorn
