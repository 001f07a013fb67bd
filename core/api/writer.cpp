// Text of written documents. The one promise of this file: whatever it writes,
// the document parser reads back as the same values, so a write can never
// silently change a value's type or text. Scalars are quoted by the rules in
// document/yaml_emit; this file decides which values are quoted and where.

#include "vorn/api/writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "vorn/table/checksums.hpp"
#include "vorn/base/errors.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/document/frontmatter_lines.hpp"
#include "vorn/document/parser.hpp"
#include "vorn/api/stamp.hpp"
#include "vorn/base/text.hpp"
#include "vorn/model/validator.hpp"
#include "vorn/document/yaml.hpp"
#include "vorn/document/yaml_emit.hpp"

namespace vorn {

namespace {

bool is_slug_white(char32_t code_point) { return text::is_white_space(code_point); }

std::string_view yaml_bool(bool flag) { return flag ? "true" : "false"; }

}  // namespace

std::string slugify(std::string_view title, std::size_t max_length) {
    const std::string lowered = text::to_lower(title);
    const std::string_view trimmed = text::trim(lowered);
    // One pass does the three replacements: keep word characters, turn runs
    // of white space, "_" and "-" into one "-" (a run made only of "-" also
    // collapses to one), drop everything else without breaking a run.
    std::string slug;
    bool pending_dash = false;
    std::size_t pos = 0;
    while (pos < trimmed.size()) {
        const std::size_t start = pos;
        const char32_t code_point = text::decode_next(trimmed, pos);
        if (code_point == '-' || code_point == '_' || is_slug_white(code_point)) {
            pending_dash = true;
        } else if (code_point != text::invalid_code_point && text::is_word_char(code_point)) {
            if (pending_dash && !slug.empty()) {
                slug += '-';
            }
            pending_dash = false;
            slug.append(trimmed.substr(start, pos - start));
        }
    }
    if (slug.size() > max_length) {
        std::size_t cut = max_length;
        while (cut > 0 && (static_cast<unsigned char>(slug[cut]) & 0xC0) == 0x80) {
            --cut;  // never split a character
        }
        slug.resize(cut);
        while (!slug.empty() && slug.back() == '-') {
            slug.pop_back();
        }
    }
    return slug;
}

namespace {

// Scalars written as in a declared field, with texts always quoted.
std::string scalar_text(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null: return "null";
        case Value::Kind::String: return yaml::quote_scalar(value.as_string());
        case Value::Kind::Int: return std::to_string(value.as_int());
        case Value::Kind::Float: {
            // The display text, but where YAML would read it back as
            // another value: NaN and the infinities in YAML's own spelling,
            // and a negative zero with its fraction (bare "-0" is the
            // integer zero, and the sign would be lost).
            const double number = value.as_float();
            if (std::isnan(number)) {
                return ".nan";
            }
            if (std::isinf(number)) {
                return number < 0 ? "-.inf" : ".inf";
            }
            if (number == 0.0 && std::signbit(number)) {
                return "-0.0";
            }
            return to_display_string(value);
        }
        case Value::Kind::Bool: return std::string(yaml_bool(value.as_bool()));
        case Value::Kind::Date: return yaml::quote_scalar(format_date(value.as_date()));
        case Value::Kind::DateTime: return yaml::quote_scalar(format_datetime(value.as_datetime()));
        case Value::Kind::List:
        case Value::Kind::Dict: break;
    }
    return "null";
}

void append_dict_lines(std::string& out, const Dict& dict, std::size_t indent) {
    const std::string prefix(indent * 2, ' ');
    bool first = true;
    for (const DictEntry& entry : dict.entries) {
        if (!first) {
            out += '\n';
        }
        first = false;
        out += prefix;
        out += yaml::plain_or_quoted(entry.key);
        out += ':';
        const Value& value = entry.value;
        if (value.kind() == Value::Kind::List) {
            if (value.as_list().empty()) {
                out += " []";
            }
            for (const std::string& item : value.as_list()) {
                out += '\n';
                out += prefix;
                out += "  - ";
                out += yaml::plain_or_quoted(item);
            }
        } else if (value.kind() == Value::Kind::Dict) {
            if (value.as_dict().entries.empty()) {
                out += " {}";
            } else {
                out += '\n';
                append_dict_lines(out, value.as_dict(), indent + 1);
            }
        } else {
            out += ' ';
            out += scalar_text(value);
        }
    }
}

}  // namespace

