// Small POSIX file helpers: an owning file descriptor, whole-file reads and
// the one durable write. Kept apart so every module that touches files shares
// one careful version.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/base/errors.hpp"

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

// The largest file the system reads: far beyond any real document, and
// small enough that one file planted in a folder cannot take the machine's
// memory.
inline constexpr std::size_t max_document_size = std::size_t{256} * 1024 * 1024;

// Reasons of the reader's own for refusing a file, reported where a read
// reports the system's errno values (which are all positive).
inline constexpr int error_not_regular_file = -1;
inline constexpr int error_file_too_large = -2;

// The words for a read failure: the system's description of an errno value,
// or the reader's own for its refusals (naming the limit the read had).
std::string read_error_text(int error_number, std::size_t size_limit = max_document_size);
// An Io error carrying those words.
VornError read_error(int error_number);

// Every file the system reads is read here. The file is opened without
// blocking (a FIFO or a device never stalls the caller) and read only when
// it is a regular file (a symbolic link to one is followed) of at most
// `size_limit` bytes; anything else fails with `error_not_regular_file`
// (EISDIR for a folder) or `error_file_too_large` before a byte is read.
// `name` is opened relative to `directory_fd` (AT_FDCWD: the current
// folder, or an absolute path). The bytes land at the start of `buffer`,
// which only ever grows (a buffer reused across files is not cleared for
// each), and `length` is their count. `modified`, when given, gets the
// modification time the open file reported before any byte was read. On
// failure returns false and sets `error_number`.
struct ModificationTime {
    long long seconds = 0;
    long long nanoseconds = 0;
    unsigned long long links = 0;  // the file's number of hard links
};
bool read_file_at(int directory_fd, const char* name, std::string& buffer, std::size_t& length, int& error_number,
                  ModificationTime* modified = nullptr, std::size_t size_limit = max_document_size);

// The whole file at `path` as the string `out`.
bool try_read_file(const std::filesystem::path& path, std::string& out, int& error_number,
                   std::size_t size_limit = max_document_size);

// Reads a whole file that must be UTF-8 text; throws VornError(Io) when it
// cannot be read or is not valid UTF-8 (EILSEQ).
std::string read_utf8_file(const std::filesystem::path& path);

// The ending of every temporary file name. A crash in the middle of a write
// leaves such a file behind; journal recovery removes the ones in its folder.
inline constexpr std::string_view temporary_file_suffix = ".vorn_tmp";

// When a write reaches the disk. `Now`: the file and the directory entry
// are synced before the write returns. `Deferred`: left to a later
// sync_file_system, for a change under a journal that is itself on disk
// before the first file changes and is removed only after that sync (a
// crash in between is undone from the journal, whatever state the files
// were left in). Syncing once instead of twice per file is what makes a
// change to thousands of files take seconds instead of minutes.
enum class Durability { Now, Deferred };

// The mode a replacement takes: that of the file it replaces (a user's file
// never changes permissions by a rewrite), or 0600 whatever was there (a
// file of vorn's own that holds copies of documents, which may be private).
enum class FileMode { Kept, Private };

// Replaces the file at `path` with `content`: a fresh temporary file (0600,
// random name ending in `temporary_file_suffix`, same directory) is written
// in full, given the mode of the file it replaces (a new file: 0666 less the
// umask), synced, renamed over the target, and the directory is synced so
// the rename itself is durable (both syncs left for later when deferred).
// A symbolic link at `path` is replaced by a regular file with the mode of
// the file it pointed to. Throws VornError (Io); on failure the previous
// file stays in place and the temporary file is removed. Every file the
// system writes goes through here. With FileMode::Private the file is 0600.
void atomic_write(const std::filesystem::path& path, std::string_view content,
                  Durability durability = Durability::Now, FileMode mode = FileMode::Kept);

// Whether `directory` is `folder`: the same text, or else the same folder on
// disk reached through another path.
bool same_folder(const std::filesystem::path& directory, const std::filesystem::path& folder);

// Syncs the whole file system holding `folder`: every deferred write to it
// is on disk when this returns. Throws VornError (Io).
void sync_file_system(const std::filesystem::path& folder);

// Syncs a directory so that entries just renamed into it or removed from it
// survive a power loss. A directory that cannot be opened for reading is left
// alone; throws VornError (Io) when the sync itself fails.
void sync_directory(const std::filesystem::path& directory);

}  // namespace vorn
