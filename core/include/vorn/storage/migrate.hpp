// Field migrations as text surgery on a document's lines: renaming or
// dropping a frontmatter key or an H2 section, merging sections into one, and
// the matching rewrite of a schema file. Every line not changed keeps its text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/base/file_io.hpp"

namespace vorn {

// A document split for editing. The lines are views into the text it was
// split from, which must outlive them, and hold no line breaks; the two
// flags say how the edited text is joined back.
struct DocumentLines {
    std::vector<std::string_view> lines;
    bool crlf = false;              // every line break was "\r\n"
    bool final_line_break = false;  // the text ended with a line break
    bool byte_order_mark = false;   // the text began with one, kept out of the lines
};

// Splits at "\n", dropping the "\r" of each "\r\n". A final line break ends
// the last line without starting an empty one; an empty text has no lines.
// One leading byte-order mark is kept aside, so that a heading or a fence on
// the first line reads as it does to the document reader.
DocumentLines split_document(std::string_view text);

// One H2 section among a document's lines: its name (the heading text,
// trimmed, passed through normalize_heading when asked), the index of its
// heading line, and its end: the next section's heading line or the number
// of lines. Blank lines at its end belong to it.
struct SectionSpan {
    std::string name;
    std::size_t start = 0;
    std::size_t end = 0;
    // Its H1 lines outside fences: the reader takes them as the document's
    // title wherever they stand, never as lines of the section.
    std::vector<std::size_t> title_lines;
};

// The sections after the frontmatter, read as the document reader reads
// them: fenced lines are never headings.
std::vector<SectionSpan> find_sections(const std::vector<std::string_view>& lines, bool normalize);

// The edits on a document in memory. Each returns the whole new text, joined
// with the document's own line breaks, or nothing when it has nothing to
// change. A change that would give the document a second key or section of
// one name throws VornError (Other) naming `document_name` instead.

// Renames the first key line "old_key:" of the frontmatter (at the left
// margin; nested keys are never touched), keeping the rest of the line.
std::optional<std::string> rename_frontmatter_key_in_text(const DocumentLines& document, std::string_view old_key,
                                                          std::string_view new_key, std::string_view document_name);

// Removes the whole top-level entry whose key line is the first "key:", in
// any style: block scalars, lists at or beyond the margin, flow collections
// and quoted values over several lines. Comments at the margin between it and
// the next entry stay, as they describe what follows. A frontmatter that does
// not read as a YAML block mapping is left as it is. A drop after which the
// other entries would not read back as they were (an alias naming the dropped
// value) throws instead.
std::optional<std::string> drop_frontmatter_key_in_text(const DocumentLines& document, std::string_view key,
                                                        std::string_view document_name);

// Whether a new name reads back as itself where a migration writes it: bare
// before the colon of a top-level frontmatter entry, or after "## " as a
// section heading (trimmed, and normalised when `normalize` is set). A name
// that would read otherwise (a key holding ": " or " #", or one YAML reads
// as a number; a heading with white space at its ends) would break every
// document or part its values from the field. A table's migrations refuse
// it; a file's refuse a key that does not read back, and a section name
// that makes no heading at all (empty, or over several lines).
bool reads_back_as_key(std::string_view name);
bool reads_back_as_heading(std::string_view name, bool normalize);
// Throws VornError(Other): "{refusal}: '{name}' would not read back as the
// frontmatter key (section heading) written in every document".
[[noreturn]] void refuse_new_name(std::string_view name, bool is_key, const std::string& refusal);

// Gives every section named `old_name` the heading "## {new_name}".
std::optional<std::string> rename_section_in_text(const DocumentLines& document, std::string_view old_name,
                                                  std::string_view new_name, bool normalize,
                                                  std::string_view document_name);

// Removes every section named `name`, each with the blank line just before
// its heading.
std::optional<std::string> drop_section_in_text(const DocumentLines& document, std::string_view name, bool normalize);

// Replaces the sections named in `sources` by one section `into` where the
// first of them stood, its body their non-empty bodies in file order, a
// blank line between each two; the others go, each with the blank line just
// before it. A lone source is renamed to `into`, its body kept.
std::optional<std::string> merge_sections_in_text(const DocumentLines& document,
                                                  const std::vector<std::string>& sources, std::string_view into,
                                                  bool normalize, std::string_view document_name);

struct Rename {
    std::string old_name;
    std::string new_name;
};

struct SectionMerge {
    std::vector<std::string> sources;
    std::string into;
};

// The changes a migration makes to a schema file; each is optional.
struct SchemaEdit {
    std::optional<Rename> rename_frontmatter_key;
    std::optional<std::string> drop_frontmatter_key;
    std::optional<Rename> rename_section;
    std::optional<std::string> drop_section;
    std::optional<SectionMerge> merge_sections;
};

// Applies `edit` to the `frontmatter` and `sections` mappings of a schema's
// frontmatter (adding either, empty, when missing) and writes the frontmatter
// anew as YAML; the text after it is kept. A removed entry's place is taken
// by the mapping's last entry; a renamed or merged one goes to the end.
// Throws VornError (Other): "schema frontmatter is not a YAML mapping", or a
// rename or merge onto a name already declared. Nothing for a text without
// frontmatter or when the mappings come out unchanged.
std::optional<std::string> update_schema_text(const DocumentLines& schema, const SchemaEdit& edit,
                                              std::string_view document_name);

// The same edits on files: the file is read whole as UTF-8 (VornError Io
// when it cannot be) and, only when it changes, written back with
// atomic_write and `durability`. Each returns whether the file was written.
// No lock is taken.
bool rename_frontmatter_key_in_file(const std::filesystem::path& path, std::string_view old_key,
                                    std::string_view new_key, Durability durability = Durability::Now);
bool drop_frontmatter_key_in_file(const std::filesystem::path& path, std::string_view key,
                                  Durability durability = Durability::Now);
bool rename_section_in_file(const std::filesystem::path& path, std::string_view old_name, std::string_view new_name,
                            bool normalize, Durability durability = Durability::Now);
bool drop_section_in_file(const std::filesystem::path& path, std::string_view name, bool normalize,
                          Durability durability = Durability::Now);
bool merge_sections_in_file(const std::filesystem::path& path, const std::vector<std::string>& sources,
                            std::string_view into, bool normalize, Durability durability = Durability::Now);
void update_schema(const std::filesystem::path& schema_path, const SchemaEdit& edit,
                   Durability durability = Durability::Now);

}  // namespace vorn
