// A fresh folder under the system's temporary directory for one test, removed
// with everything in it when the test ends, and the two file helpers such
// tests need.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "vorn/base/file_io.hpp"

namespace vorn::testing_files {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes `text` to `path`, creating the folders above it.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    atomic_write(path, text);
}

// The whole file, or "<unreadable>" so a comparison fails visibly.
inline std::string read_file(const std::filesystem::path& path) {
    std::string text;
    int error_number = 0;
    return try_read_file(path, text, error_number) ? text : std::string("<unreadable>");
}

}  // namespace vorn::testing_files
