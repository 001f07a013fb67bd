// Fenced code blocks of a Markdown body, tracked line by line. The reader and
// every editor of documents share this one rule, so a line that one of them
// takes for a heading is a heading for all of them.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorn {

// Feed it the body lines in order, starting after the frontmatter.
class FenceTracker {
public:
    // True when `line` opens or closes a fence or lies inside one: such a
    // line is text of the block and never a heading.
    bool feed(std::string_view line);

private:
    // The run that opened the fence; a length of 0 means no fence is open.
    char open_character_ = 0;
    std::size_t open_length_ = 0;
};

}  // namespace vorn
