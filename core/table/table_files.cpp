// Listing a table folder's documents with POSIX directory calls, keeping the
// raw entry bytes for opening and a UTF-8 name for messages and records.

#include "vorn/table/table_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <memory>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "vorn/base/errors.hpp"
#include "vorn/model/schema.hpp"
#include "vorn/base/text.hpp"

namespace vorn {

namespace {

struct DirCloser {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

bool ends_with_md(std::string_view name) { return name.size() >= 3 && name.substr(name.size() - 3) == ".md"; }

}  // namespace

// `folder / raw` of std::filesystem on POSIX for an entry name (relative, no
// separator): a separator is added unless the folder is empty or ends in one.
std::string DocumentFile::path(const std::filesystem::path& folder) const {
    const std::string& base = folder.native();
    std::string joined;
    joined.reserve(base.size() + 1 + raw_name.size());
    joined.append(base);
    if (!base.empty() && base.back() != '/') {
        joined.push_back('/');
    }
    joined.append(raw_name);
    return joined;
}

std::string row_file_name(std::string_view name) {
    std::string file_name(name);
    if (!ends_with_md(file_name)) {
        file_name += ".md";
    }
    // A NUL ends the name for the system, which would then act on another
    // file than the one named.
    if (file_name.find('\0') != std::string::npos) {
        throw VornError(VornError::Kind::Other,
                        "File name '" + text::to_utf8_lossy(file_name) + "' holds a NUL byte");
    }
    // "" and "notes/" would name a hidden file ".md" that no title made.
    const std::size_t last_slash = file_name.rfind('/');
    if (std::string_view(file_name).substr(last_slash == std::string::npos ? 0 : last_slash + 1) == ".md") {
        throw VornError(VornError::Kind::Other,
                        "File name '" + text::to_utf8_lossy(name) + "' has no name before '.md'");
    }
    bool leaves_folder = file_name.front() == '/';
    // Whether every component before the current one is "." or empty: the
    // name then stands for a file of the table folder itself.
    bool in_table_folder = true;
    bool names_schema = false;
    for (std::size_t start = 0; start <= file_name.size() && !leaves_folder;) {
        std::size_t end = file_name.find('/', start);
        if (end == std::string::npos) {
            end = file_name.size();
        }
        const std::string_view component = std::string_view(file_name).substr(start, end - start);
        leaves_folder = component == "..";
        names_schema = in_table_folder && end == file_name.size() && component == schema_file_name;
        in_table_folder = in_table_folder && (component.empty() || component == ".");
        start = end + 1;
    }
    if (leaves_folder) {
        throw VornError(VornError::Kind::Other, "File name '" + text::to_utf8_lossy(file_name) +
                                                    "' is outside the table folder (absolute or with '..')");
    }
    // Writing a row there would replace the table's schema, and deleting one
    // would remove it.
    if (names_schema) {
        throw VornError(VornError::Kind::Other,
                        "File name '" + text::to_utf8_lossy(name) + "' is the table's schema file, not a row");
    }
    return file_name;
}

std::vector<DocumentFile> list_document_files(const std::filesystem::path& folder) {
    std::unique_ptr<DIR, DirCloser> directory(::opendir(folder.c_str()));
    if (!directory) {
        throw VornError::io_from_errno();
    }
    std::vector<DocumentFile> entries;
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
            entries.push_back(DocumentFile{std::string(raw), std::move(name), false, entry->d_type == DT_REG});
        }
    }
    // Byte order of the raw names: every path shares the folder prefix.
    // Sorting positions moves four bytes per swap instead of whole entries.
    std::vector<std::uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t left, std::uint32_t right) { return entries[left].raw_name < entries[right].raw_name; });
    std::vector<DocumentFile> files;
    files.reserve(entries.size());
    bool replaced_any = false;
    for (const std::uint32_t index : order) {
        replaced_any = replaced_any || entries[index].name != entries[index].raw_name;
        files.push_back(std::move(entries[index]));
    }
    // Names meet only when a byte was replaced, which almost no folder has.
    if (replaced_any) {
        std::unordered_map<std::string_view, std::size_t> counts;
        for (const DocumentFile& file : files) {
            ++counts[file.name];
        }
        for (DocumentFile& file : files) {
            file.shares_name = counts[file.name] > 1;
        }
    }
    return files;
}

}  // namespace vorn
