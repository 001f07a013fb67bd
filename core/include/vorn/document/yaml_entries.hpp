// Where the entries of a top-level YAML block mapping lie among the lines of
// its text, as the reader sees them, so that an editor can cut one entry out
// and leave every other byte of the text as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vorn::yaml {

// Lines of the text split at "\n" alone, counted from 0, whatever other line
// breaks the reader sees in it.
struct EntryLines {
    std::size_t first = 0;  // the key's line, or the line of the '?' that introduces it
    std::size_t last = 0;   // the last line holding any text of the key or value
};

// For text that reads as one YAML document whose root is a block mapping,
// its entries in order. The lines after an entry's `last` and before the
// next entry's `first` hold only blank lines and comments. Nothing for any
// other text: a YAML error, no document or more than one, another root.
std::optional<std::vector<EntryLines>> top_level_entry_lines(std::string_view text);

}  // namespace vorn::yaml