std::string format_yaml_dict(const Dict& dict, std::size_t indent) {
    std::string out = "\n";
    append_dict_lines(out, dict, indent);
    return out;
}

std::string format_yaml_value(const Value& value, bool quote_text) {
    switch (value.kind()) {
        case Value::Kind::String:
            // A text given for a number, a boolean or a mapping is written as
            // YAML to read as one, but a text over several lines would add
            // entries of its own: it stays a quoted text, which validation
            // then judges against the field's type.
            return quote_text || yaml::holds_line_break(value.as_string()) ? yaml::quote_scalar(value.as_string())
                                                                          : value.as_string();
        case Value::Kind::List: {
            if (value.as_list().empty()) {
                return "[]";
            }
            std::string out;
            for (const std::string& item : value.as_list()) {
                out += "\n  - ";
                out += yaml::plain_or_quoted(item);
            }
            return out;
        }
        case Value::Kind::Dict:
            return value.as_dict().entries.empty() ? std::string("{}") : format_yaml_dict(value.as_dict(), 1);
        default: return scalar_text(value);
    }
}

// ---- Whole documents ----

namespace {

bool quotes_text(FieldType type) {
    return type == FieldType::String || type == FieldType::Date || type == FieldType::DateTime;
}

bool is_stamp_column(std::string_view name) { return name == "created" || name == "modified"; }

// The columns loading gives every row, which no document holds: a row read,
// changed and written back must not carry them into its file (a mark of a
// change made outside vorn would stay for good).
bool is_loaded_column(std::string_view name) { return name == "path" || name == modified_externally_column; }

}  // namespace

std::string frontmatter_entry(std::string_view name, const Value& value, const Schema& schema) {
    std::string entry = yaml::plain_or_quoted(name);
    const FieldDef* field = schema.find_field(name);
    if (field == nullptr) {
        entry += ": ";
        entry += yaml::quote_scalar(to_display_string(value));
        return entry;
    }
    // A block list or mapping starts on the next line, so no space then.
    const bool block =
        (field->field_type == FieldType::StringList && value.kind() == Value::Kind::List && !value.as_list().empty()) ||
        (field->field_type == FieldType::Dict && value.kind() == Value::Kind::Dict && !value.as_dict().entries.empty());
    entry += block ? ":" : ": ";
    entry += format_yaml_value(value, quotes_text(field->field_type));
    return entry;
}

std::string serialize_frontmatter(const Row& row, const Schema& schema, const std::optional<std::string>& created) {
    const std::string now = local_now_text();  // one moment for the whole block
    std::vector<std::string> lines;
    for (const auto& [name, field] : schema.frontmatter) {
        const Value* value = row.find(name);
        if (value != nullptr && !is_stamp_column(name)) {
            lines.push_back(frontmatter_entry(name, *value, schema));
        }
    }
    for (const auto& [name, value] : row) {
        if (schema.find_field(name) != nullptr || is_stamp_column(name) || schema.find_section(name) != nullptr ||
            name == "h1" || is_loaded_column(name)) {
            continue;
        }
        lines.push_back(frontmatter_entry(name, value, schema));
    }
    std::string created_text = now;
    if (created) {
        created_text = *created;
    } else if (const Value* existing = row.find("created")) {
        created_text = to_display_string(*existing);
    }
    lines.push_back("created: " + yaml::quote_scalar(created_text));
    lines.push_back("modified: " + yaml::quote_scalar(now));

    std::string block = "---\n";
    for (std::size_t index = 0; index < lines.size(); ++index) {
        block += index ? "\n" : "";
        block += lines[index];
    }
    block += "\n---\n";
    return block;
}

std::string composed_body(std::string_view body) {
    std::string text;
    if (!body.starts_with('\n')) {
        text += '\n';
    }
    text.append(body);
    if (!body.ends_with('\n')) {
        text += '\n';
    }
    return text;
}

