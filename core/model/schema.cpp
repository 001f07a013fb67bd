// Reading `_vorn.md` into a Schema: shape checks in a fixed order, so the
// first problem a user sees is always the same one, then every default.

#include "vorn/model/schema.hpp"

#include <array>
#include <sys/stat.h>

#include "vorn/base/errors.hpp"
#include "vorn/document/parser.hpp"
#include "vorn/base/text.hpp"
#include "vorn/document/yaml.hpp"

namespace vorn {

namespace {

// The order must match FieldType's enumerators. field_type_name indexes this array by the enum's
// value, and field_type_from_str casts an index back to the enum. For example, "date" at index 4
// maps to the enumerator whose value is 4.
constexpr std::array<std::string_view, 8> type_names = {"string", "int",      "float",    "bool",
                                                        "date",   "datetime", "string[]", "dict"};

// Every shape problem in the schema raises SchemaInvalid through here. Being noreturn, callers
// continue as if the check passed.
[[noreturn]] void fail_invalid(std::string message) {
    throw VornError(VornError::Kind::SchemaInvalid, std::move(message));
}

// The value under `key` with its tags removed, or nullptr.
const yaml::Node* lookup(const yaml::Node& mapping, std::string_view key) {
    const yaml::Node* found = mapping.find(key);
    // The returned pointer refers into the parsed tree, so it stays valid only as long as that
    // tree does.
    return found == nullptr ? nullptr : &found->untagged();
}

// Only a real YAML boolean counts. A text such as "yes" or "true" in quotes gives nullopt, so the
// caller's default applies.
std::optional<bool> lookup_bool(const yaml::Node& mapping, std::string_view key) {
    const yaml::Node* value = lookup(mapping, key);
    if (value != nullptr && value->kind == yaml::Node::Kind::Bool) {
        return value->boolean;
    }
    return std::nullopt;
}

const std::string* lookup_string(const yaml::Node& mapping, std::string_view key) {
    const yaml::Node* value = lookup(mapping, key);
    // Keys present with a non-text value read as absent, the same as missing keys.
    return value != nullptr && value->is_string() ? &value->text : nullptr;
}

// A mapping of definitions (under `frontmatter` or `sections`): present and
// not null, it must be a mapping.
const yaml::Node* definitions_of(const yaml::Node& root, std::string_view key, const std::string& schema_path) {
    const yaml::Node* value = lookup(root, key);
    // Absent and an explicit null both mean "no definitions", so callers skip reading rather than
    // fail.
    if (value == nullptr || value->is_null()) {
        return nullptr;
    }
    if (!value->is_mapping()) {
        fail_invalid(schema_path + ": '" + std::string(key) + "' must be a mapping");
    }
    return value;
}

FieldDef read_field(std::string_view name, const yaml::Node& definition) {
    // Messages here name the schema file by its bare name, unlike the load_schema checks, which
    // use the full path.
    if (!definition.is_mapping()) {
        fail_invalid(std::string(schema_file_name) + ": frontmatter." + std::string(name) + " must be a mapping");
    }
    FieldDef field;
    // A missing or non-text `type` leaves the field at FieldDef's default type without complaint.
    if (const std::string* type_text = lookup_string(definition, "type")) {
        const std::optional<FieldType> type = field_type_from_str(*type_text);
        if (!type) {
            std::string valid;
            // The error lists every name in type_names, comma separated and in enum order, so it
            // stays in step with the accepted names.
            for (std::string_view type_name : type_names) {
                if (!valid.empty()) {
                    valid += ", ";
                }
                valid += type_name;
            }
            fail_invalid(std::string(schema_file_name) + ": frontmatter." + std::string(name) + " has invalid type '" +
                         *type_text + "'. Valid types: " + valid);
        }
        field.field_type = *type;
    }
    // A missing or non-boolean `required` makes the field optional.
    field.required = lookup_bool(definition, "required").value_or(false);
    // enum_values is set only for a sequence; any other `enum` value is ignored, leaving the field
    // unrestricted.
    if (const yaml::Node* allowed = lookup(definition, "enum"); allowed != nullptr &&
                                                                allowed->kind == yaml::Node::Kind::Sequence) {
        std::vector<std::string> values;
        values.reserve(allowed->items.size());
        for (const yaml::Node& item : allowed->items) {
            const yaml::Node& bare = item.untagged();
            // Non-text items keep a rendering that no frontmatter text equals.
            values.push_back(bare.is_string() ? bare.text : yaml::diagnostic_text(item));
        }
        field.enum_values = std::move(values);
    }
    return field;
}

SectionDef read_section(std::string_view name, const yaml::Node& definition) {
    if (!definition.is_mapping()) {
        fail_invalid(std::string(schema_file_name) + ": sections." + std::string(name) + " must be a mapping");
    }
    SectionDef section;
    if (const std::string* type_text = lookup_string(definition, "type")) {
        section.section_type = *type_text;
    }
    // As for fields, only a boolean `required` makes the section required.
    section.required = lookup_bool(definition, "required").value_or(false);
    return section;
}

}  // namespace

// type must be one of the eight enumerators, since the array index is not checked.
std::string_view field_type_name(FieldType type) noexcept { return type_names[static_cast<std::size_t>(type)]; }

std::optional<FieldType> field_type_from_str(std::string_view name) noexcept {
    // Matching is exact and case-sensitive, so "Int" or "string []" gives nullopt.
    for (std::size_t i = 0; i < type_names.size(); ++i) {
        if (type_names[i] == name) {
            return static_cast<FieldType>(i);
        }
    }
    return std::nullopt;
}

// A linear scan in definition order, which returns the first definition under a name.
const FieldDef* Schema::find_field(std::string_view name) const noexcept {
    for (const auto& [field_name, definition] : frontmatter) {
        if (field_name == name) {
            return &definition;
        }
    }
    return nullptr;
}

const SectionDef* Schema::find_section(std::string_view name) const noexcept {
    for (const auto& [section_name, definition] : sections) {
        if (section_name == name) {
            return &definition;
        }
    }
    return nullptr;
}

Schema load_schema(const std::filesystem::path& folder) {
    const std::filesystem::path schema_path = folder / schema_file_name;
    const std::string schema_path_text = text::to_utf8_lossy(schema_path.native());
    struct stat status {};
    // Any stat failure, not only a missing file, is reported as SchemaNotFound. Only the later
    // checks raise SchemaInvalid.
    if (::stat(schema_path.c_str(), &status) != 0) {
        throw VornError(VornError::Kind::SchemaNotFound,
                        "No " + std::string(schema_file_name) + " in " + text::to_utf8_lossy(folder.native()));
    }

    const ParsedFile parsed = parse_file(schema_path, folder, false);
    // All parse errors are joined into one message, so the user sees each at once rather than only
    // the first.
    if (!parsed.parse_errors.empty()) {
        fail_invalid("Cannot parse " + std::string(schema_file_name) + ": " + text::join(parsed.parse_errors, "; "));
    }

    // An empty frontmatter block reads as no frontmatter at all; as a schema
    // it is an empty mapping, which then lacks its type.
    const yaml::Node& root = parsed.raw_frontmatter.untagged();
    if (!root.is_mapping() && !root.is_null()) {
        fail_invalid(schema_path_text + ": frontmatter must be a mapping");
    }
    const std::string* type = lookup_string(root, "type");
    // The value must be exactly the text "schema"; another case or surrounding spaces fail.
    if (type == nullptr || *type != "schema") {
        fail_invalid(schema_path_text + ": frontmatter must have 'type: schema'");
    }
    const std::string* table = lookup_string(root, "table");
    if (table == nullptr) {
        fail_invalid(schema_path_text + ": frontmatter must have 'table' as a string");
    }
    // Both definition blocks are shape-checked before any single definition is read. A non-mapping
    // `sections` is therefore reported ahead of a bad field definition.
    const yaml::Node* fields = definitions_of(root, "frontmatter", schema_path_text);
    const yaml::Node* sections = definitions_of(root, "sections", schema_path_text);

    Schema schema;
    schema.table = *table;
    // Only text keys can name a frontmatter key of a document (its other
    // keys never become fields), so field definitions under other keys are
    // left out. A heading is always text, and "## 2024" is the section a
    // definition under the number 2024 means: a number names its section by
    // the text it is written as.
    if (fields != nullptr) {
        for (const yaml::MappingEntry& entry : fields->entries) {
            const yaml::Node& key = entry.key.untagged();
            if (key.is_string()) {
                // Fields keep the order they are written in, which find_field's first-match scan
                // relies on.
                schema.frontmatter.emplace_back(key.text, read_field(key.text, entry.value.untagged()));
            }
        }
    }
    if (sections != nullptr) {
        for (const yaml::MappingEntry& entry : sections->entries) {
            const yaml::Node& key = entry.key.untagged();
            const bool number = key.kind == yaml::Node::Kind::Int || key.kind == yaml::Node::Kind::UInt ||
                                key.kind == yaml::Node::Kind::Float;
            // Keys of other kinds, such as booleans, null or nested collections, define no section
            // and are dropped silently.
            if (key.is_string() || number) {
                schema.sections.emplace_back(key.text, read_section(key.text, entry.value.untagged()));
            }
        }
    }
    if (const yaml::Node* h1 = lookup(root, "h1"); h1 != nullptr && h1->is_mapping()) {
        // Defaults to true when an h1 mapping is given without a boolean `required`. Without an h1
        // mapping, the Schema's own default stays.
        schema.h1_required = lookup_bool(*h1, "required").value_or(true);
    }
    if (const yaml::Node* rules = lookup(root, "rules"); rules != nullptr && rules->is_mapping()) {
        Rules& target = schema.rules;
        // Each rule keeps the Schema's default unless given as a boolean, so a misspelt or quoted
        // value changes nothing.
        target.reject_unknown_frontmatter =
            lookup_bool(*rules, "reject_unknown_frontmatter").value_or(target.reject_unknown_frontmatter);
        target.reject_unknown_sections =
            lookup_bool(*rules, "reject_unknown_sections").value_or(target.reject_unknown_sections);
        target.reject_duplicate_sections =
            lookup_bool(*rules, "reject_duplicate_sections").value_or(target.reject_duplicate_sections);
        target.normalize_numbered_headings =
            lookup_bool(*rules, "normalize_numbered_headings").value_or(target.normalize_numbered_headings);
    }
    // A primary key that is not text is ignored, leaving the Schema's default.
    if (const std::string* primary_key = lookup_string(root, "primary_key")) {
        schema.primary_key = *primary_key;
    }
    return schema;
}

}  // namespace vorn
