// The code-fence rule of documents: three or more backticks or tildes after
// at most three spaces, closed by a run as long or longer of the same
// character with nothing after it.

#include "vorn/document/fences.hpp"

#include "vorn/base/text.hpp"

namespace vorn {

namespace {

// Markdown takes up to three spaces before a fence as indentation of the
// fence itself; four make the line indented code, and a tab counts as four.
constexpr std::size_t max_fence_indent = 3;

struct FenceRun {
    char character = 0;
    std::size_t length = 0;
    std::string_view rest;  // the line after the run
};

bool match_fence(std::string_view line, FenceRun& run) noexcept {
    std::size_t indent = 0;
    while (indent < line.size() && indent <= max_fence_indent && line[indent] == ' ') {
        ++indent;
    }
    if (indent > max_fence_indent || indent == line.size() || (line[indent] != '`' && line[indent] != '~')) {
        return false;
    }
    const char character = line[indent];
    std::size_t end = indent;
    while (end < line.size() && line[end] == character) {
        ++end;
    }
    if (end - indent < 3) {
        return false;
    }
    run = FenceRun{character, end - indent, line.substr(end)};
    return true;
}

}  // namespace

FenceTracker::Line FenceTracker::classify_candidate(std::string_view line) noexcept {
    FenceRun run;
    if (!match_fence(line, run)) {
        return in_fence() ? Line::inside : Line::outside;
    }
    if (!in_fence()) {
        character_ = run.character;
        length_ = run.length;
        return Line::opens;
    }
    if (run.character == character_ && run.length >= length_ && text::is_blank(run.rest)) {
        character_ = 0;
        length_ = 0;
        return Line::closes;
    }
    return Line::inside;
}

}  // namespace vorn
