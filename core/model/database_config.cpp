// A database directory's `_vorn.md`: recognising it, reading it into a
// DatabaseConfig with its checks in a fixed order (so the first problem a
// user sees is always the same one), writing its views back, and checking the
// declared foreign keys over loaded tables.

#include "vorn/model/database_config.hpp"

#include <sys/stat.h>

#include <unordered_set>
#include <utility>

#include "vorn/base/errors.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/base/text.hpp"
#include "vorn/document/parser.hpp"
#include "vorn/document/yaml.hpp"
#include "vorn/document/yaml_emit.hpp"

namespace vorn {

namespace {

constexpr std::string_view config_file_name = "_vorn.md";
constexpr std::string_view opening_delimiter = "---\n";
constexpr std::string_view closing_delimiter = "\n---";

[[noreturn]] void fail_invalid(std::string message) {
    throw VornError(VornError::Kind::ConfigInvalid, std::move(message));
}

// "_vorn.md: {detail}", the shape of every message about the file's content.
[[noreturn]] void fail_content(std::string_view detail) {
    fail_invalid(std::string(config_file_name) + ": " + std::string(detail));
}

// The value under `key` with its tags removed, or nullptr.
const yaml::Node* lookup(const yaml::Node& mapping, std::string_view key) {
    const yaml::Node* found = mapping.find(key);
    return found == nullptr ? nullptr : &found->untagged();
}

const std::string* lookup_string(const yaml::Node& mapping, std::string_view key) {
    const yaml::Node* value = lookup(mapping, key);
    return value != nullptr && value->is_string() ? &value->text : nullptr;
}

// A value that declares nothing: absent, null, an empty sequence or mapping,
// or the empty string. Each of these plainly lists no entries, so reading it
// as "none" cannot drop an entry the author meant to declare.
bool declares_nothing(const yaml::Node* value) {
    if (value == nullptr || value->is_null()) {
        return true;
    }
    switch (value->kind) {
        case yaml::Node::Kind::Sequence: return value->items.empty();
        case yaml::Node::Kind::Mapping: return value->entries.empty();
        case yaml::Node::Kind::String: return value->text.empty();
        default: return false;
    }
}

// The items of a list key. Anything else that is not empty fails: reading
// one mapping or a scalar as "no entries" would silently switch off what the
// entries declare (for foreign keys, every RESTRICT and CASCADE).
const std::vector<yaml::Node>* list_items(const yaml::Node& root, std::string_view key, std::string_view shape) {
    const yaml::Node* value = lookup(root, key);
    if (declares_nothing(value)) {
        return nullptr;
    }
    if (value->kind != yaml::Node::Kind::Sequence) {
        fail_content("'" + std::string(key) + "' must be a list of mappings with " + std::string(shape));
    }
    return &value->items;
}

// «table.column» split at its first dot; the column may hold further dots.
std::pair<std::string, std::string> split_reference(const std::string& reference) {
    const std::size_t dot = reference.find('.');
    return {reference.substr(0, dot), reference.substr(dot + 1)};
}

std::vector<ForeignKey> read_foreign_keys(const yaml::Node& root) {
    std::vector<ForeignKey> keys;
    const std::vector<yaml::Node>* items = list_items(root, "foreign_keys", "'from' and 'to'");
    if (items == nullptr) {
        return keys;
    }
    for (const yaml::Node& tagged_item : *items) {
        const yaml::Node& item = tagged_item.untagged();
        if (!item.is_mapping()) {
            fail_content("each foreign_key must be a mapping");
        }
        const std::string* from = lookup_string(item, "from");
        const std::string* to = lookup_string(item, "to");
        const std::string from_text = from != nullptr ? *from : std::string();
        const std::string to_text = to != nullptr ? *to : std::string();
        if (from_text.find('.') == std::string::npos || to_text.find('.') == std::string::npos) {
            fail_content("foreign_key 'from' and 'to' must be 'table.column' format");
        }
        auto [from_table, from_column] = split_reference(from_text);
        auto [to_table, to_column] = split_reference(to_text);
        keys.push_back(ForeignKey{std::move(from_table), std::move(from_column), std::move(to_table),
                                  std::move(to_column)});
    }
    return keys;
}

std::vector<ViewDef> read_views(const yaml::Node& root) {
    std::vector<ViewDef> views;
    const std::vector<yaml::Node>* items = list_items(root, "views", "'name' and 'query'");
    if (items == nullptr) {
        return views;
    }
    for (const yaml::Node& tagged_item : *items) {
        const yaml::Node& item = tagged_item.untagged();
        if (!item.is_mapping()) {
            fail_content("each view must be a mapping with 'name' and 'query'");
        }
        const std::string* name = lookup_string(item, "name");
        if (name == nullptr) {
            fail_content("each view must have a 'name' string");
        }
        const std::string* query = lookup_string(item, "query");
        if (query == nullptr) {
            fail_content("view '" + *name + "' must have a 'query' string");
        }
        views.push_back(ViewDef{*name, *query});
    }
    return views;
}

std::optional<SyncConfig> read_sync(const yaml::Node& root) {
    // Present with any value, null included, the key asks for a sync target.
    if (root.find("sync") == nullptr) {
        return std::nullopt;
    }
    const yaml::Node& sync = *lookup(root, "sync");
    if (!sync.is_mapping()) {
        fail_content("'sync' must be a mapping with 'remote_host' and 'remote_path'");
    }
    const std::string* host = lookup_string(sync, "remote_host");
    if (host == nullptr) {
        fail_content("sync must have 'remote_host' as a string");
    }
    const std::string* remote_path = lookup_string(sync, "remote_path");
    if (remote_path == nullptr) {
        fail_content("sync must have 'remote_path' as a string");
    }
    std::optional<std::string> ssh_key;
    if (const std::string* key = lookup_string(sync, "ssh_key")) {
        ssh_key = *key;
    }
    return SyncConfig{*host, *remote_path, std::move(ssh_key)};
}

// The frontmatter of a configuration file as the database tools delimit it:
// the text must open with exactly "---\n", and the YAML runs to the first
// "\n---" after that. Stricter than the document reader on purpose, so a
// file only half-recognised is never rewritten.
struct DelimitedFrontmatter {
    std::string_view yaml;  // with the line break that ends its last line
    std::string_view tail;  // everything after the closing "\n---"
};

std::optional<DelimitedFrontmatter> delimit_frontmatter(std::string_view text) {
    if (!text.starts_with(opening_delimiter)) {
        return std::nullopt;
    }
    const std::size_t closing = text.find(closing_delimiter, opening_delimiter.size());
    if (closing == std::string_view::npos) {
        return std::nullopt;
    }
    // The line break before "---" belongs to the last YAML line: without it a
    // block scalar ending the frontmatter would lose its final line break,
    // which the document reader keeps, and a save would change its value.
    const std::size_t yaml_end = closing + 1;
    return DelimitedFrontmatter{text.substr(opening_delimiter.size(), yaml_end - opening_delimiter.size()),
                                text.substr(closing + closing_delimiter.size())};
}

yaml::Node views_node(const std::vector<ViewDef>& views) {
    yaml::Node sequence;
    sequence.kind = yaml::Node::Kind::Sequence;
    for (const ViewDef& view : views) {
        yaml::Node entry;
        entry.kind = yaml::Node::Kind::Mapping;
        for (const auto& [key, text] : {std::pair{"name", &view.name}, std::pair{"query", &view.query}}) {
            yaml::Node key_node;
            key_node.kind = yaml::Node::Kind::String;
            key_node.text = key;
            yaml::Node value_node;
            value_node.kind = yaml::Node::Kind::String;
            value_node.text = *text;
            entry.entries.push_back(yaml::MappingEntry{std::move(key_node), std::move(value_node)});
        }
        sequence.items.push_back(std::move(entry));
    }
    return sequence;
}

bool is_key(const yaml::MappingEntry& entry, std::string_view key) {
    const yaml::Node& bare = entry.key.untagged();
    return bare.is_string() && bare.text == key;
}

// Puts the views into the frontmatter mapping. Removing `views` moves the
// last entry into its place, as the configuration files have always been
// written; a new `views` goes last, an existing one keeps its place.
void place_views(yaml::Node& mapping, const std::vector<ViewDef>& views) {
    auto& entries = mapping.entries;
    auto found = entries.begin();
    while (found != entries.end() && !is_key(*found, "views")) {
        ++found;
    }
    if (views.empty()) {
        if (found != entries.end()) {
            if (found + 1 != entries.end()) {
                *found = std::move(entries.back());
            }
            entries.pop_back();
        }
        return;
    }
    if (found != entries.end()) {
        found->value = views_node(views);
        return;
    }
    yaml::Node key;
    key.kind = yaml::Node::Kind::String;
    key.text = "views";
    entries.push_back(yaml::MappingEntry{std::move(key), views_node(views)});
}

// Where a finding about a row points: "{table}/{file}" (see
// TableData::row_file), else "{table}/" and the row's `path` value of
// another kind, else the table alone.
std::string row_location(const std::string& table_name, const TableData& table, std::size_t index, const Row& row) {
    if (const std::optional<std::string_view> file = table.row_file(index)) {
        return table_name + "/" + std::string(*file);
    }
    if (const Value* path = row.find("path")) {
        return table_name + "/" + to_display_string(*path);
    }
    return table_name;
}

ValidationError missing_table_finding(const std::string& table) {
    return ValidationError{std::string(config_file_name), ErrorType::FkMissingTable,
                           "Foreign key references unknown table '" + table + "'", std::nullopt, std::nullopt};
}

}  // namespace

bool is_database_dir(const std::filesystem::path& path) {
    std::string text;
    int error_number = 0;
    if (!try_read_file(path / config_file_name, text, error_number) || !text::is_valid_utf8(text)) {
        return false;
    }
    const std::optional<DelimitedFrontmatter> frontmatter = delimit_frontmatter(text);
    if (!frontmatter) {
        return false;
    }
    const yaml::ParseResult parsed = yaml::parse(frontmatter->yaml);
    const yaml::Node& root = parsed.document.untagged();
    if (!parsed.ok() || !root.is_mapping()) {
        return false;
    }
    const std::string* type = lookup_string(root, "type");
    return type != nullptr && *type == "database";
}

DatabaseConfig load_database_config(const std::filesystem::path& path) {
    const std::filesystem::path file = path / config_file_name;
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        fail_invalid("No " + std::string(config_file_name) + " in " + text::to_utf8_lossy(path.native()));
    }
    const ParsedFile parsed = parse_file(file, path, false);
    if (!parsed.parse_errors.empty()) {
        fail_invalid("Cannot parse " + std::string(config_file_name) + ": " + text::join(parsed.parse_errors, "; "));
    }
    const yaml::Node& root = parsed.raw_frontmatter.untagged();
    const std::string* type = lookup_string(root, "type");
    if (type == nullptr || *type != "database") {
        fail_content("frontmatter must have 'type: database'");
    }
    const std::string* name = lookup_string(root, "name");
    if (name == nullptr) {
        fail_content("frontmatter must have 'name' as a string");
    }
    DatabaseConfig config;
    config.name = *name;
    config.foreign_keys = read_foreign_keys(root);
    config.views = read_views(root);
    config.sync = read_sync(root);
    return config;
}

