// The query tokenizer: keywords, names, quoted strings, dates, numbers and
// operators, found in one left-to-right pass with no patterns compiled at run
// time, and the date lexing that the date-literal check reuses.

#include "vorn/query/tokenizer.hpp"

#include <array>

#include "vorn/base/text.hpp"

namespace vorn {

namespace {

// ---- Keywords ---------------------------------------------------------------

// Looked up in this order; NULL and LEFT are the two that may name a column.
constexpr std::array<std::string_view, 58> keyword_table = {
    "SELECT", "FROM",     "WHERE",  "AND",    "OR",           "ORDER",             "BY",       "ASC",
    "DESC",   "LIMIT",    "LIKE",   "IN",     "IS",           "NOT",               "NULL",     "JOIN",
    "LEFT",   "ON",       "AS",     "GROUP",  "HAVING",       "INSERT",            "INTO",     "VALUES",
    "UPDATE", "SET",      "DELETE", "ALTER",  "TABLE",        "RENAME",            "FIELD",    "TO",
    "DROP",   "MERGE",    "FIELDS", "CASE",   "WHEN",         "THEN",              "ELSE",     "END",
    "INTERVAL", "DAY",    "DAYS",   "CURRENT_DATE", "CURRENT_TIMESTAMP", "DATEDIFF", "CREATE", "VIEW",
    "CASCADE", "RESTRICT", "WITH",  "OVER",   "PARTITION",    "ROW_NUMBER",        "RANK",     "DENSE_RANK",
    "LAG",    "LEAD",
};

// ---- Character classes --------------------------------------------------------

bool is_ascii_letter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char ascii_upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = ascii_upper(c);
    }
    return result;
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view upper) noexcept {
    if (text.size() != upper.size()) {
        return false;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (ascii_upper(text[index]) != upper[index]) {
            return false;
        }
    }
    return true;
}

// A decimal digit in any script (what `\d` matches) at `pos`; returns the
// position after it, or npos.
std::size_t digit_at(std::string_view text, std::size_t pos) noexcept {
    if (pos >= text.size()) {
        return std::string_view::npos;
    }
    const char c = text[pos];
    if (static_cast<unsigned char>(c) < 0x80) {
        return text::is_ascii_digit(c) ? pos + 1 : std::string_view::npos;
    }
    std::size_t next = pos;
    const char32_t code_point = text::decode_next(text, next);
    return text::is_decimal_digit(code_point) ? next : std::string_view::npos;
}

// Exactly `count` digits at `pos`; returns the end or npos.
std::size_t digits_exactly(std::string_view text, std::size_t pos, int count) noexcept {
    for (int index = 0; index < count && pos != std::string_view::npos; ++index) {
        pos = digit_at(text, pos);
    }
    return pos;
}

// One or more digits, as many as there are; returns the end or npos.
std::size_t digit_run(std::string_view text, std::size_t pos) noexcept {
    std::size_t end = digit_at(text, pos);
    if (end == std::string_view::npos) {
        return end;
    }
    for (std::size_t next = digit_at(text, end); next != std::string_view::npos; next = digit_at(text, end)) {
        end = next;
    }
    return end;
}

// One or two digits, as many as there are; returns the end or npos.
std::size_t one_or_two_digits(std::string_view text, std::size_t pos) noexcept {
    const std::size_t first = digit_at(text, pos);
    if (first == std::string_view::npos) {
        return first;
    }
    const std::size_t second = digit_at(text, first);
    return second != std::string_view::npos ? second : first;
}

// One or two digits followed by `separator`; returns the position after the
// separator, or npos.
std::size_t one_or_two_digits_then(std::string_view text, std::size_t pos, char separator) noexcept {
    const std::size_t first = digit_at(text, pos);
    if (first == std::string_view::npos) {
        return first;
    }
    if (first < text.size() && text[first] == separator) {
        return first + 1;
    }
    const std::size_t second = digit_at(text, first);
    if (second != std::string_view::npos && second < text.size() && text[second] == separator) {
        return second + 1;
    }
    return std::string_view::npos;
}

bool char_at(std::string_view text, std::size_t pos, char c) noexcept { return pos < text.size() && text[pos] == c; }

// Exactly two digits followed by `separator`; returns the position after the
// separator, or npos.
std::size_t two_digits_then(std::string_view text, std::size_t pos, char separator) noexcept {
    const std::size_t end = digits_exactly(text, pos, 2);
    return end != std::string_view::npos && char_at(text, end, separator) ? end + 1 : std::string_view::npos;
}

