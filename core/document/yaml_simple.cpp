// The YAML reader's fast path for frontmatter as people and vorn's writer
// write it: block mappings nested by indentation, block sequences of scalars,
// one-line flow collections of scalars, plain and quoted scalars on one line,
// comments, and UTF-8 text. It accepts only text whose tree is beyond doubt
// and hands everything else (anchors, aliases, tags, block scalars, scalars
// over several lines, tabs, errors) to the full reader, so both always build
// the same tree and every message about bad input comes from the full reader.
//
// Invariants the readers below keep:
//   1. Every line they accept is consumed exactly once, in order; a line they
//      cannot place makes the whole text go to the full reader.
//   2. A block at indentation n ends at the first content line indented less
//      than n, and that line must continue an enclosing block at exactly its
//      own indentation; a line indented more than its block expects is doubt.
//   3. Scalars never span lines: a value followed by a deeper line would be
//      a multi-line scalar (or an error) and is doubt.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/base/text.hpp"
#include "vorn/document/yaml.hpp"

namespace vorn::yaml {

namespace {

// libyaml takes a key of at most 1024 characters; longer keys are left to it.
// Counted in bytes, which are never fewer than the characters.
constexpr std::size_t max_key_length = 1000;
// Blocks nested deeper than this go to the full reader, which owns the limit
// and its message.
constexpr std::size_t max_block_depth = 32;
// Repeated keys are looked for by a scan of the entries so far; a mapping
// this large goes to the full reader instead of being scanned quadratically.
constexpr std::size_t max_mapping_entries = 128;

// ---- Characters ----

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A non-ASCII character that reads the same in every scalar style. Left out:
// C1 controls and the non-characters, which libyaml refuses; NEL, LS and PS,
// which it takes as line breaks in places; the byte-order mark, which it
// skips at the start of a line.
bool is_plain_non_ascii(char32_t code_point) {
    return code_point >= 0xA0 && code_point != 0x2028 && code_point != 0x2029 && code_point != 0xFEFF &&
           code_point != 0xFFFE && code_point != 0xFFFF && code_point != text::invalid_code_point;
}

// Printable ASCII, line feeds, carriage returns directly before a line feed,
// and valid UTF-8 of the characters above. Tabs, control characters and
// anything else take the full reader.
bool holds_only_plain_characters(std::string_view text) {
    std::size_t pos = 0;
    while (true) {
        pos += text::ascii_prefix_length(text.substr(pos), text::AsciiRun::text_lines);
        if (pos == text.size()) {
            return true;
        }
        const char c = text[pos];
        if (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') {
            pos += 2;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            if (!is_plain_non_ascii(text::decode_next(text, pos))) {
                return false;
            }
        } else {
            return false;
        }
    }
}

std::string_view trim_spaces_end(std::string_view text) {
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view trim_spaces_start(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    return text;
}

bool is_indicator(char c) {
    switch (c) {
        case '-': case '?': case ':': case ',': case '[': case ']': case '{': case '}': case '#': case '&':
        case '*': case '!': case '|': case '>': case '\'': case '"': case '%': case '@': case '`':
            return true;
        default:
            return false;
    }
}

// A plain scalar may start here without any doubt: any character but a
// space or an indicator, or a "-" directly followed by more text (-3, -x;
// "- " is a list entry). "?" and ":" followed by text are plain too, but
// rare enough to leave to the full reader.
bool safe_plain_start(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    const char first = text[0];
    if (first == '-') {
        return text.size() > 1 && text[1] != ' ';
    }
    return first != ' ' && !is_indicator(first);
}

// A plain key: a plain start, and no document marker, which a key at the
// margin could otherwise be taken for.
bool safe_key_start(std::string_view text) {
    return safe_plain_start(text) && text.substr(0, 3) != "..." && text.substr(0, 3) != "---";
}

Node string_node(std::string text) {
    Node node;
    node.kind = Node::Kind::String;
    node.text = std::move(text);
    return node;
}

// ---- Scalars on one line ----

// After a scalar or flow collection: nothing, spaces, or spaces and a
// comment. libyaml also takes a "#" right after a closing quote as a
// comment, which YAML forbids; such text is left to it.
bool is_line_end(std::string_view rest) {
    if (rest.empty()) {
        return true;
    }
    if (rest[0] != ' ') {
        return false;
    }
    rest = trim_spaces_start(rest);
    return rest.empty() || rest[0] == '#';
}

// Appends the character an escape names: \xXX, \uXXXX or \UXXXXXXXX.
bool append_code_escape(std::string_view digits, std::string& out) {
    std::uint32_t value = 0;
    for (const char digit : digits) {
        if (!is_hex_digit(digit)) {
            return false;
        }
        const int nibble = digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10;
        value = value * 16 + static_cast<std::uint32_t>(nibble);
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return false;  // the full reader names the bad escape
    }
    text::append_utf8(out, value);
    return true;
}

// A double-quoted scalar starting at text[pos] == '"' and closing on the same
// line, with every escape YAML 1.2 and libyaml agree on. `pos` ends after
// the closing quote.
bool read_double_quoted(std::string_view text, std::size_t& pos, std::string& out) {
    ++pos;
    while (pos < text.size()) {
        std::size_t special = pos;
        while (special < text.size() && text[special] != '"' && text[special] != '\\') {
            ++special;
        }
        if (special == text.size()) {
            return false;  // continues on the next line
        }
        out.append(text.substr(pos, special - pos));
        pos = special;
        if (text[pos] == '"') {
            ++pos;
            return true;
        }
        if (pos + 1 >= text.size()) {
            return false;  // an escaped line break
        }
        const char escape = text[pos + 1];
        pos += 2;
        std::size_t code_length = 0;
        switch (escape) {
            case '0': out.push_back('\0'); break;
            case 'a': out.push_back('\a'); break;
            case 'b': out.push_back('\b'); break;
            case 't': out.push_back('\t'); break;
            case 'n': out.push_back('\n'); break;
            case 'v': out.push_back('\v'); break;
            case 'f': out.push_back('\f'); break;
            case 'r': out.push_back('\r'); break;
            case 'e': out.push_back('\x1B'); break;
            case ' ': out.push_back(' '); break;
            case '"': out.push_back('"'); break;
            case '/': out.push_back('/'); break;
            case '\\': out.push_back('\\'); break;
            case 'N': out.append("\xC2\x85"); break;
            case '_': out.append("\xC2\xA0"); break;
            case 'L': out.append("\xE2\x80\xA8"); break;
            case 'P': out.append("\xE2\x80\xA9"); break;
            case 'x': code_length = 2; break;
            case 'u': code_length = 4; break;
            case 'U': code_length = 8; break;
            default: return false;  // unknown escapes are errors
        }
        if (code_length > 0) {
            if (pos + code_length > text.size() || !append_code_escape(text.substr(pos, code_length), out)) {
                return false;
            }
            pos += code_length;
        }
    }
    return false;
}

// A single-quoted scalar starting at text[pos] == '\'' and closing on the
// same line; "''" stands for one quote.
bool read_single_quoted(std::string_view text, std::size_t& pos, std::string& out) {
    ++pos;
    while (true) {
        const std::size_t quote = text.find('\'', pos);
        if (quote == std::string_view::npos) {
            return false;
        }
        out.append(text.substr(pos, quote - pos));
        pos = quote + 1;
        if (pos < text.size() && text[pos] == '\'') {
            out.push_back('\'');
            ++pos;
            continue;
        }
        return true;
    }
}

bool read_quoted(std::string_view text, std::size_t& pos, Node& node) {
    std::string value;
    const bool closed =
        text[pos] == '"' ? read_double_quoted(text, pos, value) : read_single_quoted(text, pos, value);
    if (!closed) {
        return false;
    }
    node = string_node(std::move(value));
    return true;
}

// A plain scalar in block context filling the rest of the line: it ends at
// a comment (" #"); a mapping indicator (": ", or ":" at the end) inside it
// would make it a key, which only the full reader sorts out.
bool read_block_plain(std::string_view text, Node& node) {
    if (!safe_plain_start(text)) {
        return false;
    }
    std::size_t end = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == '#') {
            end = i;
            break;
        }
        if (text[i] == ':' && (i + 1 == text.size() || text[i + 1] == ' ')) {
            return false;
        }
    }
    node = resolve_plain_scalar(trim_spaces_end(text.substr(0, end)));
    return true;
}

// ---- One-line flow collections ----

// Where a plain scalar inside a flow collection ends, or (a colon or hash
// inside it) where the fast path gives up.
bool is_flow_stop(char c) {
    switch (c) {
        case ',': case '[': case ']': case '{': case '}': case ':': case '#':
            return true;
        default:
            return false;
    }
}

// One scalar of a flow collection at text[pos], quoted or plain; a plain one
// holds no flow indicator, colon or hash at all. `pos` ends after it.
bool read_flow_scalar(std::string_view text, std::size_t& pos, Node& node) {
    if (pos >= text.size()) {
        return false;
    }
    if (text[pos] == '"' || text[pos] == '\'') {
        return read_quoted(text, pos, node);
    }
    std::size_t end = pos;
    while (end < text.size() && !is_flow_stop(text[end])) {
        ++end;
    }
    const std::string_view plain = trim_spaces_end(text.substr(pos, end - pos));
    if (!safe_plain_start(plain)) {
        return false;
    }
    node = resolve_plain_scalar(plain);
    pos = end;
    return true;
}

void skip_spaces(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && text[pos] == ' ') {
        ++pos;
    }
}

