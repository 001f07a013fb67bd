// The document files of a table folder: every "*.md" entry except the schema
// file, in byte order of their names. Loading and the checksum rebuild share
// this one listing so they always agree on which files are rows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorn {

struct DocumentFile {
    std::filesystem::path path;  // the folder joined with the raw entry name
    std::string raw_name;        // the entry name's bytes
    std::string name;            // the entry name as UTF-8 (invalid bytes replaced)
};

// Throws VornError(Io) when the folder cannot be listed. Sub-folders whose
// name ends in ".md" are kept; reading them fails later, where it is reported.
std::vector<DocumentFile> list_document_files(const std::filesystem::path& folder);

}  // namespace vorn
