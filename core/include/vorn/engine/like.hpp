// LIKE patterns: '%' and '_' wildcards, matched case-insensitively across
// line breaks in time bounded by text length times pattern length.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// A compiled LIKE pattern: '%' matches any run of characters, '_' any one
// character, everything else itself, case-insensitively and across line
// breaks; the whole text must match. Matching takes time proportional to text
// length times pattern length, never more. Not for concurrent use (it keeps a
// decoding buffer).
class LikePattern {
public:
    explicit LikePattern(std::string_view pattern);
    bool matches(std::string_view text) const;

private:
    // The pattern split at '%': case-folded characters, with a marker for '_'.
    std::vector<std::vector<char32_t>> segments_;
    // The same segments as bytes, when every one is plain ASCII text (no
    // '_') and fast paths are on: an ASCII text is then matched by byte
    // search.
    std::vector<std::string> byte_segments_;
    // Whether ASCII texts may be matched byte by byte (the fast paths' switch).
    bool ascii_shortcuts_ = true;
    mutable std::vector<char32_t> scratch_;
    mutable std::string folded_;
};

}  // namespace vorn