// Whether the key of the mapping's last entry is a text that an earlier
// entry's key already holds.
bool last_key_repeats(const Node& mapping) {
    const Node& key = mapping.entries.back().key;
    if (key.kind != Node::Kind::String) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < mapping.entries.size(); ++i) {
        const Node& earlier = mapping.entries[i].key;
        if (earlier.kind == Node::Kind::String && earlier.text == key.text) {
            return true;
        }
    }
    return false;
}

// "[a, 'b', "c"]" or "{k: v, "k2": 'v2'}" at text[pos], closed on this line,
// scalars only, no empty entries. `pos` ends after the closing bracket.
bool read_flow_collection(std::string_view text, std::size_t& pos, Node& node) {
    const bool is_sequence = text[pos] == '[';
    const char close = is_sequence ? ']' : '}';
    node.kind = is_sequence ? Node::Kind::Sequence : Node::Kind::Mapping;
    ++pos;
    skip_spaces(text, pos);
    if (pos < text.size() && text[pos] == close) {
        ++pos;
        return true;
    }
    while (true) {
        if (is_sequence) {
            Node item;
            if (!read_flow_scalar(text, pos, item)) {
                return false;
            }
            node.items.push_back(std::move(item));
        } else {
            if (node.entries.size() == max_mapping_entries) {
                return false;
            }
            // The entry is read in place: a failure discards the whole tree.
            MappingEntry& entry = node.entries.emplace_back();
            const std::size_t key_start = pos;
            if (!read_flow_scalar(text, pos, entry.key)) {
                return false;
            }
            skip_spaces(text, pos);
            // A flow key is held to libyaml's length limit as a block key is.
            if (pos - key_start > max_key_length || pos + 1 >= text.size() || text[pos] != ':' ||
                text[pos + 1] != ' ') {
                return false;
            }
            pos += 2;
            skip_spaces(text, pos);
            if (!read_flow_scalar(text, pos, entry.value) || last_key_repeats(node)) {
                return false;  // the full reader reports a repeated key
            }
        }
        skip_spaces(text, pos);
        if (pos >= text.size()) {
            return false;  // continues on the next line
        }
        if (text[pos] == close) {
            ++pos;
            return true;
        }
        if (text[pos] != ',') {
            return false;
        }
        ++pos;
        skip_spaces(text, pos);
    }
}

