// Removing one text from a document's top-level list field, as a cascading
// delete prunes a reference: only the list's own items are cut, at the
// places the YAML reader found them, so every other byte of the file stays.
// The edit is then read back; the frontmatter must come out exactly as
// before less the removed items, or the frontmatter is written anew.

#include <algorithm>
#include <utility>

#include "vorn/base/text.hpp"
#include "vorn/document/frontmatter_lines.hpp"
#include "vorn/document/yaml.hpp"
#include "vorn/document/yaml_emit.hpp"
#include "vorn/document/yaml_items.hpp"
#include "vorn/storage/cascade.hpp"

namespace vorn {

namespace {

using yaml::TextSpan;

// The list items the row builder reads as `value`: untagged strings equal to
// it. A list holding the text twice lists the row twice; both go, or the
// reference would stay.
std::vector<std::size_t> matching_items(const yaml::Node& sequence, std::string_view value) {
    std::vector<std::size_t> matches;
    for (std::size_t index = 0; index < sequence.items.size(); ++index) {
        const yaml::Node& item = sequence.items[index].untagged();
        if (item.is_string() && item.text == value) {
            matches.push_back(index);
        }
    }
    return matches;
}

bool is_blank_or_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An edit of a text: spans to cut and one optional insertion.
struct Edit {
    std::vector<TextSpan> cuts;
    std::size_t insert_at = 0;
    std::string inserted;
};

std::string applied(std::string_view text, Edit edit) {
    std::sort(edit.cuts.begin(), edit.cuts.end(),
              [](const TextSpan& left, const TextSpan& right) { return left.begin < right.begin; });
    std::string out;
    out.reserve(text.size() + edit.inserted.size());
    std::size_t position = 0;
    auto copy_to = [&](std::size_t end) {
        if (!edit.inserted.empty() && edit.insert_at >= position && edit.insert_at <= end) {
            out.append(text.substr(position, edit.insert_at - position));
            out += edit.inserted;
            edit.inserted.clear();
            position = edit.insert_at;
        }
        out.append(text.substr(position, end - position));
    };
    for (const TextSpan& cut : edit.cuts) {
        if (cut.end <= position) {
            continue;  // inside a cut already made
        }
        if (cut.begin > position) {
            copy_to(cut.begin);
        }
        position = std::max(position, cut.end);
    }
    copy_to(text.size());
    return out;
}

// The whole lines of a block sequence item: from its "- " line to the end
// of the line where its text ends, line break included. Nothing when the
// layout is not the plain one ("-" and the item with only white space
// between, nothing after the item but a comment).
std::optional<TextSpan> block_item_lines(std::string_view entry, const TextSpan& item) {
    std::size_t dash = item.begin;
    while (dash > 0 && is_blank_or_space(entry[dash - 1])) {
        --dash;
    }
    if (dash == 0 || entry[dash - 1] != '-') {
        return std::nullopt;
    }
    --dash;
    std::size_t line_start = dash;
    while (line_start > 0 && entry[line_start - 1] != '\n') {
        --line_start;
        if (entry[line_start] != ' ') {
            return std::nullopt;  // a "-" that does not start its line
        }
    }
    // A block scalar's text ends with its own line break.
    if (item.end > item.begin && entry[item.end - 1] == '\n') {
        return TextSpan{line_start, item.end};
    }
    std::size_t line_end = entry.find('\n', item.end);
    line_end = line_end == std::string_view::npos ? entry.size() : line_end + 1;
    std::string_view rest = entry.substr(item.end, line_end - item.end);
    while (!rest.empty() && is_blank_or_space(rest.front())) {
        rest.remove_prefix(1);
    }
    if (!rest.empty() && rest.front() != '#') {
        return std::nullopt;
    }
    return TextSpan{line_start, line_end};
}

// The entry with the matched items cut out of its block sequence. When no
// item stays, the key gets "[]" after its colon, so the field still reads
// as an empty list rather than as null.
std::optional<std::string> without_block_items(std::string_view entry, const yaml::EntrySequence& layout,
                                               const std::vector<std::size_t>& matches) {
    Edit edit;
    for (const std::size_t index : matches) {
        const std::optional<TextSpan> lines = block_item_lines(entry, layout.items[index]);
        if (!lines) {
            return std::nullopt;
        }
        edit.cuts.push_back(*lines);
    }
    if (matches.size() == layout.items.size()) {
        std::size_t colon = layout.key.end;
        while (colon < entry.size() && (entry[colon] == ' ' || entry[colon] == '\t')) {
            ++colon;
        }
        if (colon == entry.size() || entry[colon] != ':') {
            return std::nullopt;
        }
        edit.insert_at = colon + 1;
        edit.inserted = " []";
    }
    return applied(entry, std::move(edit));
}

// The entry with the matched items cut out of its flow sequence, each with
// the comma after it, or the comma before it for the last item.
std::string without_flow_items(std::string_view entry, const yaml::EntrySequence& layout,
                               const std::vector<std::size_t>& matches) {
    const std::vector<TextSpan>& items = layout.items;
    Edit edit;
    if (matches.size() == items.size()) {
        // A trailing comma goes too: "[a,]" without its item must not read "[,]".
        edit.cuts.push_back(TextSpan{items.front().begin, layout.flow_close});
        return applied(entry, std::move(edit));
    }
    std::vector<bool> removed(items.size(), false);
    for (const std::size_t index : matches) {
        removed[index] = true;
    }
    for (const std::size_t index : matches) {
        if (index + 1 < items.size()) {
            edit.cuts.push_back(TextSpan{items[index].begin, items[index + 1].begin});
        } else {
            std::size_t kept = index;
            while (removed[kept]) {
                --kept;  // some item stays, so this ends
            }
            edit.cuts.push_back(TextSpan{items[kept].end, items[index].end});
        }
    }
    return applied(entry, std::move(edit));
}

// `text` with every "\n" that is not already part of "\r\n" made "\r\n".
std::string with_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\n' && (index == 0 || text[index - 1] != '\r')) {
            out += '\r';
        }
        out += text[index];
    }
    return out;
}

