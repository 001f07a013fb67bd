// Owners for libyaml's event reading, shared by the tree builder and by the
// scan of entry lines: one event, and one parser set on a text.
#pragma once

#include <yaml.h>

#include <new>
#include <string_view>

namespace vorn::yaml {

// Owns one libyaml event.
struct Event {
    yaml_event_t raw{};
    bool filled = false;
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { clear(); }
    void clear() noexcept {
        if (filled) {
            yaml_event_delete(&raw);
            filled = false;
        }
    }
};

// A libyaml parser reading UTF-8 `text`, which must outlive it.
class EventStream {
public:
    // Throws std::bad_alloc when libyaml cannot allocate its parser.
    explicit EventStream(std::string_view text);
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;
    ~EventStream() { yaml_parser_delete(&parser_); }

    // Replaces `event` with the next one; false on a YAML error, which
    // problem() then describes.
    bool next(Event& event);
    const yaml_parser_t& problem() const noexcept { return parser_; }

private:
    yaml_parser_t parser_{};
};

inline EventStream::EventStream(std::string_view text) {
    if (!yaml_parser_initialize(&parser_)) {
        throw std::bad_alloc();
    }
    // libyaml asserts on a null input pointer, which an empty view may hold.
    static const unsigned char empty[] = "";
    const auto* input = text.empty() ? empty : reinterpret_cast<const unsigned char*>(text.data());
    yaml_parser_set_input_string(&parser_, input, text.size());
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
}

inline bool EventStream::next(Event& event) {
    event.clear();
    if (!yaml_parser_parse(&parser_, &event.raw)) {
        return false;
    }
    event.filled = true;
    return true;
}

}  // namespace vorn::yaml
