// Code fences of Markdown documents: which lines open a fenced block, sit
// inside one or close it. Every reader that looks for headings in a document
// takes this one rule, so they all agree on where the sections are.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorn {

// Follows the fenced blocks of one document, fed its lines in order.
//
// A fence line is a run of three or more backticks, or of three or more
// tildes, after at most three spaces of indentation (four spaces make an
// indented code line, which is text). Outside a fence, every fence line
// opens one. Inside, a fence line closes it only when its run has the same
// character, is at least as long as the opening run, and nothing but white
// space follows the run; any other line is inside.
//
//     FenceTracker fences;
//     for (std::string_view line : lines) {
//         if (fences.classify(line) == FenceTracker::Line::outside) { /* try headings */ }
//     }
class FenceTracker {
public:
    enum class Line {
        outside,  // ordinary text: headings count here
        opens,    // the line that opens a fenced block
        inside,   // a line within a fenced block
        closes,   // the line that closes the open block
    };

    // The place of `line` (one line, without its line feed) and the state
    // for the next line.
    Line classify(std::string_view line) noexcept {
        // Most lines start with neither a space nor a fence character and
        // change nothing; only the others need a closer look.
        if (line.empty() || (line[0] != ' ' && line[0] != '`' && line[0] != '~')) {
            return in_fence() ? Line::inside : Line::outside;
        }
        return classify_candidate(line);
    }

    // True between an opening line and its closing line. A fence still open
    // at the end of a document is not an error.
    bool in_fence() const noexcept { return length_ > 0; }

private:
    Line classify_candidate(std::string_view line) noexcept;

    char character_ = 0;      // '`' or '~' of the open fence
    std::size_t length_ = 0;  // its run length; 0 when no fence is open
};

}  // namespace vorn
