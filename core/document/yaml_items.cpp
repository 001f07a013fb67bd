// The items of an entry's sequence, found from the reader's own events: each
// event marks where its text starts and ends, quotes, escapes, comments and
// nested brackets included, which no scan by hand could match in every case.

#include "vorn/document/yaml_items.hpp"

#include "libyaml_events.hpp"
#include "vorn/base/text.hpp"

namespace vorn::yaml {

namespace {

// libyaml counts marks in characters; edits need bytes. Marks are asked for
// in increasing order, so one cursor walks the text once.
class ByteOffsets {
public:
    explicit ByteOffsets(std::string_view text) : text_(text) {}

    std::size_t of(const yaml_mark_t& mark) {
        if (mark.index < characters_) {
            characters_ = 0;
            bytes_ = 0;
        }
        while (characters_ < mark.index && bytes_ < text_.size()) {
            text::decode_next(text_, bytes_);
            ++characters_;
        }
        return bytes_;
    }

private:
    std::string_view text_;
    std::size_t characters_ = 0;
    std::size_t bytes_ = 0;
};

bool is_collection_start(yaml_event_type_t type) {
    return type == YAML_MAPPING_START_EVENT || type == YAML_SEQUENCE_START_EVENT;
}

bool is_collection_end(yaml_event_type_t type) {
    return type == YAML_MAPPING_END_EVENT || type == YAML_SEQUENCE_END_EVENT;
}

// Reads the rest of the node whose first event is in `event`; `event` is
// left holding its last one. False on a YAML error.
bool skip_node(EventStream& events, Event& event) {
    std::size_t depth = 0;
    for (;;) {
        if (is_collection_start(event.raw.type)) {
            ++depth;
        } else if (is_collection_end(event.raw.type)) {
            --depth;
        }
        if (depth == 0) {
            return true;
        }
        if (!events.next(event)) {
            return false;
        }
    }
}

}  // namespace

std::optional<EntrySequence> entry_sequence(std::string_view text) {
    EventStream events(text);
    ByteOffsets offsets(text);
    Event event;
    if (!events.next(event) || !events.next(event) || event.raw.type != YAML_DOCUMENT_START_EVENT ||
        !events.next(event) || event.raw.type != YAML_MAPPING_START_EVENT || !events.next(event) ||
        event.raw.type != YAML_SCALAR_EVENT) {
        return std::nullopt;
    }
    EntrySequence found;
    found.key = TextSpan{offsets.of(event.raw.start_mark), offsets.of(event.raw.end_mark)};
    if (!events.next(event) || event.raw.type != YAML_SEQUENCE_START_EVENT) {
        return std::nullopt;
    }
    found.flow = event.raw.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE;
    for (;;) {
        if (!events.next(event)) {
            return std::nullopt;
        }
        if (event.raw.type == YAML_SEQUENCE_END_EVENT) {
            found.flow_close = found.flow ? offsets.of(event.raw.start_mark) : 0;
            break;
        }
        const std::size_t begin = offsets.of(event.raw.start_mark);
        if (!skip_node(events, event)) {
            return std::nullopt;
        }
        found.items.push_back(TextSpan{begin, offsets.of(event.raw.end_mark)});
    }
    // The one entry, one document and nothing after it.
    if (!events.next(event) || event.raw.type != YAML_MAPPING_END_EVENT || !events.next(event) ||
        event.raw.type != YAML_DOCUMENT_END_EVENT || !events.next(event) || event.raw.type != YAML_STREAM_END_EVENT) {
        return std::nullopt;
    }
    return found;
}

}  // namespace vorn::yaml
