// Where the items of one mapping entry's sequence lie in its text, as the
// reader sees them, so that an editor can cut single items out of a list and
// leave every other byte of the text as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vorn::yaml {

// Bytes [begin, end) of a text.
struct TextSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct EntrySequence {
    TextSpan key;              // the key's text, quotes, tag and anchor included
    bool flow = false;         // written "[a, b]" rather than as "- " lines
    std::size_t flow_close = 0;  // flow only: where its closing "]" stands
    // Each item's text, tag and anchor included, in order. The end of an
    // item that is itself a block collection is where the next token starts.
    std::vector<TextSpan> items;
};

// For `text` that reads as one document holding a mapping of exactly one
// entry, whose key is a scalar and whose value is a sequence: where the key
// and each item of the sequence lie. Nothing for any other text.
std::optional<EntrySequence> entry_sequence(std::string_view text);

}  // namespace vorn::yaml
