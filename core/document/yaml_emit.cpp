// The YAML quoting rules and the block writer of trees. Their one promise:
// whatever they write, the reader in yaml.cpp gives back as the same string
// or tree, so a write can never silently change a value's type or text.

#include "vorn/document/yaml_emit.hpp"

#include <cstdio>
#include <optional>

#include "vorn/base/errors.hpp"
#include "vorn/base/text.hpp"
#include "vorn/document/yaml.hpp"

namespace vorn::yaml {

namespace {

void append_escape(std::string& out, char32_t code_point) {
    char buffer[16];
    if (code_point <= 0xFF) {
        std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(code_point));
    } else if (code_point <= 0xFFFF) {
        std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(code_point));
    } else {
        std::snprintf(buffer, sizeof buffer, "\\U%08X", static_cast<unsigned>(code_point));
    }
    out += buffer;
}

// Characters a YAML reader may take as a line break or refuse outright; they
// must never appear raw in written text.
bool needs_escape(char32_t code_point) {
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) || code_point == 0x2028 ||
           code_point == 0x2029 || code_point == 0xFEFF || code_point == 0xFFFE || code_point == 0xFFFF;
}

bool is_indicator(char c) {
    static constexpr std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`";
    return indicators.find(c) != std::string_view::npos;
}

}  // namespace

bool holds_line_break(std::string_view text) {
    // NEL, LS and PS in UTF-8; no other sequence of valid UTF-8 holds these.
    return text.find_first_of("\r\n") != std::string_view::npos || text.find("\xC2\x85") != std::string_view::npos ||
           text.find("\xE2\x80\xA8") != std::string_view::npos || text.find("\xE2\x80\xA9") != std::string_view::npos;
}

std::string quote_scalar(std::string_view text_in) {
    std::string out = "\"";
    out.reserve(text_in.size() + 2);
    std::size_t pos = 0;
    while (pos < text_in.size()) {
        const std::size_t start = pos;
        const char32_t code_point = text::decode_next(text_in, pos);
        switch (code_point) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (code_point == text::invalid_code_point) {
            out += "\\uFFFD";  // cannot be written as YAML; core text is UTF-8 anyway
        } else if (needs_escape(code_point)) {
            append_escape(out, code_point);
        } else {
            out.append(text_in.substr(start, pos - start));
        }
    }
    out += '"';
    return out;
}

bool reads_back_plain(std::string_view candidate) {
    if (candidate.empty() || is_indicator(candidate.front()) || candidate.back() == ':' || candidate.front() == ' ' ||
        candidate.back() == ' ') {
        return false;
    }
    // ": " starts a mapping value, " #" a comment, "..." at a line start ends
    // the document.
    if (candidate.find(": ") != std::string_view::npos || candidate.find(" #") != std::string_view::npos ||
        candidate.substr(0, 3) == "...") {
        return false;
    }
    std::size_t pos = 0;
    while (pos < candidate.size()) {
        const char32_t code_point = text::decode_next(candidate, pos);
        if (code_point == text::invalid_code_point || needs_escape(code_point) || code_point == 0x85) {
            return false;
        }
    }
    // The core schema would turn "true", "12", "null", "1e3" and the like into
    // other types.
    const Node resolved = resolve_plain_scalar(candidate);
    return resolved.kind == Node::Kind::String && resolved.text == candidate;
}

std::string plain_or_quoted(std::string_view text_in) {
    return reads_back_plain(text_in) ? std::string(text_in) : quote_scalar(text_in);
}

// ---- The block writer ----

namespace {

constexpr std::size_t indent_step = 2;
// The reader gives up on an implicit key that runs for more than 1024
// characters before its ':'; longer keys are written after a '?'. Counting
// bytes keeps well inside that limit.
constexpr std::size_t longest_implicit_key = 1000;
constexpr std::string_view core_tag_prefix = "tag:yaml.org,2002:";

[[noreturn]] void cannot_write(const std::string& what) {
    throw VornError(VornError::Kind::Other, what + " cannot be written back as the same YAML");
}

bool is_scalar(const Node& node) {
    return node.kind != Node::Kind::Sequence && node.kind != Node::Kind::Mapping && node.kind != Node::Kind::Tagged;
}

// The reader turns percent escapes of a tag back into their bytes, so every
// byte outside a small safe set is escaped: no handle, flow indicator,
// comment marker or white space can end up in the written tag.
std::string escape_tag_characters(std::string_view tag) {
    static constexpr char hex_digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : tag) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || text::is_ascii_digit(c) ||
                          c == '-' || c == '_' || c == '.' || c == '~' || c == ':' || c == '/';
        if (safe) {
            out.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(hex_digits[byte >> 4]);
            out.push_back(hex_digits[byte & 0x0F]);
        }
    }
    return out;
}

// The tag of a Tagged node as YAML writes it, after checking that the reader
// keeps that tag on that kind of node rather than resolving it away (the
// rules of the reader's build_scalar and apply_collection_tag).
std::string tag_text(const Node& tagged) {
    const std::string& tag = tagged.text;
    if (tagged.items.size() != 1) {
        cannot_write("the tag '" + tag + "' without exactly one value");
    }
    const Node& inner = tagged.items.front();
    const std::string_view core_name =
        std::string_view(tag).substr(0, core_tag_prefix.size()) == core_tag_prefix
            ? std::string_view(tag).substr(core_tag_prefix.size())
            : std::string_view();
    // The reader's tags are valid UTF-8 without NUL (it hands them over as C
    // strings); it keeps a tag on a string or a collection only, and drops
    // the non-specific '!' and the core tags that merely choose a type.
    const bool reads_back =
        !tag.empty() && tag != "!" && text::is_valid_utf8(tag) && tag.find('\0') == std::string::npos &&
        inner.kind != Node::Kind::Tagged &&
        (is_scalar(inner) ? inner.kind == Node::Kind::String && core_name != "str" && core_name != "null" &&
                                core_name != "bool" && core_name != "int" && core_name != "float"
                          : core_name != "map" && core_name != "seq");
    if (!reads_back) {
        cannot_write("the tag '" + tag + "' on " + diagnostic_text(inner));
    }
    // A core tag in its short form, a local tag after its '!', any other in
    // the verbatim form.
    std::string_view handle = "!<";
    std::string_view name = tag;
    std::string_view closing = ">";
    if (!core_name.empty()) {
        handle = "!!";
        name = core_name;
        closing = "";
    } else if (tag.front() == '!') {
        handle = "!";
        name = name.substr(1);
        closing = "";
    }
    std::string written(handle);
    written += escape_tag_characters(name);
    written += closing;
    return written;
}

// A number keeps the text it was read from. Where that text alone reads as
// another value ("3" read through !!float), the core tag that gave the value
// is written before it.
std::string number_text(const Node& number) {
    if (identical(resolve_plain_scalar(number.text), number)) {
        return number.text;
    }
    for (const std::string_view tag : {"!!float ", "!!int "}) {
        std::string candidate = std::string(tag) + number.text;
        const ParseResult read_back = parse_full(candidate);
        if (read_back.ok() && identical(read_back.document, number)) {
            return candidate;
        }
    }
    cannot_write("the number " + diagnostic_text(number));
}

// The text of a node that fits on the line of its key or dash: a scalar, an
// empty collection, or either of them under a tag. Nothing for a collection
// that needs lines of its own.
std::optional<std::string> inline_text(const Node& node) {
    switch (node.kind) {
        case Node::Kind::Null: return std::string("null");
        case Node::Kind::Bool: return std::string(node.boolean ? "true" : "false");
        case Node::Kind::Int:
        case Node::Kind::UInt:
        case Node::Kind::Float: return number_text(node);
        case Node::Kind::String: return plain_or_quoted(node.text);
        case Node::Kind::Sequence:
            if (node.items.empty()) {
                return std::string("[]");
            }
            return std::nullopt;
        case Node::Kind::Mapping:
            if (node.entries.empty()) {
                return std::string("{}");
            }
            return std::nullopt;
        case Node::Kind::Tagged: {
            std::string tag = tag_text(node);
            if (std::optional<std::string> inner = inline_text(node.items.front())) {
                return tag + " " + *inner;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

class BlockWriter {
public:
    std::string document(const Node& node) {
        if (std::optional<std::string> text = inline_text(node)) {
            out_ = *text + "\n";
        } else if (node.kind == Node::Kind::Tagged) {
            out_ = tag_text(node) + "\n";
            block(node.items.front(), 0);
        } else {
            block(node, 0);
        }
        return std::move(out_);
    }

private:
    // Writes `node` after an indicator (key, '-', '?', ':') already on the
    // current line: on that line when it fits there, else on the lines below,
    // indented one step deeper than `indent`.
    void value(const Node& node, std::size_t indent) {
        if (std::optional<std::string> text = inline_text(node)) {
            out_ += ' ';
            out_ += *text;
            out_ += '\n';
            return;
        }
        if (node.kind == Node::Kind::Tagged) {
            out_ += ' ';
            out_ += tag_text(node);
            out_ += '\n';
            block(node.items.front(), indent + indent_step);
            return;
        }
        out_ += '\n';
        block(node, indent + indent_step);
    }

    // A non-empty mapping or sequence, its lines starting at `indent`. With
    // `after_dash`, the first line continues a "- " already written, as a
    // person writes a list of mappings ("- from: a" over "  to: b").
    void block(const Node& node, std::size_t indent, bool after_dash = false) {
        const std::string margin(indent, ' ');
        const auto start_line = [&] {
            if (after_dash) {
                after_dash = false;
            } else {
                out_ += margin;
            }
        };
        for (const Node& item : node.items) {
            start_line();
            out_ += '-';
            if (item.kind == Node::Kind::Mapping && !item.entries.empty()) {
                out_ += ' ';
                block(item, indent + indent_step, true);
            } else {
                value(item, indent);
            }
        }
        for (const MappingEntry& entry : node.entries) {
            const std::optional<std::string> key = inline_text(entry.key);
            start_line();
            if (key && key->size() <= longest_implicit_key) {
                out_ += *key;
                out_ += ':';
            } else {
                // A collection or an overlong scalar as a key: the explicit form.
                out_ += '?';
                value(entry.key, indent);
                out_ += margin;
                out_ += ':';
            }
            value(entry.value, indent);
        }
    }

    std::string out_;
};

}  // namespace

std::string emit_block(const Node& node) { return BlockWriter().document(node); }

}  // namespace vorn::yaml