// Optional time zone: "Z", or a sign, two digits, an optional colon, two digits.
std::size_t match_zone(std::string_view text, std::size_t pos) noexcept {
    if (char_at(text, pos, 'Z')) {
        return pos + 1;
    }
    if (!char_at(text, pos, '+') && !char_at(text, pos, '-')) {
        return std::string_view::npos;
    }
    const std::size_t hours = digits_exactly(text, pos + 1, 2);
    if (hours == std::string_view::npos) {
        return hours;
    }
    if (char_at(text, hours, ':')) {
        const std::size_t with_colon = digits_exactly(text, hours + 1, 2);
        if (with_colon != std::string_view::npos) {
            return with_colon;
        }
    }
    return digits_exactly(text, hours, 2);
}

// The time part after a date: separator 'T' or one space, hour, ':', minutes,
// then optional seconds, fraction and zone. `zero_padded` asks for a two-digit
// hour. Returns the end or npos.
std::size_t match_time(std::string_view text, std::size_t pos, bool zero_padded) noexcept {
    if (!char_at(text, pos, 'T') && !char_at(text, pos, ' ')) {
        return std::string_view::npos;
    }
    std::size_t end = zero_padded ? two_digits_then(text, pos + 1, ':') : one_or_two_digits_then(text, pos + 1, ':');
    end = digits_exactly(text, end, 2);
    if (end == std::string_view::npos) {
        return end;
    }
    // Each remaining piece is optional and taken whenever it is complete.
    if (char_at(text, end, ':')) {
        if (const std::size_t seconds = digits_exactly(text, end + 1, 2); seconds != std::string_view::npos) {
            end = seconds;
        }
    }
    if (char_at(text, end, '.')) {
        if (const std::size_t fraction = digit_run(text, end + 1); fraction != std::string_view::npos) {
            end = fraction;
        }
    }
    if (const std::size_t zone = match_zone(text, end); zone != std::string_view::npos) {
        end = zone;
    }
    return end;
}

}  // namespace

std::size_t match_date(std::string_view text, std::size_t pos, bool zero_padded) noexcept {
    std::size_t end = digits_exactly(text, pos, 4);
    if (end == std::string_view::npos || !char_at(text, end, '-')) {
        return std::string_view::npos;
    }
    end = zero_padded ? two_digits_then(text, end + 1, '-') : one_or_two_digits_then(text, end + 1, '-');
    if (end == std::string_view::npos) {
        return end;
    }
    end = zero_padded ? digits_exactly(text, end, 2) : one_or_two_digits(text, end);
    if (end == std::string_view::npos) {
        return end;
    }
    if (const std::size_t time = match_time(text, end, zero_padded); time != std::string_view::npos) {
        end = time;
    }
    return end;
}

namespace {

// A number token: digits, optionally '.' and more digits.
std::size_t match_number_token(std::string_view text, std::size_t pos) noexcept {
    std::size_t end = digit_run(text, pos);
    if (end == std::string_view::npos) {
        return end;
    }
    if (char_at(text, end, '.')) {
        if (const std::size_t fraction = digit_run(text, end + 1); fraction != std::string_view::npos) {
            end = fraction;
        }
    }
    return end;
}

// Length of the operator at `pos` (two-character operators first), or 0.
std::size_t match_operator(std::string_view text, std::size_t pos) noexcept {
    const char c = text[pos];
    if ((c == '<' || c == '>' || c == '!') && char_at(text, pos + 1, '=')) {
        return 2;
    }
    switch (c) {
        case '=': case '<': case '>': case ',': case '*': case '(': case ')':
        case '+': case '-': case '/': case '%':
            return 1;
        default:
            return 0;
    }
}

// A quoted string from the quote at `pos`: a backslash escapes the next
// character (any but a line feed) when finding the closing quote. Returns the
// position after the closing quote, or npos.
std::size_t match_string_token(std::string_view text, std::size_t pos) noexcept {
    std::size_t index = pos + 1;
    while (index < text.size()) {
        const char c = text[index];
        if (c == '\'') {
            return index + 1;
        }
        if (c == '\\') {
            if (index + 1 >= text.size() || text[index + 1] == '\n') {
                return std::string_view::npos;
            }
            // Skip the escaped character whole; its continuation bytes can
            // never be a quote or a backslash, so stepping one byte is enough.
            index += 2;
            continue;
        }
        ++index;
    }
    return std::string_view::npos;
}

bool is_word_tail(char c) noexcept {
    return is_ascii_letter(c) || text::is_ascii_digit(c) || c == '_' || c == '.' || c == '/' || c == '-';
}

// The length of the character at `pos` when it is one outside ASCII that a
// name may hold (a letter; after the first, also a mark or a digit), else 0.
// Dropped as no token, «größe» would read as the name «gr» with the alias «e».
std::size_t non_ascii_name_char(std::string_view text, std::size_t pos, bool first) noexcept {
    if (pos >= text.size() || static_cast<unsigned char>(text[pos]) < 0x80) {
        return 0;
    }
    std::size_t next = pos;
    const char32_t code_point = text::decode_next(text, next);
    return (first ? text::is_alphabetic(code_point) : text::is_word_char(code_point)) ? next - pos : 0;
}

Token make_token(TokenKind kind, std::string_view value, std::string_view raw) {
    return Token{kind, std::string(value), std::string(raw)};
}

}  // namespace

