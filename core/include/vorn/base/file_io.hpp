// Small POSIX file helpers: an owning file descriptor, whole-file reads and
// the one durable write. Kept apart so every module that touches files shares
// one careful version.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace vorn {

// Owns one open file descriptor and closes it exactly once.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

// Reads the whole file. On failure returns false and sets `error_number`.
bool try_read_file(const std::filesystem::path& path, std::string& out, int& error_number);

// Reads a whole file that must be UTF-8 text; throws VornError(Io) when it
// cannot be read or is not valid UTF-8 (EILSEQ).
std::string read_utf8_file(const std::filesystem::path& path);

// The same, also giving the file's modification time as the open file
// reported it before any byte was read (whole seconds, nanoseconds).
struct ModificationTime {
    long long seconds = 0;
    long long nanoseconds = 0;
};
bool try_read_file(const std::filesystem::path& path, std::string& out, int& error_number,
                   ModificationTime& modified);
// The same for the entry `name` of an open folder, which spares the kernel a
// walk of the whole path for each of many files in one folder.
bool try_read_file_at(int directory_fd, const char* name, std::string& out, int& error_number,
                      ModificationTime& modified);
// Reads the entry `name` of an open folder that a listing just reported as a
// regular file, without asking for its status: a read that returns less than
// asked ends it. The bytes land at the start of `buffer`, which only ever
// grows (a buffer reused across files is not cleared for each), and
// `length` is their count.
bool try_read_regular_file_at(int directory_fd, const char* name, std::string& buffer, std::size_t& length,
                              int& error_number);

// The ending of every temporary file name. A crash in the middle of a write
// leaves such a file behind; journal recovery removes the ones in its folder.
inline constexpr std::string_view temporary_file_suffix = ".vorn_tmp";

// Replaces the file at `path` with `content`: a fresh temporary file (0600,
// random name ending in `temporary_file_suffix`, same directory) is written
// in full, given the mode of the file it replaces (a new file: 0666 less the
// umask), synced, renamed over the target, and the directory is synced so
// the rename itself is durable. A symbolic link at `path` is replaced by a
// regular file with the mode of the file it pointed to. Throws VornError
// (Io); on failure the previous file stays in place and the temporary file
// is removed. Every file the system writes goes through here.
void atomic_write(const std::filesystem::path& path, std::string_view content);

// Syncs a directory so that entries just renamed into it or removed from it
// survive a power loss. A directory that cannot be opened for reading is left
// alone; throws VornError (Io) when the sync itself fails.
void sync_directory(const std::filesystem::path& directory);

}  // namespace vorn
