// Field migrations on document and schema files. Documents are edited line by
// line, never re-serialised, so a user's formatting, comments and quoting
// survive everywhere except on the lines a migration must change.

#include "vorn/storage/migrate.hpp"

#include <algorithm>
#include <utility>

#include "vorn/base/errors.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/base/text.hpp"
#include "vorn/document/fences.hpp"
#include "vorn/document/frontmatter_lines.hpp"
#include "vorn/document/parser.hpp"
#include "vorn/document/yaml.hpp"
#include "vorn/document/yaml_emit.hpp"
#include "vorn/document/yaml_entries.hpp"

namespace vorn {

namespace {

using Lines = std::vector<std::string_view>;

[[noreturn]] void refuse(std::string message) { throw VornError(VornError::Kind::Other, std::move(message)); }

// Joins edited lines with the document's own line breaks.
std::string join(const Lines& lines, const DocumentLines& style) {
    const std::string_view line_break = style.crlf ? "\r\n" : "\n";
    std::string text(style.byte_order_mark ? "\xEF\xBB\xBF" : "");
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0) {
            text += line_break;
        }
        text += lines[index];
    }
    if (style.final_line_break && !lines.empty()) {
        text += line_break;
    }
    return text;
}

// How long `key` is as written at the very start of `line`: bare, or in
// quotes that hold it exactly as it is, with no escape in them ("status" and
// 'status' are the key status, as vorn's own writer quotes keys).
std::optional<std::size_t> written_key_length(std::string_view line, std::string_view key) {
    if (line.substr(0, key.size()) == key) {
        return key.size();
    }
    for (const char quote : {'"', '\''}) {
        const bool holds_as_is = key.find(quote) == std::string_view::npos &&
                                 (quote == '\'' || key.find('\\') == std::string_view::npos);
        if (holds_as_is && line.size() >= key.size() + 2 && line[0] == quote && line.substr(1, key.size()) == key &&
            line[key.size() + 1] == quote) {
            return key.size() + 2;
        }
    }
    return std::nullopt;
}

// "^{key}\s*:": the key at the very start of the line (bare or quoted, see
// written_key_length), then white space and a colon that ends the key, as
// YAML reads it: one followed by white space or the end of the line.
// "a:b: x" holds the key "a:b", and renaming or dropping "a" must leave it
// alone. Gives the line after the key (from the white space on), so a
// rename keeps the value exactly as written.
std::optional<std::string_view> after_key(std::string_view line, std::string_view key) {
    const std::optional<std::size_t> written = written_key_length(line, key);
    if (!written) {
        return std::nullopt;
    }
    const std::string_view rest = line.substr(*written);
    std::size_t pos = 0;
    while (pos < rest.size()) {
        std::size_t next = pos;
        if (!text::is_white_space(text::decode_next(rest, next))) {
            break;
        }
        pos = next;
    }
    if (pos == rest.size() || rest[pos] != ':') {
        return std::nullopt;
    }
    const std::string_view after_colon = rest.substr(pos + 1);
    if (!after_colon.empty() && after_colon[0] != ' ' && after_colon[0] != '\t' && after_colon[0] != '\r') {
        return std::nullopt;
    }
    return rest;
}

// The name the reader gives a heading "## {name}" written by a migration.
std::string written_section_name(std::string_view name, bool normalize) {
    const std::string_view trimmed = text::trim(name);
    return normalize ? normalize_heading(trimmed) : std::string(trimmed);
}

bool has_section(const std::vector<SectionSpan>& sections, std::string_view name) {
    return std::any_of(sections.begin(), sections.end(),
                       [&](const SectionSpan& section) { return section.name == name; });
}

bool is_named_in(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Marks a section's lines for removal, with the blank line just before its
// heading. Marks on the original lines, rather than removals one after the
// other, keep every index valid however the removed sections lie.
void mark_section_removed(const Lines& lines, const SectionSpan& section, std::vector<bool>& removed) {
    std::fill(removed.begin() + static_cast<std::ptrdiff_t>(section.start),
              removed.begin() + static_cast<std::ptrdiff_t>(section.end), true);
    if (section.start > 0 && text::is_blank(lines[section.start - 1])) {
        removed[section.start - 1] = true;
    }
}

// A section body without the blank lines around it. The indentation of its
// first line stays: four spaces make indented code of "    ```", which
// without them would open a fence.
std::string_view without_blank_edges(std::string_view body) {
    body = text::trim_end(body);
    for (std::size_t line_end = body.find('\n'); line_end != std::string_view::npos && text::is_blank(body.substr(0, line_end));
         line_end = body.find('\n')) {
        body.remove_prefix(line_end + 1);
    }
    return body;
}

std::string path_text(const std::filesystem::path& path) { return text::to_utf8_lossy(path.native()); }

// Reads the file, applies `edit` to it in memory and writes it back only
// when the edit changed something.
template <typename Edit>
bool edit_file(const std::filesystem::path& path, Durability durability, Edit&& edit) {
    const std::string text = read_utf8_file(path);
    const std::optional<std::string> changed = edit(split_document(text), path_text(path));
    if (!changed) {
        return false;
    }
    atomic_write(path, *changed, durability);
    return true;
}

}  // namespace

