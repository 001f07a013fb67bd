// The document files of a table folder: every "*.md" entry except the schema
// file, in byte order of their names. Loading and the checksum rebuild share
// this one listing so they always agree on which files are rows.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

struct DocumentFile {
    std::string raw_name;  // the entry name's bytes
    std::string name;      // the entry name as UTF-8 (invalid bytes replaced)
    // Another document of the folder has the same `name`: their raw names
    // differ only where one is not valid UTF-8. Nothing recorded by name
    // (the checksum record) can tell such files apart.
    bool shares_name = false;
    // The directory entry is a regular file itself, not a symbolic link (nor
    // of a type the file system did not say).
    bool regular_entry = false;

    // The folder joined with the raw name, as `folder / raw_name` would join
    // them. Made when asked for: a large folder's files are opened relative
    // to it and most never need their full path.
    std::string path(const std::filesystem::path& folder) const;
};

// The name of a row's file inside its table folder for a name a caller gave:
// ".md" appended unless the name already ends in it (exactly, case
// included). A name with "/" reaches into a subfolder, but one that is
// absolute or has a ".." component would reach outside the folder: it is
// refused with VornError(Other) naming it, before anything is read or written,
// and so is a name holding a NUL byte or nothing before its ".md", and the
// name of the table's schema file.
std::string row_file_name(std::string_view name);

// Throws VornError(Io) when the folder cannot be listed. Sub-folders whose
// name ends in ".md" are kept; reading them fails later, where it is reported.
std::vector<DocumentFile> list_document_files(const std::filesystem::path& folder);

}  // namespace vorn
