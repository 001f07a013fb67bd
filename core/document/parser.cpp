// The document reader: one pass over the lines of a Markdown file, with the
// H1, H2 and numbered-heading patterns matched by hand and fences tracked by
// the shared fence rule.

#include "vorn/document/parser.hpp"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vorn/base/errors.hpp"
#include "vorn/base/fast_paths.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/base/text.hpp"
#include "vorn/document/fences.hpp"

namespace vorn {

namespace {

// Counts the white-space code points at the start of `text`, returning the
// number of code points and the byte length of the run.
struct WhiteSpaceRun {
    std::size_t code_points = 0;
    std::size_t bytes = 0;
};

WhiteSpaceRun leading_white_space(std::string_view text) {
    WhiteSpaceRun run;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!text::is_white_space(text::decode_next(text, next))) {
            break;
        }
        pos = next;
        ++run.code_points;
    }
    run.bytes = pos;
    return run;
}

// Matches "^#{level}\s+(.+)$" (level 1 for H1, 2 for H2) on a line holding no
// line feed; returns group 1. The `.+` must keep at least one character, so
// when the rest is nothing but white space the `\s+` gives its last
// character back to the group.
std::optional<std::string_view> match_heading(std::string_view line, std::size_t level) {
    if (line.size() <= level) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < level; ++i) {
        if (line[i] != '#') {
            return std::nullopt;
        }
    }
    const std::string_view rest = line.substr(level);
    const WhiteSpaceRun run = leading_white_space(rest);
    if (run.code_points == 0) {
        return std::nullopt;
    }
    if (run.bytes < rest.size()) {
        return rest.substr(run.bytes);
    }
    if (run.code_points < 2) {
        return std::nullopt;
    }
    // Group 1 is the last white-space character; its text trims to empty.
    return std::string_view();
}

// A frontmatter delimiter: "---" with only white space around it. A line
// whose first character after its spaces is any other ASCII character is
// turned away before the trim decodes its ends.
bool is_delimiter(std::string_view line) {
    std::size_t first = 0;
    while (first < line.size() && line[first] == ' ') {
        ++first;
    }
    if (first < line.size()) {
        const auto character = static_cast<unsigned char>(line[first]);
        const bool may_be_white_space = (character >= 0x09 && character <= 0x0D) || character >= 0x80;
        if (character != '-' && !may_be_white_space) {
            return false;
        }
    }
    return text::trim(line) == "---";
}

// Only a line that starts with one of these can be a heading or a fence
// line, or sit in a fenced block other than as plain text.
bool may_matter(char first) noexcept { return first == ' ' || first == '#' || first == '`' || first == '~'; }

struct OrdinaryRun {
    std::size_t end = 0;    // where the first line that may matter, or the last line, starts
    std::size_t lines = 0;  // the lines before it
};

// The run of ordinary lines from `start` (the start of a line): every line
// up to the first that may matter or the text's last line, whichever comes
// first. Line feeds are found sixteen bytes at a time where the processor
// can, and only the byte after each is looked at.
OrdinaryRun ordinary_lines(std::string_view text, std::size_t start) noexcept {
    if (start >= text.size() || may_matter(text[start])) {
        return OrdinaryRun{start, 0};
    }
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t lines = 0;
    std::size_t last_line = start;
    // True when the line feed at `at` ends the run.
    const auto ends_run = [&](std::size_t at) {
        ++lines;
        last_line = at + 1;
        return at + 1 < size && may_matter(data[at + 1]);
    };
    std::size_t pos = start;
#if defined(__SSE2__)
    const __m128i line_feed = _mm_set1_epi8('\n');
    for (; pos + 16 <= size; pos += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
        for (auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, line_feed))); feeds != 0;
             feeds &= feeds - 1) {
            const std::size_t at = pos + static_cast<std::size_t>(std::countr_zero(feeds));
            if (ends_run(at)) {
                return OrdinaryRun{at + 1, lines};
            }
        }
    }
#endif
    for (; pos < size; ++pos) {
        if (data[pos] == '\n' && ends_run(pos)) {
            return OrdinaryRun{pos + 1, lines};
        }
    }
    // No line that may matter: the run ends where the last line starts.
    return OrdinaryRun{last_line, lines};
}

// The lines of a text, in order, as slices of it: split on "\n" only, so a
// text ending in "\n" has a last, empty line and an empty text is one line.
class LineReader {
public:
    explicit LineReader(std::string_view text, std::size_t start = 0, std::size_t number = 0)
        : text_(text), start_(start), number_(number) {}

