// The top-level entries of a block mapping, found from the reader's own
// events: each event marks where its text starts and ends, which no scan of
// quotes, brackets and indentation by hand could match in every case.

#include "vorn/document/yaml_entries.hpp"

#include <algorithm>

#include "libyaml_events.hpp"
#include "vorn/base/text.hpp"

namespace vorn::yaml {

namespace {

// The last line that holds text of the event. An event that ends at column
// 0 ends with the line break before it: libyaml ends a block scalar there,
// and places an empty value it supplies at the next token. Block collections
// end at the next token too, wherever that is, so their end says nothing;
// their content has been measured already.
std::optional<std::size_t> last_text_line(const yaml_event_t& event, bool closes_block_collection) {
    if (closes_block_collection) {
        return std::nullopt;
    }
    const yaml_mark_t& end = event.end_mark;
    if (end.column == 0 && end.line > 0) {
        return end.line - 1;
    }
    return end.line;
}

// "?" with nothing after it but a comment: an explicit key indicator whose
// key starts on a later line.
bool is_lone_key_indicator(std::string_view line) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.substr(0, 1) != "?") {
        return false;
    }
    const std::string_view rest = trimmed.substr(1);
    return rest.empty() || (text::trim_start(rest).size() < rest.size() && text::trim(rest).substr(0, 1) == "#");
}

// The line of the text (split on "\n" alone, as every editor splits it) on
// which each of the reader's lines starts. The reader also ends a line at a
// "\r" alone, NEL, LS and PS, so after any of them its line numbers run
// ahead of the text's; a mark's line is only of use through this table.
class TextLines {
public:
    explicit TextLines(std::string_view text) {
        // The breaks only the reader sees; "\r\n" is one break, counted at
        // its "\n".
        constexpr std::string_view reader_breaks[] = {"\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
        std::size_t line = 0;
        for (std::size_t pos = 0; pos < text.size(); ++pos) {
            const std::string_view rest = text.substr(pos);
            if (rest.front() == '\n') {
                starts_.push_back(++line);
                continue;
            }
            if (rest.starts_with("\r\n")) {
                continue;
            }
            for (const std::string_view reader_break : reader_breaks) {
                if (rest.starts_with(reader_break)) {
                    starts_.push_back(line);
                    pos += reader_break.size() - 1;
                    break;
                }
            }
        }
    }

    std::size_t of(std::size_t reader_line) const {
        return starts_[std::min(reader_line, starts_.size() - 1)];
    }

private:
    std::vector<std::size_t> starts_{0};
};

bool is_collection_start(yaml_event_type_t type) {
    return type == YAML_MAPPING_START_EVENT || type == YAML_SEQUENCE_START_EVENT;
}

bool is_collection_end(yaml_event_type_t type) {
    return type == YAML_MAPPING_END_EVENT || type == YAML_SEQUENCE_END_EVENT;
}

bool is_flow_start(const yaml_event_t& event) {
    return (event.type == YAML_MAPPING_START_EVENT && event.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE) ||
           (event.type == YAML_SEQUENCE_START_EVENT && event.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE);
}

// Reads the events of one node whose first event is in `event`, raising
// `last` to its last text line. False on a YAML error.
bool measure_node(EventStream& events, Event& event, std::size_t& last) {
    std::vector<bool> open_is_flow;
    for (;;) {
        const yaml_event_t& raw = event.raw;
        bool closes_block = false;
        if (is_collection_start(raw.type)) {
            open_is_flow.push_back(is_flow_start(raw));
        } else if (is_collection_end(raw.type)) {
            closes_block = !open_is_flow.back();
            open_is_flow.pop_back();
        }
        if (const std::optional<std::size_t> line = last_text_line(raw, closes_block)) {
            last = std::max(last, *line);
        }
        if (open_is_flow.empty()) {
            return true;
        }
        if (!events.next(event)) {
            return false;
        }
    }
}

}  // namespace

std::optional<std::vector<EntryLines>> top_level_entry_lines(std::string_view text) {
    EventStream events(text);
    Event event;
    if (!events.next(event) || !events.next(event) || event.raw.type != YAML_DOCUMENT_START_EVENT ||
        !events.next(event) || event.raw.type != YAML_MAPPING_START_EVENT ||
        event.raw.data.mapping_start.style != YAML_BLOCK_MAPPING_STYLE) {
        return std::nullopt;
    }
    const std::vector<std::string_view> lines = text::split_lines(text);
    const TextLines text_lines(text);
    std::vector<EntryLines> entries;
    for (;;) {
        if (!events.next(event)) {
            return std::nullopt;
        }
        if (event.raw.type == YAML_MAPPING_END_EVENT) {
            break;
        }
        const std::size_t reader_first = event.raw.start_mark.line;
        std::size_t reader_last = reader_first;
        if (!measure_node(events, event, reader_last) || !events.next(event) ||
            !measure_node(events, event, reader_last)) {
            return std::nullopt;
        }
        EntryLines entry{text_lines.of(reader_first), text_lines.of(reader_last)};
        // A '?' on a line of its own above the key starts the entry.
        const std::size_t earliest = entries.empty() ? 0 : entries.back().last + 1;
        for (std::size_t line = entry.first; line > earliest; --line) {
            if (is_lone_key_indicator(lines[line - 1])) {
                entry.first = line - 1;
                break;
            }
        }
        entries.push_back(entry);
    }
    // One document and nothing after it.
    if (!events.next(event) || event.raw.type != YAML_DOCUMENT_END_EVENT || !events.next(event) ||
        event.raw.type != YAML_STREAM_END_EVENT) {
        return std::nullopt;
    }
    return entries;
}

}  // namespace vorn::yaml
