// UTF-8 decoding, the ASCII scan that reads eight bytes at a time, and the
// Unicode properties the parsers need, on top of utf8proc.

#include "vorn/base/text.hpp"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

namespace vorn::text {

// Decodes one code point at pos and moves pos past it. Any malformed sequence moves pos by exactly
// one byte and returns invalid_code_point, so a caller that loops always makes progress. pos must
// be below text.size(), because bytes[pos] is read without a check.
char32_t decode_next(std::string_view text, std::size_t& pos) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    const unsigned char lead = bytes[pos];
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t minimum = 0;
    // The lead byte's top bits give the sequence length and its remaining bits start the value.
    // minimum is the smallest value that needs this length; for example C0 80 decodes to 0, which
    // is under 0x80 and so is rejected as overlong.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code_point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code_point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code_point = lead & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return invalid_code_point;
    }
    // This is checked before any continuation byte is read, so a sequence cut off at the end never
    // reads past the text.
    if (pos + length > size) {
        ++pos;
        return invalid_code_point;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char continuation = bytes[pos + i];
        if ((continuation & 0xC0) != 0x80) {
            ++pos;
            return invalid_code_point;
        }
        // Each continuation byte adds six bits. For example E2 82 AC gives 0x2, then 0x82, then
        // 0x20AC.
        code_point = (code_point << 6) | (continuation & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        ++pos;
        return invalid_code_point;
    }
    pos += length;
    return code_point;
}

// The length is chosen by value range alone, so the caller must pass a valid scalar value; no
// range or surrogate check is made here.
void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// Counts leading bytes that belong to the run. That is every ASCII byte, or with text_lines only
// bytes 0x20 and up except 0x7F, plus line feed; tab and carriage return end a text_lines run.
std::size_t ascii_prefix_length(std::string_view text, AsciiRun run) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t high_bits = 0x80 * ones;
    const bool text_lines_only = run == AsciiRun::text_lines;
    const auto belongs = [text_lines_only](unsigned char byte) {
        return byte < 0x80 && (!text_lines_only || (byte >= 0x20 && byte != 0x7F) || byte == '\n');
    };
    std::size_t pos = 0;
    // Whole words whose bytes all belong are skipped at once. Each mask below
    // is exact for the bytes under 0x80 it looks at: no sum carries into the
    // byte above, so a word is flagged only when it holds a byte that does
    // not belong, and the byte loop below stops at that byte.
    for (; pos + sizeof(std::uint64_t) <= text.size(); pos += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        // memcpy allows an unaligned read. Byte order does not matter because the word only
        // decides whether to stop, and the byte loop finds the exact byte.
        std::memcpy(&word, text.data() + pos, sizeof word);
        std::uint64_t flagged = word & high_bits;
        if (text_lines_only) {
            const std::uint64_t low = word & ~high_bits;
            // Each byte of low is under 0x80, so adding 0x60 sets its high bit exactly when it is
            // 0x20 or more. For example 0x1F+0x60=0x7F stays clear and 0x20+0x60=0x80 sets it; the
            // inverse marks bytes below space.
            const std::uint64_t below_space = ~(low + 0x60 * ones) & high_bits;
            // Only 0x7F reaches 0x80 when one is added, so this marks exactly the delete bytes.
            const std::uint64_t delete_marks = (low + ones) & high_bits;
            // The XOR turns a line feed byte into zero. Adding 0x7F leaves only zero without its
            // high bit, so the inverse marks line feeds, which are then taken out of below_space.
            const std::uint64_t line_feeds = ~((low ^ ('\n' * ones)) + 0x7F * ones) & high_bits;
            flagged |= (below_space & ~line_feeds) | delete_marks;
        }
        // A flagged word is not skipped; the byte loop below rescans it from its first byte.
        if (flagged != 0) {
            break;
        }
    }
    while (pos < text.size() && belongs(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    return pos;
}

// ASCII runs are skipped in bulk and a full decode is done only where the skip stops. An ASCII
// byte decodes as itself, so the result holds whichever run kind the skip uses. Empty text is
// valid.
bool is_valid_utf8(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        pos += ascii_prefix_length(text.substr(pos));
        if (pos < text.size() && decode_next(text, pos) == invalid_code_point) {
            return false;
        }
    }
    return true;
}

// Each malformed byte becomes one replacement character, because a failed decode advances one
// byte. For example "a\xFFb" becomes "a", U+FFFD, "b".
std::string to_utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) {
        return std::string(bytes);  // the usual case, checked at ASCII speed
    }
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        const char32_t code_point = decode_next(bytes, pos);
        if (code_point == invalid_code_point) {
            out += replacement_character;
        } else {
            out.append(bytes.substr(start, pos - start));
        }
    }
    return out;
}

// The switch lists tab through carriage return, space, and single Unicode spaces. The default case
// covers the run U+2000 to U+200A.
bool is_white_space(char32_t c) noexcept {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

// Values past U+10FFFF are reported as unassigned without being passed to utf8proc.
utf8proc_category_t category_of(char32_t c) noexcept {
    if (c > 0x10FFFF) {
        return UTF8PROC_CATEGORY_CN;
    }
    return utf8proc_category(static_cast<utf8proc_int32_t>(c));
}

}  // namespace

