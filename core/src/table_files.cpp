// Listing a table folder's documents with POSIX directory calls, keeping the
// raw entry bytes for opening and a UTF-8 name for messages and records.

#include "vorn/table_files.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>

#include "vorn/errors.hpp"
#include "vorn/schema.hpp"
#include "vorn/text.hpp"

namespace vorn {

namespace {

struct DirCloser {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

bool ends_with_md(std::string_view name) { return name.size() >= 3 && name.substr(name.size() - 3) == ".md"; }

}  // namespace

std::vector<DocumentFile> list_document_files(const std::filesystem::path& folder) {
    std::unique_ptr<DIR, DirCloser> directory(::opendir(folder.c_str()));
    if (!directory) {
        throw VornError::io_from_errno();
    }
    std::vector<std::pair<std::string, std::string>> entries;  // raw name, text name
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (entry == nullptr) {
            if (errno != 0) {
                throw VornError::io_from_errno();
            }
            break;
        }
        const std::string_view raw(entry->d_name);
        std::string name = text::to_utf8_lossy(raw);
        if (ends_with_md(name) && name != schema_file_name) {
            entries.emplace_back(std::string(raw), std::move(name));
        }
    }
    // Byte order of the raw names: every path shares the folder prefix.
    std::sort(entries.begin(), entries.end(),
              [](const auto& left, const auto& right) { return left.first < right.first; });
    std::vector<DocumentFile> files;
    files.reserve(entries.size());
    for (auto& [raw, name] : entries) {
        std::filesystem::path path = folder / raw;
        files.push_back(DocumentFile{std::move(path), std::move(raw), std::move(name)});
    }
    return files;
}

}  // namespace vorn
