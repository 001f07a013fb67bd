// Field migrations over a whole table: every document and the schema file
// change under the table lock and one journal, written once before the
// first file changes, so that a migration changes all files or none.

#include "vorn/api/table.hpp"

#include <algorithm>

#include "vorn/base/errors.hpp"
#include "vorn/storage/migrate.hpp"
#include "vorn/storage/txn.hpp"

namespace vorn {

namespace {

namespace fs = std::filesystem;

enum class FieldKind { Frontmatter, Section };

[[noreturn]] void not_found(const std::string& name) {
    throw VornError(VornError::Kind::Other, "Field '" + name + "' not found in schema (not a frontmatter field or section)");
}

FieldKind kind_of(const Schema& schema, const std::string& name) {
    if (schema.find_field(name) != nullptr) {
        return FieldKind::Frontmatter;
    }
    if (schema.find_section(name) != nullptr) {
        return FieldKind::Section;
    }
    not_found(name);
}

bool declares(const Schema& schema, std::string_view name) {
    return schema.find_field(name) != nullptr || schema.find_section(name) != nullptr;
}

// Refused before the lock is taken: the schema names the field exactly as
// given, so the documents must read it back exactly.
void check_new_name(FieldKind kind, const std::string& name, bool normalize, const std::string& refusal) {
    if (kind == FieldKind::Frontmatter ? !reads_back_as_key(name) : !reads_back_as_heading(name, normalize)) {
        refuse_new_name(name, kind == FieldKind::Frontmatter, refusal);
    }
}

}  // namespace

namespace {

// Runs `change` on every document, then `edit` on the schema file, under the
// lock and one journal holding every file's text before the first changes;
// returns how many documents changed.
template <typename Change>
std::size_t migrate_table(const fs::path& folder, const std::vector<fs::path>& documents, std::string operation,
                          Change change, const SchemaEdit& edit) {
    const fs::path schema_path = folder / schema_file_name;
    return with_multi_file_txn(folder, std::move(operation), [&](TableTransaction& transaction) {
        std::vector<fs::path> recorded = documents;
        recorded.push_back(schema_path);
        transaction.backup_all(recorded);
        const Durability durability = transaction.durability();
        const std::size_t changed = static_cast<std::size_t>(std::count_if(
            documents.begin(), documents.end(), [&](const fs::path& path) { return change(path, durability); }));
        update_schema(schema_path, edit, durability);
        return changed;
    });
}

}  // namespace

std::size_t Table::rename_field(const std::string& old_name, const std::string& new_name) {
    refresh_schema();
    const FieldKind kind = kind_of(schema_, old_name);
    // Two fields of one name would lose the data of one of them.
    if (new_name != old_name && declares(schema_, new_name)) {
        throw VornError(VornError::Kind::Other, "Cannot rename field '" + old_name + "' to '" + new_name + "': '" +
                                                    new_name + "' is already a field of the schema");
    }
    const bool normalize = schema_.rules.normalize_numbered_headings;
    check_new_name(kind, new_name, normalize, "Cannot rename field '" + old_name + "' to '" + new_name + "'");
    SchemaEdit edit;
    if (kind == FieldKind::Frontmatter) {
        edit.rename_frontmatter_key = Rename{old_name, new_name};
    } else {
        edit.rename_section = Rename{old_name, new_name};
    }
    const TableLock lock = lock_for_writing();
    const std::size_t count = migrate_table(
        folder_, data_files(), "RENAME FIELD " + old_name + " -> " + new_name,
        [&](const fs::path& path, Durability durability) {
            return kind == FieldKind::Frontmatter
                       ? rename_frontmatter_key_in_file(path, old_name, new_name, durability)
                       : rename_section_in_file(path, old_name, new_name, normalize, durability);
        },
        edit);
    after_migration();
    return count;
}

std::size_t Table::drop_field(const std::string& name) {
    refresh_schema();
    const FieldKind kind = kind_of(schema_, name);
    const bool normalize = schema_.rules.normalize_numbered_headings;
    SchemaEdit edit;
    if (kind == FieldKind::Frontmatter) {
        edit.drop_frontmatter_key = name;
    } else {
        edit.drop_section = name;
    }
    const TableLock lock = lock_for_writing();
    const std::size_t count = migrate_table(
        folder_, data_files(), "DROP FIELD " + name,
        [&](const fs::path& path, Durability durability) {
            return kind == FieldKind::Frontmatter ? drop_frontmatter_key_in_file(path, name, durability)
                                                  : drop_section_in_file(path, name, normalize, durability);
        },
        edit);
    after_migration();
    return count;
}

std::size_t Table::merge_fields(const std::vector<std::string>& sources, const std::string& into) {
    refresh_schema();
    for (const std::string& source : sources) {
        if (schema_.find_field(source) != nullptr) {
            throw VornError(VornError::Kind::Other, "Cannot merge frontmatter field '" + source +
                                                        "' \u2014 merge is only supported for section fields");
        }
        if (schema_.find_section(source) == nullptr) {
            not_found(source);
        }
    }
    if (declares(schema_, into) && std::find(sources.begin(), sources.end(), into) == sources.end()) {
        throw VornError(VornError::Kind::Other, "Cannot merge fields into '" + into + "': '" + into +
                                                    "' is already a field of the schema and not one of the sources");
    }
    const bool normalize = schema_.rules.normalize_numbered_headings;
    check_new_name(FieldKind::Section, into, normalize, "Cannot merge fields into '" + into + "'");
    SchemaEdit edit;
    edit.merge_sections = SectionMerge{sources, into};
    const TableLock lock = lock_for_writing();
    const std::size_t count = migrate_table(
        folder_, data_files(), "MERGE FIELDS -> " + into,
        [&](const fs::path& path, Durability durability) {
            return merge_sections_in_file(path, sources, into, normalize, durability);
        },
        edit);
    after_migration();
    return count;
}

void Table::after_migration() {
    // The documents changed under every cached row, perhaps within one tick
    // of a coarse file clock.
    clear_cache();
    refresh_schema();
}

}  // namespace vorn