DocumentLines split_document(std::string_view text_with_mark) {
    DocumentLines document;
    const std::string_view text = text::without_byte_order_mark(text_with_mark);
    document.byte_order_mark = text.size() != text_with_mark.size();
    std::size_t line_breaks = 0;
    std::size_t crlf_breaks = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            document.lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        ++line_breaks;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            ++crlf_breaks;
        }
        document.lines.push_back(line);
        start = end + 1;
    }
    document.final_line_break = !text.empty() && text.back() == '\n';
    document.crlf = line_breaks > 0 && crlf_breaks == line_breaks;
    return document;
}

std::vector<SectionSpan> find_sections(const Lines& lines, bool normalize) {
    const std::optional<std::size_t> closing = frontmatter_end(lines);
    std::vector<SectionSpan> sections;
    FenceTracker fences;
    for (std::size_t index = closing ? *closing + 1 : 0; index < lines.size(); ++index) {
        if (fences.classify(lines[index]) != FenceTracker::Line::outside) {
            continue;
        }
        if (const std::optional<std::string_view> heading = match_h2(lines[index])) {
            if (!sections.empty()) {
                sections.back().end = index;
            }
            const std::string_view name = text::trim(*heading);
            sections.push_back(SectionSpan{normalize ? normalize_heading(name) : std::string(name), index, 0, {}});
        } else if (!sections.empty() && match_h1(lines[index])) {
            sections.back().title_lines.push_back(index);
        }
    }
    if (!sections.empty()) {
        sections.back().end = lines.size();
    }
    return sections;
}

// ---- Frontmatter keys ----

std::optional<std::string> rename_frontmatter_key_in_text(const DocumentLines& document, std::string_view old_key,
                                                          std::string_view new_key, std::string_view document_name) {
    const Lines& lines = document.lines;
    const std::optional<std::size_t> closing = frontmatter_end(lines);
    if (!closing || old_key == new_key) {
        return std::nullopt;
    }
    // Only a line where the reader starts a top-level entry holds a key: a
    // line inside a quoted value over several lines may look like one. The
    // entries are read once, when a line first looks like a key; a
    // frontmatter the reader cannot place is searched line by line.
    std::optional<std::vector<bool>> entry_starts;
    const auto starts_entry = [&](std::size_t index) {
        if (!entry_starts) {
            entry_starts.emplace(*closing, true);
            if (const std::optional<std::vector<FrontmatterEntry>> entries = frontmatter_entries(lines, *closing)) {
                entry_starts->assign(*closing, false);
                for (const FrontmatterEntry& entry : *entries) {
                    if (entry.first < *closing) {
                        (*entry_starts)[entry.first] = true;
                    }
                }
            }
        }
        return (*entry_starts)[index];
    };
    for (std::size_t index = 1; index < *closing; ++index) {
        const std::optional<std::string_view> rest = after_key(lines[index], old_key);
        if (!rest || !starts_entry(index)) {
            continue;
        }
        // Two entries of one key make the whole frontmatter unreadable, and
        // one of the two values would be lost.
        bool taken = false;
        for (std::size_t other = 1; other < *closing && !taken; ++other) {
            taken = after_key(lines[other], new_key).has_value() && starts_entry(other);
        }
        if (!taken) {
            const yaml::ParseResult frontmatter = yaml::parse(joined_lines(lines, 1, *closing));
            taken = frontmatter.ok() && frontmatter.document.find(new_key) != nullptr;
        }
        if (taken) {
            refuse("Cannot rename frontmatter key '" + std::string(old_key) + "' to '" + std::string(new_key) +
                   "' in " + std::string(document_name) + ": it already has a key '" + std::string(new_key) + "'");
        }
        std::string renamed(new_key);
        renamed += *rest;
        Lines edited = lines;
        edited[index] = renamed;
        return join(edited, document);
    }
    return std::nullopt;
}