namespace {

// Every top-level key of a frontmatter text with its value, or nothing when
// the text is not a mapping.
std::optional<std::vector<yaml::MappingEntry>> top_level_entries(const std::string& text) {
    yaml::ParseResult parsed = yaml::parse_full(text);
    if (!parsed.ok()) {
        return std::nullopt;
    }
    yaml::Node& root = parsed.document;
    if (root.is_null()) {
        return std::vector<yaml::MappingEntry>{};
    }
    if (!root.is_mapping()) {
        return std::nullopt;
    }
    return std::move(root.entries);
}

// The entries of a mapping by key: the value of the first entry whose key
// reads as a given one, a text or a key of any other kind ("1:", "true:",
// "? [a, b]"), which rows never show but an edit must keep all the same.
// Keys are grouped by their text, so a frontmatter of n keys is checked in
// n steps rather than n * n.
class EntriesByKey {
public:
    explicit EntriesByKey(const std::vector<yaml::MappingEntry>& entries) {
        for (const yaml::MappingEntry& entry : entries) {
            by_text_[entry.key.untagged().text].push_back(&entry);
        }
    }
    const yaml::Node* value_of(const yaml::Node& key) const {
        const auto found = by_text_.find(key.text);
        if (found != by_text_.end()) {
            for (const yaml::MappingEntry* entry : found->second) {
                if (yaml::identical(entry->key.untagged(), key)) {
                    return &entry->value;
                }
            }
        }
        return nullptr;
    }

private:
    std::unordered_map<std::string_view, std::vector<const yaml::MappingEntry*>> by_text_;
};

}  // namespace

std::string updated_document(std::string_view content, const Row& fields, const Schema& schema,
                             const std::optional<std::string>& body, std::string_view file_name) {
    const std::vector<std::string_view> lines = text::split_lines(content);
    if (text::trim(text::without_byte_order_mark(lines.front())) != "---") {
        throw VornError(VornError::Kind::Other, "No frontmatter in " + std::string(file_name));
    }
    const std::optional<std::size_t> close = frontmatter_end(lines);
    if (!close) {
        throw VornError(VornError::Kind::Other, "Unclosed frontmatter in " + std::string(file_name));
    }
    // A frontmatter that is not a block mapping has no entries to rewrite;
    // whatever is written then is judged by validation.
    const std::vector<FrontmatterEntry> entries = frontmatter_entries(lines, *close).value_or(std::vector<FrontmatterEntry>{});
    const ParsedFile parsed = parse_text(content, std::string(file_name), schema.rules.normalize_numbered_headings);
    const auto names_a_section = [&](std::string_view name) {
        if (schema.find_field(name) == nullptr && schema.find_section(name) != nullptr) {
            return true;
        }
        for (const Section& section : parsed.sections) {
            if (section.normalized_heading == name) {
                return true;
            }
        }
        return false;
    };
    const auto find_entry = [&](std::string_view key) -> const FrontmatterEntry* {
        for (const FrontmatterEntry& entry : entries) {
            if (entry.key == key) {
                return &entry;
            }
        }
        return nullptr;
    };
    const std::string now = local_now_text();
    const std::string line_break = lines.front().ends_with('\r') ? "\r\n" : "\n";
    const auto with_line_breaks = [&](const std::string& entry) {
        std::string text;
        for (const std::string_view line : text::split_lines(entry)) {
            text.append(line);
            text += line_break;
        }
        return text;
    };

    // The new text of each entry that changes (by its first line), and the
    // entries to add.
    std::vector<std::pair<const FrontmatterEntry*, std::string>> replaced;
    std::string added;
    std::vector<std::string> assigned;
    for (const auto& [name, value] : fields) {
        if (is_loaded_column(name) || name == "h1" || is_stamp_column(name) || names_a_section(name)) {
            continue;
        }
        assigned.push_back(name);
        const std::string entry = with_line_breaks(frontmatter_entry(name, value, schema));
        if (const FrontmatterEntry* existing = find_entry(name)) {
            replaced.emplace_back(existing, entry);
        } else {
            added += entry;
        }
    }
    // Missing stamps go last, where the writer puts them.
    std::string added_stamps;
    if (find_entry("created") == nullptr) {
        const Value* given = fields.find("created");
        added_stamps += with_line_breaks("created: " + yaml::quote_scalar(given ? to_display_string(*given) : now));
    }
    const std::string modified = with_line_breaks("modified: " + yaml::quote_scalar(now));
    if (const FrontmatterEntry* existing = find_entry("modified")) {
        replaced.emplace_back(existing, modified);
    } else {
        added_stamps += modified;
    }

    // New fields go before the stamps.
    std::size_t insert_at = *close;
    for (const char* stamp : {"modified", "created"}) {
        if (const FrontmatterEntry* existing = find_entry(stamp)) {
            insert_at = std::min(insert_at, existing->first);
        }
    }
    std::string frontmatter;
    for (std::size_t index = 1; index < *close;) {
        if (index == insert_at) {
            frontmatter += added;
            added.clear();
        }
        const auto change = std::find_if(replaced.begin(), replaced.end(),
                                         [&](const auto& entry) { return entry.first->first == index; });
        if (change != replaced.end()) {
            frontmatter += change->second;
            index = change->first->end;
            continue;
        }
        frontmatter.append(lines[index]);  // keeps its own "\r"
        frontmatter += '\n';
        ++index;
    }
    frontmatter += added;
    frontmatter += added_stamps;

    // Every entry left alone must read back exactly as it did: an edit that
    // could not keep them is refused before anything is written.
    const std::optional<std::vector<yaml::MappingEntry>> before = top_level_entries(joined_lines(lines, 1, *close));
    const std::optional<std::vector<yaml::MappingEntry>> after = top_level_entries(frontmatter);
    bool kept = after.has_value();
    const auto written_here = [&](const yaml::Node& key) {
        return key.is_string() && (is_stamp_column(key.text) ||
                                   std::find(assigned.begin(), assigned.end(), key.text) != assigned.end());
    };
    if (kept && before) {
        const EntriesByKey before_by_key(*before);
        const EntriesByKey after_by_key(*after);
        for (const yaml::MappingEntry& entry : *before) {
            const yaml::Node& key = entry.key.untagged();
            if (written_here(key) && key.text != "created") {
                continue;
            }
            const yaml::Node* now_value = after_by_key.value_of(key);
            kept = kept && now_value != nullptr && yaml::identical(*now_value, entry.value);
        }
        // Nor may an entry appear that nothing assigned.
        for (const yaml::MappingEntry& entry : *after) {
            const yaml::Node& key = entry.key.untagged();
            kept = kept && (written_here(key) || before_by_key.value_of(key) != nullptr);
        }
    }
    if (!kept) {
        throw VornError(VornError::Kind::Other, "Cannot update " + std::string(file_name) +
                                                    ": its frontmatter cannot be edited without changing other fields");
    }

    std::string document;
    document.append(lines.front());
    document += '\n';
    document += frontmatter;
    document.append(lines[*close]);
    if (body) {
        document += '\n';
        document += composed_body(*body);
        return document;
    }
    for (std::size_t index = *close + 1; index < lines.size(); ++index) {
        document += '\n';
        document.append(lines[index]);
    }
    return document;
}

