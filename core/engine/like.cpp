// The LIKE matcher: a pattern is split at its '%' wildcards into segments of
// fixed length, and a text is matched by placing the first segment at the
// start, the last at the end and every middle one at its leftmost possible
// place. No backtracking, so the cost is bounded by text length times pattern
// length whatever the input.

#include <cstdint>
#include <cstring>
#include <optional>

#include "vorn/base/fast_paths.hpp"
#include "vorn/base/text.hpp"
#include "vorn/engine/like.hpp"

namespace vorn {

namespace {

// A pattern element that matches any one character ('_').
constexpr char32_t any_character = 0xFFFFFFFE;

// Case-insensitive comparison works on case-folded characters: two characters
// match when they fold to the same one.
char32_t fold_ascii(unsigned char byte) noexcept {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<char32_t>(byte + 32) : byte;
}

constexpr std::uint64_t ones = 0x0101010101010101U;
constexpr std::uint64_t high_bits = 0x80 * ones;

// Walks `text` eight bytes at a time, as LIKE runs over every text a pattern
// meets: `word(index, bytes)` for each whole eight, then `byte(index, value)`
// for each byte after them. Either stops the walk by returning true; the
// result tells whether one did.
template <typename Word, typename Byte>
bool walk_words(std::string_view text, Word word, Byte byte) {
    std::size_t index = 0;
    for (; index + sizeof(std::uint64_t) <= text.size(); index += sizeof(std::uint64_t)) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, text.data() + index, sizeof bytes);
        if (word(index, bytes)) {
            return true;
        }
    }
    for (; index < text.size(); ++index) {
        if (byte(index, static_cast<unsigned char>(text[index]))) {
            return true;
        }
    }
    return false;
}

bool is_ascii(std::string_view text) noexcept { return text::ascii_prefix_length(text) == text.size(); }

// Eight ASCII bytes with A-Z folded to a-z, as LIKE runs over every text a
// pattern meets. For bytes below 0x80, adding 0x3F sets the high bit from 'A'
// up, adding 0x25 from '[' up, and no sum carries into the next byte; bytes
// outside ASCII give noise, here and in the bytes after them.
std::uint64_t fold_ascii_word(std::uint64_t word) noexcept {
    const std::uint64_t upper = (word + 0x3F * ones) & ~(word + 0x25 * ones) & high_bits;
    return word | (upper >> 2);
}

// `text` with A-Z folded to a-z, into `folded`, when it is ASCII (false
// otherwise), eight bytes at a time.
bool fold_ascii_text(std::string_view text, std::string& folded) {
    folded.resize(text.size());
    std::uint64_t seen = 0;  // every byte's high bit, or-ed together
    walk_words(
        text,
        [&](std::size_t index, std::uint64_t bytes) {
            seen |= bytes;
            bytes = fold_ascii_word(bytes);
            std::memcpy(folded.data() + index, &bytes, sizeof bytes);
            return false;
        },
        [&](std::size_t index, unsigned char value) {
            seen |= value;
            folded[index] = static_cast<char>(fold_ascii(value));
            return false;
        });
    return (seen & high_bits) == 0;
}

// Whether `segment` matches `characters` starting at `start` (the caller
// guarantees there is room).
template <typename Characters>
bool segment_matches_at(const std::vector<char32_t>& segment, const Characters& characters, std::size_t start) {
    for (std::size_t i = 0; i < segment.size(); ++i) {
        const char32_t wanted = segment[i];
        if (wanted != any_character && wanted != characters(start + i)) {
            return false;
        }
    }
    return true;
}

// Matches segments against `count` folded characters read through `characters`.
// Leftmost placement of each middle segment is optimal: any later placement
// leaves less room for the segments after it.
template <typename Characters>
bool match_segments(const std::vector<std::vector<char32_t>>& segments, std::size_t count,
                    const Characters& characters) {
    if (segments.size() == 1) {
        return segments.front().size() == count && segment_matches_at(segments.front(), characters, 0);
    }
    const auto& first = segments.front();
    const auto& last = segments.back();
    if (first.size() + last.size() > count) {
        return false;
    }
    if (!segment_matches_at(first, characters, 0) || !segment_matches_at(last, characters, count - last.size())) {
        return false;
    }
    std::size_t position = first.size();
    const std::size_t end = count - last.size();
    for (std::size_t index = 1; index + 1 < segments.size(); ++index) {
        const auto& segment = segments[index];
        bool found = false;
        while (position + segment.size() <= end) {
            if (segment_matches_at(segment, characters, position)) {
                found = true;
                break;
            }
            ++position;
        }
        if (!found) {
            return false;
        }
        position += segment.size();
    }
    return true;
}

