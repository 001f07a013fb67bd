// Reads one Markdown document into frontmatter, H1 title and H2 sections.
// Parsing is lenient: only an unreadable file fails; every other problem is a
// message in `parse_errors`, so validation can report them all at once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/document/yaml.hpp"

namespace vorn {

struct Section {
    std::string raw_heading;
    std::string normalized_heading;
    std::string body;
    std::size_t line_number = 0;
};

struct ParsedFile {
    std::string path;
    yaml::Node raw_frontmatter;  // a Mapping, or Null when there is no usable frontmatter
    std::optional<std::string> h1;
    std::optional<std::size_t> h1_line_number;
    std::vector<Section> sections;
    std::vector<std::string> parse_errors;
    bool has_loose_body = false;
};

// Reads and parses `path`. `path` text is relative to `relative_to` when that
// folder is a leading part of it. Throws VornError(Parse, "Cannot read {}: {}").
ParsedFile parse_file(const std::filesystem::path& path, const std::optional<std::filesystem::path>& relative_to,
                      bool normalize);

// Parses document text already in memory; never fails. One leading UTF-8
// byte-order mark is skipped; line numbers are not changed by it.
ParsedFile parse_text(std::string_view text, std::string path, bool normalize);

// The same, with every line of the body read one at a time: the general path
// that parse_text's fast path must agree with.
ParsedFile parse_text_by_lines(std::string_view text, std::string path, bool normalize);

// Removes one leading "N. " numbering from a heading, then trims.
std::string normalize_heading(std::string_view raw);

// The heading text of an H2 line ("## " and at least one character), not
// trimmed; nothing for any other line. Editors of documents use it to see
// the sections exactly as the reader does.
std::optional<std::string_view> match_h2(std::string_view line);
// The same for an H1 line, which the reader takes as the title wherever it
// stands, even between the lines of a section.
std::optional<std::string_view> match_h1(std::string_view line);

// The path text `parse_file` reports for `path` (see above).
std::string relative_path_text(const std::filesystem::path& path, const std::optional<std::filesystem::path>& relative_to);

}  // namespace vorn
