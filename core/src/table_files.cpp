// Listing a table folder's documents with POSIX directory calls, keeping the
// raw entry bytes for opening and a UTF-8 name for messages and records.

#include "vorn/table_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <memory>
#include <numeric>

#include "vorn/errors.hpp"
#include "vorn/schema.hpp"
#include "vorn/text.hpp"

namespace vorn {

namespace {

struct DirCloser {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

bool ends_with_md(std::string_view name) { return name.size() >= 3 && name.substr(name.size() - 3) == ".md"; }

struct ListedEntry {
    std::string raw;
    std::string name;
    bool regular = false;
};

// `folder / raw` of std::filesystem on POSIX for an entry name (relative, no
// separator): a separator is added unless the folder is empty or ends in one.
std::string join(const std::string& folder, const std::string& raw) {
    std::string path;
    path.reserve(folder.size() + 1 + raw.size());
    path.append(folder);
    if (!folder.empty() && folder.back() != '/') {
        path.push_back('/');
    }
    path.append(raw);
    return path;
}

}  // namespace

std::vector<DocumentFile> list_document_files(const std::filesystem::path& folder) {
    std::unique_ptr<DIR, DirCloser> directory(::opendir(folder.c_str()));
    if (!directory) {
        throw VornError::io_from_errno();
    }
    std::vector<ListedEntry> entries;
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
            entries.push_back(ListedEntry{std::string(raw), std::move(name), entry->d_type == DT_REG});
        }
    }
    // Byte order of the raw names: every path shares the folder prefix.
    // Sorting positions moves four bytes per swap instead of two strings.
    std::vector<std::uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t left, std::uint32_t right) { return entries[left].raw < entries[right].raw; });
    std::vector<DocumentFile> files;
    files.reserve(entries.size());
    for (const std::uint32_t index : order) {
        ListedEntry& entry = entries[index];
        std::string path = join(folder.native(), entry.raw);
        files.push_back(DocumentFile{std::move(path), std::move(entry.raw), std::move(entry.name), entry.regular});
    }
    return files;
}

}  // namespace vorn
