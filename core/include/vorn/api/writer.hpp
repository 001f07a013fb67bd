// The document writer: rows back into Markdown text that the parser reads as
// the same values, file names from titles, reading a document for rewriting,
// and writing a document so it is never left invalid on disk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/table/checksums.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/model/schema.hpp"
#include "vorn/model/value.hpp"

namespace vorn {

// The file-name stem for a title: lower-cased, punctuation removed, runs of
// white space and underscores as one "-", at most `max_length` bytes (cut at
// a character boundary). May be empty.
std::string slugify(std::string_view title, std::size_t max_length);

// The entry text after "name:" for one frontmatter value; `quote_text` tells
// whether a String is written quoted (fields of type string, date, datetime)
// or as is. Non-empty lists and dicts begin with a newline.
std::string format_yaml_value(const Value& value, bool quote_text);

// The block-mapping text of `dict` at `indent` levels of two spaces, preceded
// by one newline.
std::string format_yaml_dict(const Dict& dict, std::size_t indent);

// One frontmatter entry (without a final line break) writing `value` under
// `name`: a declared field in the YAML its type reads back, any other column
// as its quoted display text.
std::string frontmatter_entry(std::string_view name, const Value& value, const Schema& schema);

// The frontmatter block "---\n...\n---\n": declared fields in schema order,
// then the row's other columns as quoted text, then `created` (the given
// text, else the row's, else now) and `modified` (now, local time).
std::string serialize_frontmatter(const Row& row, const Schema& schema, const std::optional<std::string>& created);

// A body given with a write as it follows the frontmatter: a line break is
// added before it unless it begins with one, and after it unless it ends
// with one.
std::string composed_body(std::string_view body);

// The text of the document `content` after an update that assigns `fields`:
// each assigned column's entry is rewritten in place (or added before the
// stamps), `modified` is stamped now and `created` added when missing;
// every other byte of the frontmatter stays as it was, so every other key
// reads back exactly as before. Columns `path`, `h1` and those naming a
// section (of the schema or of the document) are not written; the body is
// `body` when given, else the document's own. Throws VornError(Other) for a
// document without a complete frontmatter block ("No frontmatter in {}",
// "Unclosed frontmatter in {}") and when an entry could not be rewritten
// without changing another.
std::string updated_document(std::string_view content, const Row& fields, const Schema& schema,
                             const std::optional<std::string>& body, std::string_view file_name);

// The H1 (when the schema requires one) and the declared sections of a new
// document, from the row's "h1"/"title" and section columns.
std::string new_document_body(const Row& row, const Schema& schema);

// A new document: `frontmatter`, then new_document_body. Refuses, with
// VornError(Other) "Cannot write {file_name}: ...", one whose title or
// section texts would read back other than written: a title over several
// lines, or a section text holding a line that reads as a heading or
// leaving a code fence open, which splits the text or takes in the sections
// after it. Such a document can still be valid (the heading names a
// declared section), so validation alone would let the user's text change
// unseen. A document with findings is returned, for validation to name them.
std::string new_document(std::string frontmatter, const Row& row, const Schema& schema, std::string_view file_name);

// Writes `content` to `path` atomically and keeps it only if the document is
// valid against `schema`: otherwise the previous content is written back (or
// the new file removed when there was none) and VornError(Other)
// "Validation failed: {messages}" is thrown. A valid write refreshes the
// file's entry in the folder's checksum file when that file exists; a
// caller writing many files passes the record it loaded as `record`, which
// gets the entry instead, and saves it once.
// `durability` is that of the write (a write put back is always synced).
void write_and_validate(const std::filesystem::path& path, std::string_view content,
                        const std::optional<std::string>& previous, const Schema& schema,
                        const std::filesystem::path& folder, Durability durability = Durability::Now,
                        ChecksumFile* record = nullptr);

// A document's frontmatter as key -> text (document order) and the body
// after the closing delimiter. A key without a value (null) has no text and
// is left out: a replaced document would keep "Null" as its creation time.
struct ExistingDocument {
    std::vector<std::pair<std::string, std::string>> frontmatter;
    std::string body;
};

// Throws VornError: Io when unreadable, Other for "No frontmatter in {}" and
// "Unclosed frontmatter in {}".
ExistingDocument read_existing(const std::filesystem::path& path);

}  // namespace vorn