// A value that starts and ends on this line: a quoted or plain scalar or a
// flow collection, then at most a comment.
bool read_inline_value(std::string_view text, Node& node) {
    const char first = text[0];
    if (first != '"' && first != '\'' && first != '[' && first != '{') {
        return read_block_plain(text, node);
    }
    std::size_t pos = 0;
    const bool read = first == '[' || first == '{' ? read_flow_collection(text, pos, node) : read_quoted(text, pos, node);
    return read && is_line_end(text.substr(pos));
}

// ---- Lines and blocks ----

struct ContentLine {
    std::size_t indent = 0;     // spaces before the content
    std::string_view content;   // not empty, not a comment; no line break
};

// The lines that hold content, in order: blank lines and comment lines are
// skipped, for they change nothing in block context.
class ContentLines {
public:
    explicit ContentLines(std::string_view text) : text_(text) { find_next(); }

    const ContentLine* peek() const noexcept { return has_line_ ? &line_ : nullptr; }
    void advance() { find_next(); }

private:
    void find_next() {
        has_line_ = false;
        while (next_ < text_.size()) {
            std::size_t end = text_.find('\n', next_);
            if (end == std::string_view::npos) {
                end = text_.size();
            }
            std::string_view line = text_.substr(next_, end - next_);
            next_ = end + 1;
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            const std::string_view content = trim_spaces_start(line);
            if (content.empty() || content[0] == '#') {
                continue;
            }
            line_ = ContentLine{line.size() - content.size(), content};
            has_line_ = true;
            return;
        }
    }

    std::string_view text_;
    std::size_t next_ = 0;
    ContentLine line_;
    bool has_line_ = false;
};

bool is_sequence_entry(std::string_view content) {
    return content[0] == '-' && (content.size() == 1 || content[1] == ' ');
}

class BlockReader {
public:
    explicit BlockReader(std::string_view text) : lines_(text) {}