// ASCII is answered directly. Other characters count as digits only in category Nd.
bool is_decimal_digit(char32_t c) noexcept {
    if (c < 0x80) {
        return c >= '0' && c <= '9';
    }
    return category_of(c) == UTF8PROC_CATEGORY_ND;
}

bool is_alphabetic(char32_t c) noexcept {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    switch (category_of(c)) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_NL:
            return true;
        default:
            return false;
    }
}

// Word characters are letters, letter numbers, combining marks, decimal digits and connector
// punctuation, plus the two joiners.
bool is_word_char(char32_t c) noexcept {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
    if (c == 0x200C || c == 0x200D) {  // joiners count as word characters
        return true;
    }
    switch (category_of(c)) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
        case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_PC:
            return true;
        default:
            return false;
    }
}

namespace {

// An ASCII byte is white space by this rule alone; other bytes start or
// continue a longer code point, which only decoding can judge.
enum class AsciiSpace { no, yes, not_ascii };

// Only space and 0x09 to 0x0D count here. The other spaces is_white_space accepts, such as 0x85
// and 0xA0, take more than one byte in UTF-8, so they are judged by decoding.
AsciiSpace ascii_space(char byte) noexcept {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0x80) {
        return AsciiSpace::not_ascii;
    }
    return value == ' ' || (value >= 0x09 && value <= 0x0D) ? AsciiSpace::yes : AsciiSpace::no;
}

}  // namespace

// A malformed sequence decodes as invalid_code_point, which is not white space, so trimming stops
// in front of it.
std::string_view trim_start(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const AsciiSpace ascii = ascii_space(text[pos]);
        if (ascii != AsciiSpace::not_ascii) {
            if (ascii == AsciiSpace::no) {
                break;
            }
            ++pos;
            continue;
        }
        std::size_t next = pos;
        if (!is_white_space(decode_next(text, next))) {
            break;
        }
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) noexcept {
    std::size_t end = text.size();
    while (end > 0) {
        const AsciiSpace ascii = ascii_space(text[end - 1]);
        if (ascii != AsciiSpace::not_ascii) {
            if (ascii == AsciiSpace::no) {
                break;
            }
            --end;
            continue;
        }
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        // This backs over at most three continuation bytes, the longest tail a UTF-8 sequence has.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) {
            --start;
        }
        std::size_t pos = start;
        const char32_t c = decode_next(text, pos);
        // If the decode does not end exactly at end, the bytes were not one well-formed sequence,
        // so trimming stops rather than guessing where a character begins.
        if (pos != end || !is_white_space(c)) {
            break;
        }
        end = start;
    }
    return text.substr(0, end);
}

std::string_view without_byte_order_mark(std::string_view text) noexcept {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    // Only an exact leading mark is removed. A text shorter than three bytes compares unequal
    // because substr clamps its length.
    return text.substr(0, byte_order_mark.size()) == byte_order_mark ? text.substr(byte_order_mark.size()) : text;
}

std::string_view trim(std::string_view text) noexcept { return trim_end(trim_start(text)); }

// Empty text and text made only of white space are both blank.
bool is_blank(std::string_view text) noexcept { return trim_start(text).empty(); }

namespace {

// map is applied to each valid code point, and malformed bytes are copied unchanged, so a case
// change keeps invalid input byte for byte.
template <typename Map>
std::string map_code_points(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = decode_next(text, pos);
        if (c == invalid_code_point) {
            out.append(text.substr(start, pos - start));
        } else {
            append_utf8(out, map(c));
        }
    }
    return out;
}

}  // namespace

std::string to_lower(std::string_view text) {
    return map_code_points(text, [](char32_t c) -> char32_t {
        if (c < 0x80) {
            // ASCII upper and lower case letters differ by 32.
            return (c >= 'A' && c <= 'Z') ? c + 32 : c;
        }
        return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
    });
}

std::string to_upper(std::string_view text) {
    return map_code_points(text, [](char32_t c) -> char32_t {
        if (c < 0x80) {
            return (c >= 'a' && c <= 'z') ? c - 32 : c;
        }
        return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
    });
}

// One code point maps to exactly one, so case foldings that expand to several characters are not
// produced.
char32_t fold_case(char32_t c) noexcept {
    if (c < 0x80) {
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    }
    // Values past U+10FFFF are returned unchanged and never reach utf8proc.
    if (c > 0x10FFFF) {
        return c;
    }
    // Lower-casing the upper case form folds pairs such as the Kelvin sign
    // and final sigma to one representative.
    const auto upper = utf8proc_toupper(static_cast<utf8proc_int32_t>(c));
    return static_cast<char32_t>(utf8proc_tolower(upper));
}

// Each malformed byte counts as one code point, because a failed decode advances one byte.
std::size_t code_point_count(std::string_view text) noexcept {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        decode_next(text, pos);
        ++count;
    }
    return count;
}

// The separator goes only between entries. An empty vector gives an empty string.
std::string join(const std::vector<std::string>& texts, std::string_view separator) {
    std::string joined;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        if (index > 0) {
            joined += separator;
        }
        joined += texts[index];
    }
    return joined;
}

// A trailing newline yields a final empty line, and empty text yields one empty line. Carriage
// returns stay at the ends of the lines.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace vorn::text