namespace {

// The lines cut are the entry's as the reader places them, yet the entries
// left may still read otherwise: an alias that named the dropped value, or
// line breaks the reader takes that the lines were not split at (a lone
// carriage return). Every other entry must read back as it was.
void refuse_unless_only_dropped(const Lines& lines, const Lines& edited, std::size_t closing, std::size_t entry,
                                std::string_view key, std::string_view document_name) {
    yaml::ParseResult expected = yaml::parse(joined_lines(lines, 1, closing));
    if (!expected.ok()) {
        return;  // nothing in it reads now (a key written twice), so nothing can read otherwise
    }
    const std::size_t edited_closing = closing - (lines.size() - edited.size());
    const yaml::ParseResult left = yaml::parse(joined_lines(edited, 1, edited_closing));
    if (expected.document.is_mapping() && entry < expected.document.entries.size()) {
        expected.document.entries.erase(expected.document.entries.begin() + static_cast<std::ptrdiff_t>(entry));
        // With its last entry gone, a frontmatter reads as no mapping at all.
        const bool emptied = expected.document.entries.empty() && left.ok() && left.document.is_null();
        if (emptied || (left.ok() && yaml::identical(left.document, expected.document))) {
            return;
        }
    }
    refuse("Cannot drop frontmatter key '" + std::string(key) + "' from " + std::string(document_name) +
           ": the entries left would not read back as they were (an alias may name its value); nothing was changed");
}

}  // namespace

std::optional<std::string> drop_frontmatter_key_in_text(const DocumentLines& document, std::string_view key,
                                                        std::string_view document_name) {
    const Lines& lines = document.lines;
    const std::optional<std::size_t> closing = frontmatter_end(lines);
    if (!closing) {
        return std::nullopt;
    }
    // Where each entry ends is the reader's business: a line at the margin
    // may still belong to a quoted value or a flow collection, and a list may
    // sit at the margin below its key.
    const std::optional<std::vector<yaml::EntryLines>> entries =
        yaml::top_level_entry_lines(joined_lines(lines, 1, *closing));
    if (!entries) {
        return std::nullopt;
    }
    const std::size_t first_frontmatter_line = 1;
    const std::size_t frontmatter_size = *closing - first_frontmatter_line;
    for (std::size_t entry = 0; entry < entries->size(); ++entry) {
        const yaml::EntryLines& found = (*entries)[entry];
        if (!after_key(lines[first_frontmatter_line + found.first], key)) {
            continue;
        }
        const std::size_t next_entry = entry + 1 < entries->size() ? (*entries)[entry + 1].first : frontmatter_size;
        // The blank lines and comments up to the next entry go along, up to
        // the first comment at the margin: that one and the lines after it
        // describe what follows. A blank or indented line left behind could
        // join the value of the entry before (a block scalar that keeps its
        // trailing lines); a comment at the margin ends any value.
        std::size_t cut_end = found.last + 1;
        while (cut_end < next_entry && lines[first_frontmatter_line + cut_end].substr(0, 1) != "#") {
            ++cut_end;
        }
        Lines edited(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first_frontmatter_line + found.first));
        edited.insert(edited.end(), lines.begin() + static_cast<std::ptrdiff_t>(first_frontmatter_line + cut_end),
                      lines.end());
        refuse_unless_only_dropped(lines, edited, *closing, entry, key, document_name);
        return join(edited, document);
    }
    return std::nullopt;
}

// ---- New names ----

namespace {

bool holds_line_break(std::string_view name) { return name.find_first_of("\r\n") != std::string_view::npos; }

// The name the reader gives the line "## {name}", or nothing when that line
// is no heading (a name that is empty, or over several lines).
std::optional<std::string> heading_read_back(std::string_view name, bool normalize) {
    if (holds_line_break(name)) {
        return std::nullopt;
    }
    const std::string line = "## " + std::string(name);
    const std::optional<std::string_view> heading = match_h2(line);
    if (!heading) {
        return std::nullopt;
    }
    return written_section_name(*heading, normalize);
}

// Whether "## {name}" is a heading with a name at all, whatever name the
// reader then gives it: a file alone may take a numbered form of a name,
// which the reader normalises.
bool writes_a_heading(std::string_view name, bool normalize) {
    const std::optional<std::string> read_back = heading_read_back(name, normalize);
    return read_back && !read_back->empty();
}

}  // namespace

