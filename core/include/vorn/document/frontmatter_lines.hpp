// A document's frontmatter as lines of text: where the block is and where
// each top-level entry starts and ends, for edits that rewrite some entries
// and keep every other byte of the file as it was.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// The index of the closing "---" line when the first line, trimmed, is "---"
// and a later one is too; nothing otherwise. Every editor of documents finds
// the block this way, as the document reader does.
std::optional<std::size_t> frontmatter_end(const std::vector<std::string_view>& lines);

// Lines `first` .. `end` - 1, each ended by a line feed: frontmatter lines as
// the YAML reader takes them, so a block scalar at the end keeps the line
// break that ends it, as it does everywhere else.
std::string joined_lines(const std::vector<std::string_view>& lines, std::size_t first, std::size_t end);

struct FrontmatterEntry {
    std::string key;        // the entry's key; empty when it is not a text
    std::size_t first = 0;  // its first line, among the document's
    std::size_t end = 0;    // one past its last line that holds any of its text
};

// The top-level entries of the frontmatter lines 1 .. `close` - 1, as the
// YAML reader sees them (block scalars, lists at the margin and values over
// several lines belong to their entry; blank lines and comments between
// entries to none). Nothing when those lines do not read as a block mapping.
std::optional<std::vector<FrontmatterEntry>> frontmatter_entries(const std::vector<std::string_view>& lines,
                                                                 std::size_t close);

namespace yaml {
struct Node;
}

// The document `text` with the value of its top-level frontmatter entry
// `key` replaced by what `change` makes of it (nothing: leave it). Only that
// entry's lines are written anew, in block style; every other byte of the
// document stays, and the frontmatter must read back with every other key
// as before. Nothing when the document has no such entry, when `change`
// changes nothing, or when the entry cannot be rewritten alone (then the
// caller decides).
std::optional<std::string> rewrite_frontmatter_entry(
    std::string_view text, std::string_view key, const std::function<std::optional<yaml::Node>(const yaml::Node&)>& change);

}  // namespace vorn
