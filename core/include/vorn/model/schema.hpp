// A table's schema: the frontmatter of the folder's `_vorn.md` read into
// declared fields, declared sections, the H1 requirement and the four rules,
// with every default filled in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

// Declaration order is part of the contract (the names below, in this order,
// are listed in the "invalid type" message).
enum class FieldType { String, Int, Float, Bool, Date, DateTime, StringList, Dict };

// The exact name of a type in the schema file: "string", ..., "string[]", "dict".
std::string_view field_type_name(FieldType type) noexcept;
// The type named `name` (case-sensitive), or nothing.
std::optional<FieldType> field_type_from_str(std::string_view name) noexcept;

struct FieldDef {
    FieldType field_type = FieldType::String;
    bool required = false;
    // Allowed values; absent when the schema gives no list.
    std::optional<std::vector<std::string>> enum_values;
};

struct SectionDef {
    std::string section_type = "markdown";
    bool required = false;
};

struct Rules {
    bool reject_unknown_frontmatter = true;
    bool reject_unknown_sections = true;
    bool reject_duplicate_sections = true;
    bool normalize_numbered_headings = false;
};

struct Schema {
    std::string table;
    std::string primary_key = "path";
    // Both lists keep the schema file's order; names are unique.
    std::vector<std::pair<std::string, FieldDef>> frontmatter;
    std::vector<std::pair<std::string, SectionDef>> sections;
    bool h1_required = true;
    Rules rules;

    const FieldDef* find_field(std::string_view name) const noexcept;
    const SectionDef* find_section(std::string_view name) const noexcept;
};

inline constexpr std::string_view schema_file_name = "_vorn.md";

// Reads `folder`/_vorn.md. Throws VornError: SchemaNotFound when the file is
// absent, Parse when it cannot be read, SchemaInvalid for a wrong shape.
Schema load_schema(const std::filesystem::path& folder);

}  // namespace vorn