void save_database_config(const std::filesystem::path& path, const DatabaseConfig& config) {
    const std::filesystem::path file = path / config_file_name;
    const std::string text = read_utf8_file(file);
    if (!text.starts_with(opening_delimiter)) {
        fail_invalid("No frontmatter found");
    }
    const std::optional<DelimitedFrontmatter> frontmatter = delimit_frontmatter(text);
    if (!frontmatter) {
        fail_invalid("Malformed frontmatter");
    }
    // Line numbers in messages count from the file's second line, where the
    // YAML starts.
    yaml::ParseResult parsed = yaml::parse_full(frontmatter->yaml, 2);
    if (!parsed.ok()) {
        fail_invalid("YAML parse error: " + parsed.error);
    }
    yaml::Node* root = &parsed.document;
    while (root->kind == yaml::Node::Kind::Tagged && !root->items.empty()) {
        root = &root->items.front();
    }
    if (root->is_mapping()) {
        place_views(*root, config.views);
    }
    std::string written;
    try {
        written = yaml::emit_block(parsed.document);
    } catch (const VornError& error) {
        fail_invalid("YAML serialize error: " + error.message());
    }
    std::string content;
    content.reserve(opening_delimiter.size() + written.size() + 3 + frontmatter->tail.size());
    content += opening_delimiter;
    content += written;
    content += "---";
    content += frontmatter->tail;
    atomic_write(file, content);
}