namespace {

// What the body of a new document holds: the H1 text when the schema wants
// a title line, then each section written, by name with its text.
struct NewBody {
    std::optional<std::string> title;
    std::vector<std::pair<std::string, std::string>> sections;
};

NewBody new_body_of(const Row& row, const Schema& schema) {
    NewBody body;
    if (schema.h1_required) {
        const Value* title = row.find("h1");
        if (title == nullptr) {
            title = row.find("title");
        }
        body.title = title ? to_display_string(*title) : std::string();
    }
    for (const auto& [name, section] : schema.sections) {
        const Value* value = row.find(name);
        std::string content = value ? to_display_string(*value) : std::string();
        if (section.required || !content.empty()) {
            body.sections.emplace_back(name, std::move(content));
        }
    }
    return body;
}

std::string body_text(const NewBody& planned) {
    std::string body;
    if (planned.title) {
        body += "\n# " + *planned.title + "\n";
    }
    for (const auto& [name, content] : planned.sections) {
        body += "\n## " + name + "\n\n" + content + "\n";
    }
    return body;
}

}  // namespace

std::string new_document_body(const Row& row, const Schema& schema) { return body_text(new_body_of(row, schema)); }

std::string new_document(std::string frontmatter, const Row& row, const Schema& schema, std::string_view file_name) {
    const NewBody planned = new_body_of(row, schema);
    std::string document = std::move(frontmatter) + body_text(planned);
    const ParsedFile parsed = parse_text(document, std::string(file_name), schema.rules.normalize_numbered_headings);
    if (!validate_file(parsed, schema).empty()) {
        return document;  // validating the written file names what is wrong
    }
    const std::string file(file_name);
    if (planned.title && parsed.h1 != std::string(text::trim(*planned.title))) {
        throw VornError(VornError::Kind::Other,
                        "Cannot write " + file + ": the title would not read back as written (it must be one line)");
    }
    // The reader trims a section's text; anything else it reads differently
    // was split off or taken in by a line of the text itself.
    for (std::size_t index = 0; index < planned.sections.size(); ++index) {
        const auto& [name, text] = planned.sections[index];
        const bool last = index + 1 == planned.sections.size();
        if (index >= parsed.sections.size() || parsed.sections[index].body != text::trim(text) ||
            (last && parsed.sections.size() != planned.sections.size())) {
            throw VornError(VornError::Kind::Other,
                            "Cannot write " + file + ": the text of section '" + name +
                                "' would not read back as written (a line in it reads as a heading, or it leaves a "
                                "code fence open)");
        }
    }
    return document;
}

