// The fence rule: a run of three or more backticks or tildes at the very
// start of a line opens a fence; only a run of the same character, at least
// as long and alone on its line, closes it.

#include "vorn/document/fences.hpp"

#include <optional>

#include "vorn/base/text.hpp"

namespace vorn {

namespace {

struct FenceRun {
    char character = 0;
    std::size_t length = 0;
};

// "^(`{3,}|~{3,})"
std::optional<FenceRun> match_fence(std::string_view line) {
    if (line.empty() || (line[0] != '`' && line[0] != '~')) {
        return std::nullopt;
    }
    const char character = line[0];
    std::size_t length = 0;
    while (length < line.size() && line[length] == character) {
        ++length;
    }
    if (length < 3) {
        return std::nullopt;
    }
    return FenceRun{character, length};
}

}  // namespace

bool FenceTracker::feed(std::string_view line) {
    const std::optional<FenceRun> fence = match_fence(line);
    if (open_length_ == 0) {
        if (!fence) {
            return false;
        }
        open_character_ = fence->character;
        open_length_ = fence->length;
        return true;
    }
    // A run with text after it ("```python") would open a block, not close
    // one; inside a fence it is just a line of the block.
    const bool closes = fence && fence->character == open_character_ && fence->length >= open_length_ &&
                        text::trim(line) == line.substr(0, fence->length);
    if (closes) {
        open_character_ = 0;
        open_length_ = 0;
    }
    return true;
}

}  // namespace vorn