    bool next(std::string_view& line) {
        if (start_ > text_.size()) {
            return false;
        }
        std::size_t end = text_.find('\n', start_);
        if (end == std::string_view::npos) {
            end = text_.size();
        }
        line = text_.substr(start_, end - start_);
        start_ = end + 1;
        ++number_;
        return true;
    }
    // Passes over the ordinary lines from the next one on (see
    // ordinary_lines) and gives them as one slice, without the line feed
    // that ends the last of them. False, passing nothing, when the next line
    // may matter or is the last.
    bool next_ordinary(std::string_view& run) {
        if (start_ >= text_.size()) {
            return false;
        }
        const OrdinaryRun ordinary = ordinary_lines(text_, start_);
        if (ordinary.lines == 0) {
            return false;
        }
        run = text_.substr(start_, ordinary.end - 1 - start_);
        start_ = ordinary.end;
        number_ += ordinary.lines;
        return true;
    }
    // The 1-based number of the line last given.
    std::size_t number() const noexcept { return number_; }
    // Where the next line starts.
    std::size_t position() const noexcept { return start_; }

private:
    std::string_view text_;
    std::size_t start_;
    std::size_t number_;
};

const char* frontmatter_kind_name(const yaml::Node& node) {
    switch (node.kind) {
        case yaml::Node::Kind::Bool: return "bool";
        case yaml::Node::Kind::Int:
        case yaml::Node::Kind::UInt:
        case yaml::Node::Kind::Float: return "number";
        case yaml::Node::Kind::String: return "str";
        case yaml::Node::Kind::Sequence: return "list";
        default: return "unknown";
    }
}

// Collects the body lines of the open H2 section. Consecutive lines are
// consecutive slices of the document text, so they are kept as one span of
// it; only a section interrupted by a line that is not part of it (an H1)
// needs its pieces joined.
class SectionBuilder {
public:
    bool is_open() const noexcept { return open_; }

    void open(std::string raw_heading, std::string normalized_heading, std::size_t line_number) {
        open_ = true;
        section_ = Section{std::move(raw_heading), std::move(normalized_heading), std::string(), line_number};
        pieces_.clear();
    }

    void add_line(std::string_view line) {
        if (!pieces_.empty()) {
            std::string_view& last = pieces_.back();
            if (line.data() == last.data() + last.size() + 1) {
                last = std::string_view(last.data(), static_cast<std::size_t>(line.data() + line.size() - last.data()));
                return;
            }
        }
        pieces_.push_back(line);
    }

    void finish_into(std::vector<Section>& sections) {
        if (!open_) {
            return;
        }
        if (pieces_.size() == 1) {
            section_.body = std::string(text::trim(pieces_.front()));
        } else if (pieces_.size() > 1) {
            std::string joined;
            for (std::size_t i = 0; i < pieces_.size(); ++i) {
                if (i > 0) {
                    joined.push_back('\n');
                }
                joined.append(pieces_[i]);
            }
            section_.body = std::string(text::trim(joined));
        }
        sections.push_back(std::move(section_));
        pieces_.clear();
        open_ = false;
    }

private:
    bool open_ = false;
    Section section_;
    std::vector<std::string_view> pieces_;
};

}  // namespace

std::string normalize_heading(std::string_view raw) {
    // "^\d+\.\s+": digits, a dot, white space, only at the very start.
    std::size_t pos = 0;
    std::size_t digits = 0;
    while (pos < raw.size()) {
        std::size_t next = pos;
        if (!text::is_decimal_digit(text::decode_next(raw, next))) {
            break;
        }
        pos = next;
        ++digits;
    }
    std::string_view rest = raw;
    if (digits > 0 && pos < raw.size() && raw[pos] == '.') {
        const WhiteSpaceRun run = leading_white_space(raw.substr(pos + 1));
        if (run.code_points > 0) {
            rest = raw.substr(pos + 1 + run.bytes);
        }
    }
    return std::string(text::trim(rest));
}

std::optional<std::string_view> match_h1(std::string_view line) { return match_heading(line, 1); }

std::optional<std::string_view> match_h2(std::string_view line) { return match_heading(line, 2); }