void refuse_new_name(std::string_view name, bool is_key, const std::string& refusal) {
    refuse(refusal + ": '" + std::string(name) + "' would not read back as the " +
           (is_key ? "frontmatter key" : "section heading") + " written in every document");
}

bool reads_back_as_key(std::string_view name) {
    if (holds_line_break(name)) {
        return false;
    }
    const yaml::ParseResult entry = yaml::parse(std::string(name) + ": x\n");
    if (!entry.ok() || !entry.document.is_mapping() || entry.document.entries.size() != 1) {
        return false;
    }
    const yaml::Node& key = entry.document.entries.front().key;
    return key.is_string() && key.text == name;
}

bool reads_back_as_heading(std::string_view name, bool normalize) {
    const std::optional<std::string> read_back = heading_read_back(name, normalize);
    return read_back && *read_back == name;
}

// ---- Sections ----

std::optional<std::string> rename_section_in_text(const DocumentLines& document, std::string_view old_name,
                                                  std::string_view new_name, bool normalize,
                                                  std::string_view document_name) {
    if (old_name == new_name) {
        return std::nullopt;
    }
    const std::vector<SectionSpan> sections = find_sections(document.lines, normalize);
    if (!has_section(sections, old_name)) {
        return std::nullopt;
    }
    // Checked by the name the new heading will read as: with normalisation
    // on, "3. Remarks" is the section "Remarks".
    const std::string new_section = written_section_name(new_name, normalize);
    if (new_section != old_name && has_section(sections, new_section)) {
        refuse("Cannot rename section '" + std::string(old_name) + "' to '" + std::string(new_name) + "' in " +
               std::string(document_name) + ": it already has a section '" + new_section + "'");
    }
    const std::string heading = "## " + std::string(new_name);
    Lines edited = document.lines;
    for (const SectionSpan& section : sections) {
        if (section.name == old_name) {
            edited[section.start] = heading;
        }
    }
    // With normalisation on, "## 2. Notes" renamed to "2. Notes" is the same line.
    if (edited == document.lines) {
        return std::nullopt;
    }
    return join(edited, document);
}

std::optional<std::string> drop_section_in_text(const DocumentLines& document, std::string_view name,
                                                bool normalize) {
    const Lines& lines = document.lines;
    std::vector<bool> removed(lines.size(), false);
    bool found = false;
    for (const SectionSpan& section : find_sections(lines, normalize)) {
        if (section.name == name) {
            mark_section_removed(lines, section, removed);
            // The title stays wherever it stands.
            for (const std::size_t title : section.title_lines) {
                removed[title] = false;
            }
            found = true;
        }
    }
    if (!found) {
        return std::nullopt;
    }
    Lines edited;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (!removed[index]) {
            edited.push_back(lines[index]);
        }
    }
    return join(edited, document);
}

std::optional<std::string> merge_sections_in_text(const DocumentLines& document,
                                                  const std::vector<std::string>& sources, std::string_view into,
                                                  bool normalize, std::string_view document_name) {
    const Lines& lines = document.lines;
    const std::vector<SectionSpan> sections = find_sections(lines, normalize);
    std::vector<SectionSpan> found;
    for (const SectionSpan& section : sections) {
        if (is_named_in(sources, section.name)) {
            found.push_back(section);
        }
    }
    if (found.empty()) {
        return std::nullopt;
    }
    const std::string into_section = written_section_name(into, normalize);
    for (const SectionSpan& section : sections) {
        if (section.name == into_section && !is_named_in(sources, section.name)) {
            refuse("Cannot merge sections into '" + std::string(into) + "' in " + std::string(document_name) +
                   ": it already has a section '" + into_section + "' that is not one of the sources");
        }
    }
    const std::string heading = "## " + std::string(into);
    if (found.size() == 1) {
        // The schema loses every source, so a lone one must take the new name
        // for the document to stay valid.
        if (lines[found.front().start] == heading) {
            return std::nullopt;
        }
        Lines edited = lines;
        edited[found.front().start] = heading;
        return join(edited, document);
    }

    std::string merged;
    for (const SectionSpan& section : found) {
        const Lines body(lines.begin() + static_cast<std::ptrdiff_t>(section.start + 1),
                         lines.begin() + static_cast<std::ptrdiff_t>(section.end));
        const std::string joined = join(body, DocumentLines{});
        const std::string_view trimmed = without_blank_edges(joined);
        if (trimmed.empty()) {
            continue;
        }
        if (!merged.empty()) {
            merged += "\n\n";
        }
        merged += trimmed;
    }
    Lines block = {heading, ""};
    for (const std::string_view line : text::split_lines(merged)) {
        block.push_back(line);
    }
    block.push_back("");

    std::vector<bool> removed(lines.size(), false);
    for (std::size_t index = 1; index < found.size(); ++index) {
        mark_section_removed(lines, found[index], removed);
    }
    const SectionSpan& first = found.front();
    Lines edited(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first.start));
    edited.insert(edited.end(), block.begin(), block.end());
    const std::size_t block_end = edited.size();
    for (std::size_t index = first.end; index < lines.size(); ++index) {
        if (!removed[index]) {
            edited.push_back(lines[index]);
        }
    }
    // The block's closing blank line separates it from what follows; at the
    // end of the text it would only add a blank line, or a line break that
    // the text did not end with.
    if (edited.size() == block_end) {
        edited.pop_back();
    }
    return join(edited, document);
}