const char* token_kind_name(TokenKind kind) noexcept {
    switch (kind) {
        case TokenKind::Keyword: return "keyword";
        case TokenKind::Ident: return "ident";
        case TokenKind::String: return "string";
        case TokenKind::Number: return "number";
        case TokenKind::Date: return "date";
        case TokenKind::Op: return "op";
    }
    return "?";
}

bool is_keyword(std::string_view word) noexcept {
    if (word.empty()) {
        return false;
    }
    // Length and first letter rule out nearly every entry without a memcmp.
    for (std::string_view keyword : keyword_table) {
        if (keyword.size() == word.size() && keyword.front() == word.front() && keyword == word) {
            return true;
        }
    }
    return false;
}

bool is_reserved_keyword(std::string_view word) noexcept {
    return word != "NULL" && word != "LEFT" && is_keyword(word);
}

bool is_ident_word(const Token& token, std::string_view word) noexcept {
    return token.kind == TokenKind::Ident && equals_ignoring_ascii_case(token.value, word);
}

std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    // A token and its separator take about five characters in typical queries.
    tokens.reserve(text.size() / 5 + 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        // The alternatives in their fixed order: backtick name, string, date,
        // number, operator, word. The first that matches here wins.
        if (c == '`') {
            const std::size_t close = text.find('`', pos + 1);
            if (close != std::string_view::npos && close > pos + 1) {
                tokens.push_back(make_token(TokenKind::Ident, text.substr(pos + 1, close - pos - 1),
                                            text.substr(pos, close + 1 - pos)));
                pos = close + 1;
                continue;
            }
        } else if (c == '\'') {
            const std::size_t end = match_string_token(text, pos);
            if (end != std::string_view::npos) {
                tokens.push_back(make_token(TokenKind::String, text.substr(pos + 1, end - pos - 2),
                                            text.substr(pos, end - pos)));
                pos = end;
                continue;
            }
        } else if (const std::size_t date_end = match_date(text, pos, false); date_end != std::string_view::npos) {
            const std::string_view date = text.substr(pos, date_end - pos);
            tokens.push_back(make_token(TokenKind::Date, date, date));
            pos = date_end;
            continue;
        } else if (const std::size_t number_end = match_number_token(text, pos);
                   number_end != std::string_view::npos) {
            const std::string_view number = text.substr(pos, number_end - pos);
            tokens.push_back(make_token(TokenKind::Number, number, number));
            pos = number_end;
            continue;
        } else if (const std::size_t length = match_operator(text, pos); length > 0) {
            const std::string_view op = text.substr(pos, length);
            tokens.push_back(make_token(TokenKind::Op, op, op));
            pos += length;
            continue;
        } else if (const std::size_t first = is_ascii_letter(c) || c == '_' ? 1 : non_ascii_name_char(text, pos, true);
                   first > 0) {
            std::size_t end = pos + first;
            while (end < text.size()) {
                if (is_word_tail(text[end])) {
                    ++end;
                } else if (const std::size_t tail = non_ascii_name_char(text, end, false); tail > 0) {
                    end += tail;
                } else {
                    break;
                }
            }
            const std::string_view word = text.substr(pos, end - pos);
            std::string upper = ascii_upper(word);
            if (is_keyword(upper)) {
                tokens.push_back(Token{TokenKind::Keyword, std::move(upper), std::string(word)});
            } else {
                tokens.push_back(make_token(TokenKind::Ident, word, word));
            }
            pos = end;
            continue;
        }
        // No token starts here: drop this character.
        if (static_cast<unsigned char>(c) < 0x80) {
            ++pos;
        } else {
            text::decode_next(text, pos);
        }
    }
    return tokens;
}

}  // namespace vorn
