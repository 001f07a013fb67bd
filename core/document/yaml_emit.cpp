// The YAML quoting rules. Their one promise: whatever they write, the reader
// in yaml.cpp gives back as the same string, so a write can never silently
// change a value's type or text.

#include "vorn/document/yaml_emit.hpp"

#include <cstdio>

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

}  // namespace vorn::yaml