void write_and_validate(const std::filesystem::path& path, std::string_view content,
                        const std::optional<std::string>& previous, const Schema& schema,
                        const std::filesystem::path& folder, Durability durability, ChecksumFile* record) {
    atomic_write(path, content, durability);
    // Validate what is on disk, not what we meant to write: that is what the
    // next load will see.
    const ParsedFile parsed = parse_file(path, folder, schema.rules.normalize_numbered_headings);
    const std::vector<ValidationError> findings = validate_file(parsed, schema);
    if (findings.empty()) {
        const std::string name = path.filename().native();
        // The record keeps the folder's own documents by name; one in a
        // subfolder would take the entry of the document its name repeats.
        if (text::is_valid_utf8(name) && same_folder(path.parent_path(), folder)) {
            // Only a folder that already keeps checksums gets its entry refreshed.
            edit_checksums(folder, record, [&](ChecksumFile& checksums) { checksums.files[name] = content_hash(content); });
        }
        return;
    }
    if (previous) {
        atomic_write(path, *previous);
    } else {
        ::unlink(path.c_str());
    }
    std::string messages;
    for (const ValidationError& finding : findings) {
        messages += messages.empty() ? "" : "; ";
        messages += finding.message;
    }
    throw VornError(VornError::Kind::Other, "Validation failed: " + messages);
}

// ---- Reading a document for rewriting ----

namespace {

std::string frontmatter_text(const yaml::Node& node) {
    switch (node.kind) {
        case yaml::Node::Kind::Bool: return std::string(yaml_bool(node.boolean));
        case yaml::Node::Kind::Int:
        case yaml::Node::Kind::UInt:
        case yaml::Node::Kind::Float:
        case yaml::Node::Kind::String: return node.text;
        default: return yaml::diagnostic_text(node);
    }
}

}  // namespace

ExistingDocument read_existing(const std::filesystem::path& path) {
    std::string content;
    int error_number = 0;
    if (!try_read_file(path, content, error_number)) {
        throw read_error(error_number);
    }
    // Named as an update names it: by the file's name.
    const std::string name = text::to_utf8_lossy(path.filename().native());
    // Read as the document parser reads it: a leading byte-order mark is no
    // part of the first line.
    const std::vector<std::string_view> lines = text::split_lines(text::without_byte_order_mark(content));
    if (text::trim(lines[0]) != "---") {
        throw VornError(VornError::Kind::Other, "No frontmatter in " + name);
    }
    const std::optional<std::size_t> found = frontmatter_end(lines);
    if (!found) {
        throw VornError(VornError::Kind::Other, "Unclosed frontmatter in " + name);
    }
    const std::size_t closing = *found;
    std::string yaml_text;
    for (std::size_t index = 1; index < closing; ++index) {
        yaml_text.append(lines[index]);
        yaml_text += '\n';
    }
    ExistingDocument document;
    const yaml::ParseResult parsed = yaml::parse(yaml_text, 2);
    if (parsed.ok()) {
        const yaml::Node& root = parsed.document.untagged();
        if (root.is_mapping()) {
            for (const yaml::MappingEntry& entry : root.entries) {
                const yaml::Node& key = entry.key.untagged();
                if (key.is_string() && !entry.value.untagged().is_null()) {
                    document.frontmatter.emplace_back(key.text, frontmatter_text(entry.value.untagged()));
                }
            }
        }
    }
    for (std::size_t index = closing + 1; index < lines.size(); ++index) {
        if (index > closing + 1) {
            document.body += '\n';
        }
        document.body.append(lines[index]);
    }
    return document;
}

}  // namespace vorn
