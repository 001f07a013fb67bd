// The YAML reader's fast path for the frontmatter most documents have: one
// `key: value` per line at the left margin, values plain scalars or one-line
// flow lists and mappings of plain scalars. It accepts only text whose tree is
// beyond doubt and hands everything else (quotes, comments, indentation,
// anchors, tags, block scalars, non-ASCII, errors) to the full reader, so both
// always build the same tree.

#include <algorithm>
#include <cstddef>

#include "vorn/base/text.hpp"
#include "vorn/document/yaml.hpp"

namespace vorn::yaml {

namespace {

// A simple key is at most this long in libyaml; longer ones are its business.
constexpr std::size_t max_key_length = 1000;

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A plain scalar may start with this without any doubt: a word character,
// or a sign or dot directly followed by one (numbers such as -3, .5, -.inf).
bool safe_start(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    const char first = text[0];
    if (is_alnum(first) || first == '_') {
        return true;
    }
    if (text.size() < 2) {
        return false;
    }
    if (first == '-' || first == '+') {
        return is_alnum(text[1]) || text[1] == '.';  // -3, +1, -.inf
    }
    return first == '.' && is_alnum(text[1]);  // .5, .inf

}

// Printable ASCII and line feeds only: each line feed ends a printable run
// and is stepped over.
bool is_plain_ascii(std::string_view text) {
    std::size_t pos = 0;
    for (;;) {
        pos += text::ascii_prefix_length(text.substr(pos), text::AsciiRun::printable);
        if (pos == text.size()) {
            return true;
        }
        if (text[pos] != '\n') {
            return false;
        }
        ++pos;
    }
}

bool ends_with_space(std::string_view text) { return !text.empty() && text.back() == ' '; }

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// A plain scalar in block context: no comment, no mapping indicator inside,
// no trailing colon.
bool is_block_plain(std::string_view text) {
    if (!safe_start(text) || text.back() == ':') {
        return false;
    }
    // One pass for both " #" and ": ".
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if ((text[i] == ' ' && text[i + 1] == '#') || (text[i] == ':' && text[i + 1] == ' ')) {
            return false;
        }
    }
    return true;
}

// A plain scalar inside a flow collection: additionally none of the flow
// indicators, and no colon or hash at all.
bool is_flow_plain(std::string_view text) {
    if (!safe_start(text)) {
        return false;
    }
    for (const char c : text) {
        switch (c) {
            case ',': case '[': case ']': case '{': case '}': case ':': case '#':
                return false;
            default:
                break;
        }
    }
    return true;
}

bool is_simple_key(std::string_view key) {
    if (key.empty() || key.size() > max_key_length || !(is_alnum(key[0]) || key[0] == '_') || ends_with_space(key)) {
        return false;
    }
    for (char c : key) {
        if (!(is_alnum(c) || c == '_' || c == ' ' || c == '.' || c == '-' || c == '/')) {
            return false;
        }
    }
    return true;
}

bool has_string_key(const Node& mapping, const Node& key) {
    if (key.kind != Node::Kind::String) {
        return false;
    }
    for (const MappingEntry& entry : mapping.entries) {
        if (entry.key.kind == Node::Kind::String && entry.key.text == key.text) {
            return true;
        }
    }
    return false;
}

// Splits the inside of a one-line flow collection at its commas.
template <typename Item>
bool for_each_flow_item(std::string_view inner, Item&& item) {
    if (trim_spaces(inner).empty()) {
        return true;  // [] or {}
    }
    for (;;) {
        const std::size_t comma = inner.find(',');
        const std::string_view part = trim_spaces(inner.substr(0, comma));
        if (part.empty() || !item(part)) {
            return false;  // "[a, ]", "[, a]" and the like go to the full reader
        }
        if (comma == std::string_view::npos) {
            return true;
        }
        inner.remove_prefix(comma + 1);
    }
}

// Room for the items of a one-line flow collection, so they are not moved
// as the list grows: one more than its commas.
std::size_t item_count(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1;
}

std::optional<Node> simple_value(std::string_view text) {
    if (text.empty()) {
        return Node{};
    }
    if (text.front() == '[') {
        if (text.back() != ']') {
            return std::nullopt;
        }
        Node sequence;
        sequence.kind = Node::Kind::Sequence;
        sequence.items.reserve(item_count(text));
        const bool ok = for_each_flow_item(text.substr(1, text.size() - 2), [&](std::string_view item) {
            if (!is_flow_plain(item)) {
                return false;
            }
            sequence.items.push_back(resolve_plain_scalar(item));
            return true;
        });
        return ok ? std::optional<Node>(std::move(sequence)) : std::nullopt;
    }
    if (text.front() == '{') {
        if (text.back() != '}') {
            return std::nullopt;
        }
        Node mapping;
        mapping.kind = Node::Kind::Mapping;
        mapping.entries.reserve(item_count(text));
        const bool ok = for_each_flow_item(text.substr(1, text.size() - 2), [&](std::string_view entry) {
            const std::size_t colon = entry.find(": ");
            if (colon == std::string_view::npos) {
                return false;
            }
            const std::string_view key = trim_spaces(entry.substr(0, colon));
            const std::string_view value = trim_spaces(entry.substr(colon + 2));
            if (!is_flow_plain(key) || !is_flow_plain(value)) {
                return false;
            }
            MappingEntry pair{resolve_plain_scalar(key), resolve_plain_scalar(value)};
            if (has_string_key(mapping, pair.key)) {
                return false;  // the full reader reports the duplicate
            }
            mapping.entries.push_back(std::move(pair));
            return true;
        });
        return ok ? std::optional<Node>(std::move(mapping)) : std::nullopt;
    }
    if (!is_block_plain(text)) {
        return std::nullopt;
    }
    return resolve_plain_scalar(text);
}

}  // namespace

std::optional<Node> parse_simple_mapping(std::string_view text) {
    // Printable ASCII and line feeds only: tabs, carriage returns, control
    // characters and every non-ASCII byte take the full reader.
    if (!is_plain_ascii(text)) {
        return std::nullopt;
    }
    Node mapping;
    mapping.kind = Node::Kind::Mapping;
    // At most one entry per line.
    mapping.entries.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        // The key ends at the first colon followed by a space or the line end.
        std::size_t colon = line.find(':');
        while (colon != std::string_view::npos && colon + 1 < line.size() && line[colon + 1] != ' ') {
            colon = line.find(':', colon + 1);
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view key_text = line.substr(0, colon);
        if (!is_simple_key(key_text)) {
            return std::nullopt;
        }
        std::optional<Node> value = simple_value(trim_spaces(line.substr(colon + 1)));
        if (!value) {
            return std::nullopt;
        }
        MappingEntry entry{resolve_plain_scalar(key_text), std::move(*value)};
        if (has_string_key(mapping, entry.key)) {
            return std::nullopt;
        }
        mapping.entries.push_back(std::move(entry));
    }
    if (mapping.entries.empty()) {
        return std::nullopt;  // blank text is a null document, not a mapping
    }
    return mapping;
}

}  // namespace vorn::yaml