namespace {

// `bulk`: the ordinary lines of an open section are passed over in bulk,
// since neither the heading rule nor the fence rule can touch them and they
// all go into the section's text.
ParsedFile read_document(std::string_view text_with_mark, std::string path, bool normalize, bool bulk) {
    ParsedFile parsed;
    parsed.path = std::move(path);
    // A leading byte-order mark would hide the opening "---" and with it
    // every field of the document.
    const std::string_view text = text::without_byte_order_mark(text_with_mark);

    // Frontmatter: the lines between a first line of "---" and the next one.
    LineReader lines(text);
    std::string_view line;
    lines.next(line);
    LineReader body = lines;  // the body starts after the first line unless a frontmatter block is closed
    if (is_delimiter(line)) {
        const std::size_t yaml_start = lines.position();
        std::size_t yaml_end = yaml_start;
        bool closed = false;
        while (!closed && lines.next(line)) {
            closed = is_delimiter(line);
            if (!closed) {
                yaml_end = lines.position();
            }
        }
        if (!closed) {
            parsed.parse_errors.emplace_back("Unclosed frontmatter (no closing '---')");
        } else {
            // The YAML text is the file's own bytes between the delimiters,
            // including the line break that ends the last YAML line: without
            // it a block scalar at the end of the frontmatter would lose its
            // final newline while the same block elsewhere keeps it.
            const std::string_view yaml_text = text.substr(yaml_start, yaml_end - yaml_start);
            yaml::ParseResult result = yaml::parse(yaml_text, 2);
            if (!result.ok()) {
                parsed.parse_errors.push_back("Malformed YAML in frontmatter: " + result.error);
            } else if (result.document.is_mapping()) {
                parsed.raw_frontmatter = std::move(result.document);
            } else if (!result.document.is_null()) {
                parsed.parse_errors.push_back(std::string("Frontmatter is not a mapping (got ") +
                                              frontmatter_kind_name(result.document) + ")");
            }
            body = lines;
        }
    } else {
        parsed.parse_errors.emplace_back("No frontmatter found (file must start with '---')");
        body = LineReader(text);
    }

    FenceTracker fences;
    SectionBuilder section;
    while (true) {
        std::string_view ordinary;
        if (bulk && section.is_open() && body.next_ordinary(ordinary)) {
            section.add_line(ordinary);
        }
        if (!body.next(line)) {
            break;
        }
        // Fenced lines belong to the open section; before the first H2 they
        // are dropped and are no loose body text.
        if (fences.classify(line) != FenceTracker::Line::outside) {
            if (section.is_open()) {
                section.add_line(line);
            }
            continue;
        }
        if (!line.empty() && line[0] == '#') {
            if (const std::optional<std::string_view> title = match_heading(line, 1)) {
                if (!parsed.h1) {
                    parsed.h1 = std::string(text::trim(*title));
                    parsed.h1_line_number = body.number();
                } else {
                    parsed.parse_errors.push_back("Duplicate H1 at line " + std::to_string(body.number()) +
                                                  " (first was at line " + std::to_string(*parsed.h1_line_number) +
                                                  ")");
                }
                continue;
            }
            if (const std::optional<std::string_view> heading = match_heading(line, 2)) {
                section.finish_into(parsed.sections);
                std::string raw_heading(text::trim(*heading));
                std::string normalized = normalize ? normalize_heading(raw_heading) : raw_heading;
                section.open(std::move(raw_heading), std::move(normalized), body.number());
                continue;
            }
        }
        if (section.is_open()) {
            section.add_line(line);
        } else if (!parsed.has_loose_body && !text::is_blank(line)) {
            parsed.has_loose_body = true;
        }
    }
    section.finish_into(parsed.sections);
    return parsed;
}

}  // namespace

ParsedFile parse_text(std::string_view text, std::string path, bool normalize) {
    // The one place that chooses the fast path of the body's lines.
    return read_document(text, std::move(path), normalize, fast_paths_enabled());
}

ParsedFile parse_text_by_lines(std::string_view text, std::string path, bool normalize) {
    return read_document(text, std::move(path), normalize, false);
}

std::string relative_path_text(const std::filesystem::path& path, const std::optional<std::filesystem::path>& relative_to) {
    if (relative_to) {
        // Component-wise prefix test; empty and "." components (from a trailing
        // slash or "./") do not count as components.
        auto significant = [](const std::filesystem::path& value) {
            std::vector<std::filesystem::path> parts;
            bool first = true;
            for (const auto& part : value) {
                if (part.empty() || (part == "." && !first)) {
                    continue;
                }
                first = false;
                parts.push_back(part);
            }
            return parts;
        };
        const auto path_parts = significant(path);
        const auto prefix_parts = significant(*relative_to);
        if (prefix_parts.size() <= path_parts.size() &&
            std::equal(prefix_parts.begin(), prefix_parts.end(), path_parts.begin())) {
            std::filesystem::path rest;
            for (std::size_t i = prefix_parts.size(); i < path_parts.size(); ++i) {
                rest /= path_parts[i];
            }
            return text::to_utf8_lossy(rest.native());
        }
    }
    return text::to_utf8_lossy(path.native());
}

ParsedFile parse_file(const std::filesystem::path& path, const std::optional<std::filesystem::path>& relative_to,
                      bool normalize) {
    std::string path_text = relative_path_text(path, relative_to);
    std::string content;
    int error_number = 0;
    if (!try_read_file(path, content, error_number)) {
        throw VornError(VornError::Kind::Parse,
                        "Cannot read " + path_text + ": " + read_error_text(error_number));
    }
    if (!text::is_valid_utf8(content)) {
        throw VornError(VornError::Kind::Parse, "Cannot read " + path_text + ": file is not valid UTF-8");
    }
    return parse_text(content, std::move(path_text), normalize);
}

}  // namespace vorn
