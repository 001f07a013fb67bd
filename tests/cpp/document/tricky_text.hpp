// Texts that break careless YAML writers, shared by the tests of the quoting
// rules and of the document writer: an alphabet for random texts and words
// that plain scalars would turn into other types or other texts.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "vorn/base/text.hpp"

namespace vorn::testing_text {

// Characters chosen to hit every escaping and plain-scalar rule: quotes,
// backslashes, line breaks of every kind, controls, indicators, comment and
// mapping markers, non-ASCII letters, astral characters and the BOM.
inline const std::vector<char32_t> tricky_alphabet = {
    'a', 'Z', '0', '7', ' ', ' ', '"', '\'', '\\', '\n', '\r', '\t', 0x00, 0x01, 0x1B, 0x7F, 0x80, 0x85, 0x9F,
    0xA0, 0xE9, 0x2028, 0x2029, 0xFEFF, 0xFFFD, 0x65E5, 0x1F600, ':', '#', '-', '?', ',', '[', ']', '{', '}',
    '&', '*', '!', '|', '>', '%', '@', '`', '.', '~', '+', 'e', 'x', '_'};

inline std::string random_text(std::mt19937& random, std::size_t max_length) {
    std::uniform_int_distribution<std::size_t> length(0, max_length);
    std::uniform_int_distribution<std::size_t> pick(0, tricky_alphabet.size() - 1);
    std::string out;
    for (std::size_t count = length(random); count > 0; --count) {
        text::append_utf8(out, tricky_alphabet[pick(random)]);
    }
    return out;
}

// Words that a careless writer turns into other types or other texts.
inline const std::vector<std::string> tricky_words = {
    "2024", "-1", "+1", "0x1F", "0o17", "1e3", ".5", "1_000", "true", "False", "null", "~", "", " ", ".inf",
    "-.INF", ".nan", "a: b", "a:", "#x", "a #b", "a#b", "- a", "-", "--- x", "...", "? x", "[x]", "{x}", "*a",
    "&a", "!t", "|", ">", "'q'", "\"q\"", "%x", "@x", "`x", " lead", "trail ", "tab\there", "ok", "a:b",
    "hello world", "ünïcode", "2024-01-05",
};

// A generator seeded from the system, with the seed given back so a failing
// run can name it.
inline std::mt19937 seeded_random(unsigned& seed) {
    seed = std::random_device{}();
    return std::mt19937(seed);
}

}  // namespace vorn::testing_text