// The same placement over case-folded ASCII bytes, each middle segment
// found by a byte search.
bool match_byte_segments(const std::vector<std::string>& segments, std::string_view text) {
    if (segments.size() == 1) {
        return text == segments.front();
    }
    const std::string& first = segments.front();
    const std::string& last = segments.back();
    if (first.size() + last.size() > text.size() || !text.starts_with(first) || !text.ends_with(last)) {
        return false;
    }
    const std::string_view middle = text.substr(0, text.size() - last.size());
    std::size_t position = first.size();
    for (std::size_t index = 1; index + 1 < segments.size(); ++index) {
        const std::size_t found = middle.find(segments[index], position);
        if (found == std::string_view::npos) {
            return false;
        }
        position = found + segments[index].size();
    }
    return true;
}

// For a pattern '%{needle}%' with an ASCII needle (folded): true when the
// folded `text` holds it, found byte by byte. Bytes outside ASCII never match
// a needle byte, so a match found stands; when none is found and the text is
// not all ASCII, only the search over folded characters can tell (a character
// outside ASCII may fold to an ASCII one), and the answer is nothing.
std::optional<bool> contains_folded(std::string_view text, std::string_view needle) {
    const auto at = [&](std::size_t start) {
        if (start + needle.size() > text.size()) {
            return false;
        }
        for (std::size_t i = 0; i < needle.size(); ++i) {
            if (fold_ascii(static_cast<unsigned char>(text[start + i])) != static_cast<unsigned char>(needle[i])) {
                return false;
            }
        }
        return true;
    };
    const std::uint64_t first = ones * static_cast<unsigned char>(needle.front());
    std::uint64_t seen = 0;  // every byte's high bit, or-ed together
    const bool found = walk_words(
        text,
        [&](std::size_t index, std::uint64_t bytes) {
            seen |= bytes;
            // Folded (a text with noise from bytes outside ASCII is searched
            // again when nothing is found), then each byte equal to the
            // needle's first marked: candidates, which `at` confirms or
            // rejects.
            const std::uint64_t differs = fold_ascii_word(bytes) ^ first;
            for (std::uint64_t marks = (differs - ones) & ~differs & high_bits; marks != 0; marks &= marks - 1) {
                if (at(index + static_cast<std::size_t>(__builtin_ctzll(marks)) / 8)) {
                    return true;
                }
            }
            return false;
        },
        [&](std::size_t index, unsigned char value) {
            seen |= value;
            return at(index);
        });
    if (found) {
        return true;
    }
    if ((seen & high_bits) != 0) {
        return std::nullopt;
    }
    return false;
}

}  // namespace

LikePattern::LikePattern(std::string_view pattern) : ascii_shortcuts_(fast_paths_enabled()) {
    segments_.emplace_back();
    std::size_t position = 0;
    while (position < pattern.size()) {
        const char32_t character = text::decode_next(pattern, position);
        if (character == U'%') {
            segments_.emplace_back();
        } else if (character == U'_') {
            segments_.back().push_back(any_character);
        } else {
            segments_.back().push_back(text::fold_case(character));
        }
    }
    if (!ascii_shortcuts_) {
        return;
    }
    for (const std::vector<char32_t>& segment : segments_) {
        std::string bytes;
        for (const char32_t character : segment) {
            if (character >= 0x80) {  // also the '_' marker
                byte_segments_.clear();
                return;
            }
            bytes.push_back(static_cast<char>(character));
        }
        byte_segments_.push_back(std::move(bytes));
    }
}

bool LikePattern::matches(std::string_view text) const {
    // The one place that chooses a shortcut for ASCII texts; each gives the
    // outcome of the general match over case-folded characters below.
    if (ascii_shortcuts_) {
        if (byte_segments_.size() == 3 && byte_segments_.front().empty() && byte_segments_.back().empty() &&
            !byte_segments_[1].empty()) {
            if (const std::optional<bool> found = contains_folded(text, byte_segments_[1])) {
                return *found;
            }
        } else if (!byte_segments_.empty()) {
            if (fold_ascii_text(text, folded_)) {
                return match_byte_segments(byte_segments_, folded_);
            }
        } else if (is_ascii(text)) {
            const auto characters = [text](std::size_t index) {
                return fold_ascii(static_cast<unsigned char>(text[index]));
            };
            return match_segments(segments_, text.size(), characters);
        }
    }
    scratch_.clear();
    std::size_t position = 0;
    while (position < text.size()) {
        scratch_.push_back(text::fold_case(text::decode_next(text, position)));
    }
    const auto characters = [this](std::size_t index) { return scratch_[index]; };
    return match_segments(segments_, scratch_.size(), characters);
}

}  // namespace vorn