    std::optional<Node> read_document() {
        const ContentLine* first = lines_.peek();
        if (first == nullptr || first->indent != 0) {
            return std::nullopt;  // a null document, or a mapping not at the margin
        }
        Node mapping;
        // Room for the keys of most frontmatter, so that entries are seldom
        // moved as the root mapping grows.
        mapping.entries.reserve(16);
        if (!read_mapping(0, 0, mapping) || lines_.peek() != nullptr) {
            return std::nullopt;
        }
        return mapping;
    }

private:
    // Entries at exactly `indent` until a line indented less.
    bool read_mapping(std::size_t indent, std::size_t depth, Node& mapping) {
        mapping.kind = Node::Kind::Mapping;
        while (const ContentLine* line = lines_.peek()) {
            if (line->indent < indent) {
                break;
            }
            if (line->indent > indent || mapping.entries.size() == max_mapping_entries) {
                return false;
            }
            // The entry is read in place: a failure discards the whole tree.
            MappingEntry& entry = mapping.entries.emplace_back();
            std::string_view rest;
            if (!read_key(line->content, entry.key, rest) || last_key_repeats(mapping)) {
                return false;  // the full reader reports a repeated key
            }
            lines_.advance();
            if (!read_value(rest, indent, depth, entry.value)) {
                return false;
            }
        }
        return true;
    }

    // "- item" lines at exactly `indent` until any other line.
    bool read_sequence(std::size_t indent, Node& sequence) {
        sequence.kind = Node::Kind::Sequence;
        while (const ContentLine* line = lines_.peek()) {
            if (line->indent < indent || !is_sequence_entry(line->content)) {
                break;
            }
            if (line->indent > indent) {
                return false;
            }
            // "-" alone is a null item or opens a nested block: the full reader's.
            const std::string_view item = trim_spaces_start(line->content.substr(1));
            if (item.empty() || item[0] == '#') {
                return false;
            }
            lines_.advance();
            if (!read_inline_value(item, sequence.items.emplace_back()) || deeper_line_follows(indent)) {
                return false;
            }
        }
        return true;
    }

    // The key of a "key: value" line and the text after its colon.
    bool read_key(std::string_view content, Node& key, std::string_view& rest) {
        std::size_t colon = 0;
        if (content[0] == '"' || content[0] == '\'') {
            std::size_t pos = 0;
            if (!read_quoted(content, pos, key) || pos >= content.size() || content[pos] != ':') {
                return false;
            }
            colon = pos;
        } else {
            // The key ends at the first colon followed by a space or the line end.
            colon = content.find(':');
            while (colon != std::string_view::npos && colon + 1 < content.size() && content[colon + 1] != ' ') {
                colon = content.find(':', colon + 1);
            }
            if (colon == std::string_view::npos) {
                return false;
            }
            const std::string_view text = content.substr(0, colon);
            if (!safe_key_start(text) || text.back() == ' ' || text.find(" #") != std::string_view::npos) {
                return false;
            }
            key = resolve_plain_scalar(text);
        }
        if (colon > max_key_length || (colon + 1 < content.size() && content[colon + 1] != ' ')) {
            return false;
        }
        rest = trim_spaces_start(content.substr(colon + 1));
        return true;
    }

    // The value of a key at `indent`: on the key's line, or the block below
    // it, or null when neither holds one.
    bool read_value(std::string_view rest, std::size_t indent, std::size_t depth, Node& value) {
        if (!rest.empty() && rest[0] != '#') {
            return read_inline_value(rest, value) && !deeper_line_follows(indent);
        }
        const ContentLine* next = lines_.peek();
        if (next == nullptr || next->indent < indent) {
            return true;  // null
        }
        if (next->indent == indent) {
            // A sequence may stand at its key's own indentation.
            return !is_sequence_entry(next->content) || read_sequence(indent, value);
        }
        if (depth + 1 >= max_block_depth) {
            return false;
        }
        // Room for a typical nested block, so its first entries are not
        // moved as it grows.
        if (is_sequence_entry(next->content)) {
            value.items.reserve(4);
            return read_sequence(next->indent, value);
        }
        value.entries.reserve(8);
        return read_mapping(next->indent, depth + 1, value);
    }

    bool deeper_line_follows(std::size_t indent) const {
        const ContentLine* next = lines_.peek();
        return next != nullptr && next->indent > indent;
    }

    ContentLines lines_;
};

}  // namespace

std::optional<Node> parse_simple_mapping(std::string_view text) {
    if (!holds_only_plain_characters(text)) {
        return std::nullopt;
    }
    return BlockReader(text).read_document();
}

}  // namespace vorn::yaml
