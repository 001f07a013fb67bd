// Writes a copy of a table folder in the document writer's own style: each
// readable document is parsed, turned into its row and written back through
// serialize_frontmatter and new_document_body, as an INSERT would write it
// (double-quoted strings, block lists, block mappings, the two stamps).
// Documents whose frontmatter cannot be read are copied as they are.
//
//     vorn_write_table SOURCE DESTINATION

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "vorn/api/writer.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/document/parser.hpp"
#include "vorn/model/row_builder.hpp"
#include "vorn/model/schema.hpp"

namespace {

// The document's text in writer style, or nothing when its frontmatter
// cannot be read (there would be no row to write).
std::optional<std::string> rewritten(const std::filesystem::path& path, const std::filesystem::path& folder,
                                     const vorn::Schema& schema) {
    const vorn::ParsedFile parsed = vorn::parse_file(path, folder, schema.rules.normalize_numbered_headings);
    if (!parsed.parse_errors.empty()) {
        return std::nullopt;
    }
    vorn::Row row = vorn::to_row(parsed, schema);
    // Undeclared sections are columns of the row too; the writer would put
    // them into the frontmatter, so they are written as sections below.
    for (const vorn::Section& section : parsed.sections) {
        if (schema.find_section(section.normalized_heading) == nullptr) {
            row.erase(section.normalized_heading);
        }
    }
    std::string text = vorn::serialize_frontmatter(row, schema, std::string("2024-01-02T03:04:05"));
    text += vorn::new_document_body(row, schema);
    for (const vorn::Section& section : parsed.sections) {
        if (schema.find_section(section.normalized_heading) == nullptr) {
            text += "\n## " + section.raw_heading + "\n\n" + section.body + "\n";
        }
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vorn_write_table SOURCE DESTINATION\n");
        return 2;
    }
    const std::filesystem::path source = argv[1];
    const std::filesystem::path destination = argv[2];
    try {
        const vorn::Schema schema = vorn::load_schema(source);
        std::filesystem::create_directories(destination);
        std::filesystem::copy_file(source / "_vorn.md", destination / "_vorn.md",
                                   std::filesystem::copy_options::overwrite_existing);
        std::size_t written = 0;
        std::size_t copied = 0;
        for (const auto& entry : std::filesystem::directory_iterator(source)) {
            const std::filesystem::path name = entry.path().filename();
            if (name.extension() != ".md" || name == "_vorn.md") {
                continue;
            }
            const std::optional<std::string> text = rewritten(entry.path(), source, schema);
            if (text) {
                std::ofstream(destination / name, std::ios::binary) << *text;
                ++written;
            } else {
                std::filesystem::copy_file(entry.path(), destination / name,
                                           std::filesystem::copy_options::overwrite_existing);
                ++copied;
            }
        }
        std::printf("%zu documents written, %zu copied\n", written, copied);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "vorn_write_table: %s\n", failure.what());
        return 1;
    }
    return 0;
}
