// Finding the frontmatter block and its top-level entries; where an entry
// lies comes from the YAML reader's own positions, its key from reading the
// entry's text, so quoted keys are read as the whole document reads them.

#include "vorn/document/frontmatter_lines.hpp"

#include "vorn/base/text.hpp"
#include "vorn/document/yaml.hpp"
#include "vorn/document/yaml_entries.hpp"

namespace vorn {

namespace {

std::string joined(const std::vector<std::string_view>& lines, std::size_t first, std::size_t end) {
    std::string text;
    for (std::size_t index = first; index < end; ++index) {
        text.append(lines[index]);
        text += '\n';
    }
    return text;
}

std::string entry_key(const std::vector<std::string_view>& lines, std::size_t first, std::size_t end) {
    const yaml::ParseResult parsed = yaml::parse_full(joined(lines, first, end));
    const yaml::Node& root = parsed.document.untagged();
    if (!parsed.ok() || !root.is_mapping() || root.entries.size() != 1) {
        return {};
    }
    const yaml::Node& key = root.entries.front().key.untagged();
    return key.is_string() ? key.text : std::string();
}

}  // namespace

std::optional<std::size_t> frontmatter_end(const std::vector<std::string_view>& lines) {
    if (lines.empty() || text::trim(lines.front()) != "---") {
        return std::nullopt;
    }
    for (std::size_t index = 1; index < lines.size(); ++index) {
        if (text::trim(lines[index]) == "---") {
            return index;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<FrontmatterEntry>> frontmatter_entries(const std::vector<std::string_view>& lines,
                                                                 std::size_t close) {
    const std::optional<std::vector<yaml::EntryLines>> found = yaml::top_level_entry_lines(joined(lines, 1, close));
    if (!found) {
        return std::nullopt;
    }
    std::vector<FrontmatterEntry> entries;
    for (const yaml::EntryLines& entry : *found) {
        // Lines of the block count from the line after the opening "---".
        const std::size_t first = entry.first + 1;
        const std::size_t end = entry.last + 2;
        entries.push_back(FrontmatterEntry{entry_key(lines, first, end), first, end});
    }
    return entries;
}

}  // namespace vorn