std::vector<ValidationError> validate_foreign_keys(const DatabaseConfig& config, const TableMap& tables) {
    std::vector<ValidationError> findings;
    for (const ForeignKey& key : config.foreign_keys) {
        const auto referenced = tables.find(key.to_table);
        if (referenced == tables.end()) {
            findings.push_back(missing_table_finding(key.to_table));
            continue;
        }
        const auto referencing = tables.find(key.from_table);
        if (referencing == tables.end()) {
            findings.push_back(missing_table_finding(key.from_table));
            continue;
        }
        std::unordered_set<std::string> present;
        for (std::size_t index = 0; index < referenced->second.row_count(); ++index) {
            const Value* value = (*referenced->second.rows)[index].find(key.to_column);
            if (value != nullptr && !value->is_null()) {
                present.insert(to_display_string(*value));
            }
        }
        const TableData& from = referencing->second;
        for (std::size_t index = 0; index < from.row_count(); ++index) {
            const Row& row = (*from.rows)[index];
            const Value* value = row.find(key.from_column);
            if (value == nullptr || value->is_null()) {
                continue;
            }
            auto check = [&](const std::string& text) {
                if (!present.contains(text)) {
                    findings.push_back(ValidationError{row_location(key.from_table, from, index, row),
                                                       ErrorType::FkViolation,
                                                       key.from_column + " = '" + text + "' not found in " +
                                                           key.to_table + "." + key.to_column,
                                                       key.from_column, std::nullopt});
                }
            };
            if (value->kind() == Value::Kind::List) {
                for (const std::string& item : value->as_list()) {
                    check(item);
                }
            } else {
                check(to_display_string(*value));
            }
        }
    }
    return findings;
}

std::optional<std::string_view> TableData::row_file(std::size_t index) const {
    if (file_names && index < file_names->size()) {
        return (*file_names)[index];
    }
    const Value* path = rows && index < rows->size() ? (*rows)[index].find("path") : nullptr;
    if (path != nullptr && path->kind() == Value::Kind::String) {
        return path->as_string();
    }
    return std::nullopt;
}

}  // namespace vorn
