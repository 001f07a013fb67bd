// UTF-8 and Unicode helpers shared by the parsers: decoding, the one ASCII
// scan, white space, digits, word characters, trimming and case mapping. All
// pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::text {

// Sentinel returned by decode_next for a byte that starts no valid sequence.
inline constexpr char32_t invalid_code_point = 0xFFFFFFFF;

// Decodes the code point starting at `pos` and advances `pos` past it. An
// invalid sequence yields invalid_code_point and advances one byte.
char32_t decode_next(std::string_view text, std::size_t& pos) noexcept;

// Appends the UTF-8 encoding of `code_point` to `out`.
void append_utf8(std::string& out, char32_t code_point);

// Which bytes a run measured by ascii_prefix_length may hold.
enum class AsciiRun {
    any,        // every byte below 0x80
    text_lines,  // 0x20 to 0x7E and line feeds: no other control character, no DEL
};

// Length of the longest prefix of `text` whose bytes all belong to `run`.
// The one scan over ASCII text that reads eight bytes at a time; where most
// text is ASCII, callers skip it with this and look closer only where it
// stops.
std::size_t ascii_prefix_length(std::string_view text, AsciiRun run = AsciiRun::any) noexcept;

bool is_valid_utf8(std::string_view text) noexcept;
// `text` without one leading UTF-8 byte-order mark (EF BB BF). Editors hide
// the mark and some Windows tools write it; it is no part of the content.
std::string_view without_byte_order_mark(std::string_view text) noexcept;
// U+FFFD in UTF-8: what to_utf8_lossy puts in place of bytes it cannot read.
inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";
// Copies `bytes`, replacing every invalid sequence by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t code_point) noexcept;
// General category Nd.
bool is_decimal_digit(char32_t code_point) noexcept;
// '0' to '9' only, where is_decimal_digit takes the digits of every script.
constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
// Letters, marks, decimal digits and connector punctuation (a regex `\w`).
bool is_word_char(char32_t code_point) noexcept;
bool is_alphabetic(char32_t code_point) noexcept;

// Removes Unicode white space at both ends.
std::string_view trim(std::string_view text) noexcept;
std::string_view trim_start(std::string_view text) noexcept;
std::string_view trim_end(std::string_view text) noexcept;
bool is_blank(std::string_view text) noexcept;

// Simple (one-to-one) lower and upper case mapping of every code point.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// Simple case folding, for case-insensitive comparison.
char32_t fold_case(char32_t code_point) noexcept;

// The lines of `text` split at "\n" (a "\r" before it stays with its line).
// A text ending in "\n" ends with an empty line; an empty text is one empty
// line.
std::vector<std::string_view> split_lines(std::string_view text);

// The texts one after another with `separator` between each two.
std::string join(const std::vector<std::string>& texts, std::string_view separator);

// Number of code points (invalid bytes count one each).
std::size_t code_point_count(std::string_view text) noexcept;

}  // namespace vorn::text