// The offset of `line` in `text`, of which it is a view.
std::size_t offset_of(std::string_view text, std::string_view line) {
    return static_cast<std::size_t>(line.data() - text.data());
}

}  // namespace

std::optional<std::string> remove_list_item(std::string_view text, std::string_view field, std::string_view value) {
    const std::vector<std::string_view> lines = text::split_lines(text);
    const std::optional<std::size_t> close = frontmatter_end(lines);
    if (!close) {
        return std::nullopt;
    }
    // The YAML as the document reader takes it: the bytes between the
    // delimiter lines, with the line break that ends the last one.
    const std::size_t yaml_begin = offset_of(text, lines[1]);
    const std::size_t yaml_end = offset_of(text, lines[*close]);
    const std::string_view yaml_text = text.substr(yaml_begin, yaml_end - yaml_begin);
    const yaml::ParseResult before = yaml::parse_full(yaml_text);
    if (!before.ok() || !before.document.untagged().is_mapping()) {
        return std::nullopt;
    }

    // The field as the row builder reads it: a sequence under no tag.
    yaml::Node expected = before.document;
    yaml::Node* mapping = &expected;
    while (mapping->kind == yaml::Node::Kind::Tagged && !mapping->items.empty()) {
        mapping = &mapping->items.front();
    }
    auto entry = std::find_if(mapping->entries.begin(), mapping->entries.end(), [&](const yaml::MappingEntry& candidate) {
        const yaml::Node& key = candidate.key.untagged();
        return key.is_string() && key.text == field;
    });
    if (entry == mapping->entries.end() || entry->value.kind != yaml::Node::Kind::Sequence) {
        return std::nullopt;
    }
    std::vector<yaml::Node>& items = entry->value.items;
    const std::size_t item_count = items.size();
    const std::vector<std::size_t> matches = matching_items(entry->value, value);
    if (matches.empty()) {
        return std::nullopt;
    }
    for (auto index = matches.rbegin(); index != matches.rend(); ++index) {
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(*index));
    }

    // Cut the items where the reader found them, within the field's entry.
    const std::optional<std::vector<FrontmatterEntry>> entries = frontmatter_entries(lines, *close);
    if (entries) {
        for (const FrontmatterEntry& found : *entries) {
            if (found.key != field) {
                continue;
            }
            const std::size_t entry_begin = offset_of(text, lines[found.first]);
            const std::size_t entry_end = offset_of(text, lines[found.end]);
            const std::string_view entry_text = text.substr(entry_begin, entry_end - entry_begin);
            const std::optional<yaml::EntrySequence> layout = yaml::entry_sequence(entry_text);
            if (!layout || layout->items.size() != item_count) {
                break;
            }
            const std::optional<std::string> edited = layout->flow
                                                          ? without_flow_items(entry_text, *layout, matches)
                                                          : without_block_items(entry_text, *layout, matches);
            if (!edited) {
                break;
            }
            std::string result(text.substr(0, entry_begin));
            result += *edited;
            result.append(text.substr(entry_end));
            const std::string_view new_yaml =
                std::string_view(result).substr(yaml_begin, yaml_end - yaml_begin + edited->size() - entry_text.size());
            const yaml::ParseResult after = yaml::parse_full(new_yaml);
            if (after.ok() && yaml::identical(after.document, expected)) {
                return result;
            }
            break;
        }
    }

    // A layout the cut does not cover (items sharing an anchor with other
    // entries, a dash apart from its item, ...): the frontmatter is written
    // anew from the tree, which reads back exactly, losing only its comments
    // and quoting. The rest of the file stays as it was.
    std::string written = yaml::emit_block(expected);
    if (lines.front().ends_with('\r')) {
        written = with_crlf(written);
    }
    std::string result(text.substr(0, yaml_begin));
    result += written;
    result.append(text.substr(yaml_end));
    return result;
}

}  // namespace vorn