// ---- The schema ----

namespace {

yaml::Node string_node(std::string_view text) {
    yaml::Node node;
    node.kind = yaml::Node::Kind::String;
    node.text = std::string(text);
    return node;
}

std::optional<std::size_t> entry_index(const yaml::Node& mapping, std::string_view key) {
    for (std::size_t index = 0; index < mapping.entries.size(); ++index) {
        const yaml::Node& entry_key = mapping.entries[index].key.untagged();
        if (entry_key.is_string() && entry_key.text == key) {
            return index;
        }
    }
    return std::nullopt;
}

// The last entry takes the removed entry's place: the order schema files have
// always been left in after a migration.
yaml::MappingEntry take_entry(yaml::Node& mapping, std::size_t index) {
    yaml::MappingEntry taken = std::move(mapping.entries[index]);
    if (index + 1 < mapping.entries.size()) {
        mapping.entries[index] = std::move(mapping.entries.back());
    }
    mapping.entries.pop_back();
    return taken;
}

// The mapping under `key`, added empty at the end when missing; nothing when
// the key holds anything but a mapping.
yaml::Node* child_mapping(yaml::Node& root, std::string_view key) {
    std::optional<std::size_t> index = entry_index(root, key);
    if (!index) {
        yaml::Node empty;
        empty.kind = yaml::Node::Kind::Mapping;
        root.entries.push_back({string_node(key), std::move(empty)});
        index = root.entries.size() - 1;
    }
    yaml::Node& child = root.entries[*index].value;
    return child.is_mapping() ? &child : nullptr;
}

void rename_entry(yaml::Node& mapping, const Rename& rename, std::string_view what, std::string_view document_name) {
    const std::optional<std::size_t> index = entry_index(mapping, rename.old_name);
    if (!index || rename.old_name == rename.new_name) {
        return;
    }
    if (entry_index(mapping, rename.new_name)) {
        refuse("Cannot rename " + std::string(what) + " '" + rename.old_name + "' to '" + rename.new_name + "' in " +
               std::string(document_name) + ": '" + rename.new_name + "' is already declared");
    }
    yaml::MappingEntry entry = take_entry(mapping, *index);
    mapping.entries.push_back({string_node(rename.new_name), std::move(entry.value)});
}

void drop_entry(yaml::Node& mapping, std::string_view name) {
    if (const std::optional<std::size_t> index = entry_index(mapping, name)) {
        take_entry(mapping, *index);
    }
}

void merge_entries(yaml::Node& sections, const SectionMerge& merge, std::string_view document_name) {
    if (entry_index(sections, merge.into) && !is_named_in(merge.sources, merge.into)) {
        refuse("Cannot merge sections into '" + merge.into + "' in " + std::string(document_name) + ": '" +
               merge.into + "' is already declared and is not one of the sources");
    }
    std::optional<yaml::Node> definition;
    for (const std::string& source : merge.sources) {
        if (const std::optional<std::size_t> index = entry_index(sections, source); index && !definition) {
            definition = sections.entries[*index].value;
        }
    }
    if (!definition) {
        definition.emplace();
        definition->kind = yaml::Node::Kind::Mapping;
        yaml::Node required;
        required.kind = yaml::Node::Kind::Bool;
        definition->entries.push_back({string_node("type"), string_node("markdown")});
        definition->entries.push_back({string_node("required"), std::move(required)});
    }
    for (const std::string& source : merge.sources) {
        drop_entry(sections, source);
    }
    sections.entries.push_back({string_node(merge.into), std::move(*definition)});
}

}  // namespace

