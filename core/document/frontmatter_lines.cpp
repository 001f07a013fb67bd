// Finding the frontmatter block and its top-level entries; where an entry
// lies comes from the YAML reader's own positions, its key from reading the
// entry's text, so quoted keys are read as the whole document reads them.

#include "vorn/document/frontmatter_lines.hpp"

#include <algorithm>

#include "vorn/base/text.hpp"
#include "vorn/document/yaml.hpp"
#include "vorn/document/yaml_emit.hpp"
#include "vorn/document/yaml_entries.hpp"

namespace vorn {

namespace {

std::string entry_key(const std::vector<std::string_view>& lines, std::size_t first, std::size_t end) {
    const yaml::ParseResult parsed = yaml::parse_full(joined_lines(lines, first, end));
    const yaml::Node& root = parsed.document.untagged();
    if (!parsed.ok() || !root.is_mapping() || root.entries.size() != 1) {
        return {};
    }
    const yaml::Node& key = root.entries.front().key.untagged();
    return key.is_string() ? key.text : std::string();
}

}  // namespace

std::string joined_lines(const std::vector<std::string_view>& lines, std::size_t first, std::size_t end) {
    std::string text;
    for (std::size_t index = first; index < end; ++index) {
        text.append(lines[index]);
        text += '\n';
    }
    return text;
}

std::optional<std::size_t> frontmatter_end(const std::vector<std::string_view>& lines) {
    // A leading byte-order mark is no part of the opening line, as the
    // document reader reads it; an editor keeps the mark where it was.
    if (lines.empty() || text::trim(text::without_byte_order_mark(lines.front())) != "---") {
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
    const std::optional<std::vector<yaml::EntryLines>> found = yaml::top_level_entry_lines(joined_lines(lines, 1, close));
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

namespace {

// The frontmatter's top-level entries as the reader reads them, or nothing.
std::optional<std::vector<yaml::MappingEntry>> read_entries(const std::string& text) {
    yaml::ParseResult parsed = yaml::parse_full(text);
    if (!parsed.ok() || !parsed.document.is_mapping()) {
        return std::nullopt;
    }
    return std::move(parsed.document.entries);
}

}  // namespace

std::optional<std::string> rewrite_frontmatter_entry(
    std::string_view text, std::string_view key, const std::function<std::optional<yaml::Node>(const yaml::Node&)>& change) {
    const std::vector<std::string_view> lines = text::split_lines(text);
    const std::optional<std::size_t> close = frontmatter_end(lines);
    if (!close) {
        return std::nullopt;
    }
    const std::optional<std::vector<FrontmatterEntry>> entries = frontmatter_entries(lines, *close);
    if (!entries) {
        return std::nullopt;
    }
    const auto entry = std::find_if(entries->begin(), entries->end(),
                                    [&](const FrontmatterEntry& candidate) { return candidate.key == key; });
    if (entry == entries->end()) {
        return std::nullopt;
    }
    const std::optional<std::vector<yaml::MappingEntry>> old_entries = read_entries(joined_lines(lines, 1, *close));
    const std::optional<std::vector<yaml::MappingEntry>> own = read_entries(joined_lines(lines, entry->first, entry->end));
    if (!old_entries || !own || own->size() != 1) {
        return std::nullopt;
    }
    std::optional<yaml::Node> value = change(own->front().value);
    if (!value || yaml::identical(*value, own->front().value)) {
        return std::nullopt;
    }
    yaml::Node mapping;
    mapping.kind = yaml::Node::Kind::Mapping;
    mapping.entries.push_back(yaml::MappingEntry{own->front().key, std::move(*value)});
    std::string written = yaml::emit_block(mapping);
    // A document written with CRLF keeps it on the new lines too.
    if (lines.front().ends_with('\r')) {
        std::string crlf;
        for (const std::string_view line : text::split_lines(written)) {
            crlf.append(line);
            crlf += "\r\n";
        }
        written = crlf.substr(0, crlf.size() - 2);  // the split gave a last, empty line
    }
    std::string result;
    for (std::size_t index = 0; index < entry->first; ++index) {
        result.append(lines[index]);
        result += '\n';
    }
    result += written;
    for (std::size_t index = entry->end; index < lines.size(); ++index) {
        result.append(lines[index]);
        if (index + 1 < lines.size()) {
            result += '\n';
        }
    }
    // Every other key must read as it did.
    const std::vector<std::string_view> new_lines = text::split_lines(result);
    const std::optional<std::size_t> new_close = frontmatter_end(new_lines);
    const std::optional<std::vector<yaml::MappingEntry>> new_entries =
        new_close ? read_entries(joined_lines(new_lines, 1, *new_close)) : std::nullopt;
    if (!new_entries || new_entries->size() != old_entries->size()) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < old_entries->size(); ++index) {
        const yaml::MappingEntry& before = (*old_entries)[index];
        const yaml::MappingEntry& after = (*new_entries)[index];
        const bool this_one = before.key.untagged().is_string() && before.key.untagged().text == key;
        if (!yaml::identical(before.key, after.key) || (!this_one && !yaml::identical(before.value, after.value))) {
            return std::nullopt;
        }
    }
    return result;
}

}  // namespace vorn