std::optional<std::string> update_schema_text(const DocumentLines& schema, const SchemaEdit& edit,
                                              std::string_view document_name) {
    const Lines& lines = schema.lines;
    const std::optional<std::size_t> closing = frontmatter_end(lines);
    if (!closing) {
        return std::nullopt;
    }
    const yaml::ParseResult parsed = yaml::parse(joined_lines(lines, 1, *closing));
    if (!parsed.ok() || !parsed.document.is_mapping()) {
        refuse("schema frontmatter is not a YAML mapping");
    }
    yaml::Node root = parsed.document;
    if (yaml::Node* fields = child_mapping(root, "frontmatter")) {
        if (edit.rename_frontmatter_key) {
            rename_entry(*fields, *edit.rename_frontmatter_key, "field", document_name);
        }
        if (edit.drop_frontmatter_key) {
            drop_entry(*fields, *edit.drop_frontmatter_key);
        }
    }
    if (yaml::Node* sections = child_mapping(root, "sections")) {
        if (edit.rename_section) {
            rename_entry(*sections, *edit.rename_section, "section", document_name);
        }
        if (edit.drop_section) {
            drop_entry(*sections, *edit.drop_section);
        }
        if (edit.merge_sections) {
            merge_entries(*sections, *edit.merge_sections, document_name);
        }
    }
    if (yaml::identical(root, parsed.document)) {
        return std::nullopt;
    }

    std::string yaml_text;
    try {
        yaml_text = yaml::emit_block(root);
    } catch (const VornError& error) {
        refuse("Cannot write the schema " + std::string(document_name) + ": " + error.message());
    }
    Lines edited = {"---"};
    for (const std::string_view line : text::split_lines(text::trim_end(yaml_text))) {
        edited.push_back(line);
    }
    edited.push_back("---");
    edited.insert(edited.end(), lines.begin() + static_cast<std::ptrdiff_t>(*closing + 1), lines.end());
    return join(edited, schema);
}

// ---- Files ----

bool rename_frontmatter_key_in_file(const std::filesystem::path& path, std::string_view old_key,
                                    std::string_view new_key, Durability durability) {
    if (!reads_back_as_key(new_key)) {
        refuse_new_name(new_key, true,
                        "Cannot rename frontmatter key '" + std::string(old_key) + "' to '" + std::string(new_key) + "'");
    }
    return edit_file(path, durability, [&](const DocumentLines& document, const std::string& name) {
        return rename_frontmatter_key_in_text(document, old_key, new_key, name);
    });
}

bool drop_frontmatter_key_in_file(const std::filesystem::path& path, std::string_view key, Durability durability) {
    return edit_file(path, durability, [&](const DocumentLines& document, const std::string& name) {
        return drop_frontmatter_key_in_text(document, key, name);
    });
}

bool rename_section_in_file(const std::filesystem::path& path, std::string_view old_name, std::string_view new_name,
                            bool normalize, Durability durability) {
    if (!writes_a_heading(new_name, normalize)) {
        refuse_new_name(new_name, false,
                        "Cannot rename section '" + std::string(old_name) + "' to '" + std::string(new_name) + "'");
    }
    return edit_file(path, durability, [&](const DocumentLines& document, const std::string& name) {
        return rename_section_in_text(document, old_name, new_name, normalize, name);
    });
}

bool drop_section_in_file(const std::filesystem::path& path, std::string_view name, bool normalize,
                          Durability durability) {
    return edit_file(path, durability, [&](const DocumentLines& document, const std::string&) {
        return drop_section_in_text(document, name, normalize);
    });
}

bool merge_sections_in_file(const std::filesystem::path& path, const std::vector<std::string>& sources,
                            std::string_view into, bool normalize, Durability durability) {
    if (!writes_a_heading(into, normalize)) {
        refuse_new_name(into, false, "Cannot merge sections into '" + std::string(into) + "'");
    }
    return edit_file(path, durability, [&](const DocumentLines& document, const std::string& name) {
        return merge_sections_in_text(document, sources, into, normalize, name);
    });
}

void update_schema(const std::filesystem::path& schema_path, const SchemaEdit& edit, Durability durability) {
    edit_file(schema_path, durability, [&](const DocumentLines& schema, const std::string& name) {
        return update_schema_text(schema, edit, name);
    });
}

}  // namespace vorn
