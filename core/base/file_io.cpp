// POSIX implementations of the file helpers and of the durable write.

#include "vorn/base/file_io.hpp"

#include "vorn/base/errors.hpp"
#include "vorn/base/text.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn {

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

std::string read_error_text(int error_number, std::size_t size_limit) {
    switch (error_number) {
        case error_not_regular_file: return "not a regular file";
        case error_file_too_large: return "file is larger than " + std::to_string(size_limit >> 20) + " MiB";
        default: return VornError::io(error_number).message();
    }
}

VornError read_error(int error_number) { return VornError(VornError::Kind::Io, read_error_text(error_number)); }

namespace {

// Reads `fd`, a regular file, to its end into `buffer` from its start,
// doubling the buffer (which must not be empty) as needed; `length` gets the
// bytes read. A regular file returns less than asked only at its end, which
// saves the extra read that would return zero. A file that grows past
// `size_limit` while it is read is refused like one that was too large from
// the start.
bool read_to_end(int fd, std::size_t size_limit, std::string& buffer, std::size_t& length, int& error_number) {
    length = 0;
    for (;;) {
        if (length == buffer.size()) {
            if (length > size_limit) {
                error_number = error_file_too_large;
                return false;
            }
            buffer.resize(size_limit - length < length ? size_limit + 1 : buffer.size() * 2);
        }
        const std::size_t wanted = buffer.size() - length;
        const ssize_t count = ::read(fd, buffer.data() + length, wanted);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_number = errno;
            return false;
        }
        length += static_cast<std::size_t>(count);
        if (length > size_limit) {
            error_number = error_file_too_large;
            return false;
        }
        if (static_cast<std::size_t>(count) < wanted) {
            return true;
        }
    }
}

}  // namespace

bool read_file_at(int directory_fd, const char* name, std::string& buffer, std::size_t& length, int& error_number,
                  ModificationTime* modified, std::size_t size_limit) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer, with the
    // caller (and, through the binding, every Python thread) stuck behind
    // it. The status of the open file then decides; for a regular file the
    // flag changes nothing.
    const UniqueFd file(::openat(directory_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        error_number = errno;
        return false;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        error_number = errno;
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        error_number = EISDIR;
        return false;
    }
    // A FIFO, socket or device has no end a reader can count on (/dev/zero
    // never ends, a FIFO may never be written).
    if (!S_ISREG(status.st_mode)) {
        error_number = error_not_regular_file;
        return false;
    }
    const std::size_t size = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
    if (size > size_limit) {
        error_number = error_file_too_large;
        return false;
    }
    if (modified != nullptr) {
        *modified = ModificationTime{static_cast<long long>(status.st_mtim.tv_sec),
                                     static_cast<long long>(status.st_mtim.tv_nsec),
                                     static_cast<unsigned long long>(status.st_nlink)};
    }
    // The size is a hint only: the file may grow or shrink while we read.
    // One byte more than the size lets the read that reaches the end come
    // back short; a file the kernel reports as empty (those under /proc)
    // starts with a page.
    const std::size_t capacity = size > 0 ? std::min(size, size_limit) + 1 : 4096;
    if (buffer.size() < capacity) {
        buffer.resize(capacity);
    }
    return read_to_end(file.get(), size_limit, buffer, length, error_number);
}

bool try_read_file(const std::filesystem::path& path, std::string& out, int& error_number, std::size_t size_limit) {
    std::size_t length = 0;
    if (!read_file_at(AT_FDCWD, path.c_str(), out, length, error_number, nullptr, size_limit)) {
        return false;
    }
    out.resize(length);
    return true;
}

std::string read_utf8_file(const std::filesystem::path& path) {
    std::string content;
    int error_number = 0;
    if (!try_read_file(path, content, error_number)) {
        throw read_error(error_number);
    }
    if (!text::is_valid_utf8(content)) {
        throw VornError::io(EILSEQ);
    }
    return content;
}

// ---- The durable write ----

namespace {

constexpr int max_name_attempts = 100;

// ".tmp", six random letters and digits, and the suffix that recovery's
// cleanup looks for. The name is fresh for each write, so two writers of one
// target never share a temporary file.
std::string random_tmp_name() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char noise[6];
    std::size_t filled = 0;
    while (filled < sizeof noise) {
        const ssize_t got = ::getrandom(noise + filled, sizeof noise - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw VornError::io_from_errno();
        }
        filled += static_cast<std::size_t>(got);
    }
    std::string name = ".tmp";
    for (unsigned char byte : noise) {
        name.push_back(alphabet[byte % (sizeof alphabet - 1)]);
    }
    name += temporary_file_suffix;
    return name;
}

void write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw VornError::io_from_errno();
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The mode a new file gets from open(path, ..., 0666): 0666 less the
// process umask, as any editor gives it. umask() cannot be read without
// being set, and setting it even for an instant changes the mode of files
// other threads create meanwhile; the kernel reports it in
// /proc/self/status instead. Where that is missing the file stays 0600,
// which errs towards privacy.
mode_t new_file_mode() {
    constexpr mode_t private_mode = 0600;
    std::string status;
    int error_number = 0;
    if (!try_read_file("/proc/self/status", status, error_number)) {
        return private_mode;
    }
    constexpr std::string_view label = "\nUmask:\t";
    const std::size_t found = status.find(label);
    if (found == std::string::npos) {
        return private_mode;
    }
    const char* digits = status.data() + found + label.size();
    unsigned umask_bits = 0;
    const auto [end, error] = std::from_chars(digits, status.data() + status.size(), umask_bits, 8);
    if (error != std::errc{} || end == digits) {
        return private_mode;
    }
    return static_cast<mode_t>(0666 & ~umask_bits);
}

// The mode the replacement must carry: that of what `path` names now (for a
// symbolic link, of the file it points to, although the rename then replaces
// the link itself), or a new file's mode when nothing is there.
mode_t replacement_mode(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        return status.st_mode & 07777;
    }
    return new_file_mode();
}

void full_sync(int fd) {
#ifdef F_FULLFSYNC
    if (::fcntl(fd, F_FULLFSYNC) == 0) {
        return;
    }
#endif
    if (::fsync(fd) != 0) {
        throw VornError::io_from_errno();
    }
}

}  // namespace

// After a rename the new directory entry is only durable once the directory
// itself is synced; without this a power loss can bring back the old file, or
// lose a journal that recovery relies on.
void sync_directory(const std::filesystem::path& directory) {
    UniqueFd handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle) {
        // A directory we may write but not read cannot be synced; the rename
        // has happened, so there is nothing left to undo.
        return;
    }
    if (::fsync(handle.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        // EINVAL/ENOTSUP: the file system does not sync directories at all.
        throw VornError::io_from_errno();
    }
}

bool same_folder(const std::filesystem::path& directory, const std::filesystem::path& folder) {
    if (directory == folder) {
        return true;
    }
    struct stat first {};
    struct stat second {};
    return ::stat(directory.c_str(), &first) == 0 && ::stat(folder.c_str(), &second) == 0 &&
           S_ISDIR(first.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void sync_file_system(const std::filesystem::path& folder) {
    UniqueFd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle) {
        throw VornError::io_from_errno();
    }
    if (::syncfs(handle.get()) != 0) {
        throw VornError::io_from_errno();
    }
}

void atomic_write(const std::filesystem::path& path, std::string_view content, Durability durability,
                  FileMode mode) {
    std::filesystem::path directory = path.parent_path();
    if (directory.empty()) {
        directory = ".";
    }
    UniqueFd file;
    std::filesystem::path tmp_path;
    for (int attempt = 0; attempt < max_name_attempts && !file; ++attempt) {
        tmp_path = directory / random_tmp_name();
        file.reset(::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!file && errno != EEXIST) {
            throw VornError::io_from_errno();
        }
        // The file is held until it has taken the target's place: recovery
        // in another process removes only the temporary files no writer
        // holds, and a writer that takes no table lock (a stamp, a write
        // of the module's own) must not lose its file to it. One removed
        // before it was held is given up for a fresh one.
        if (file && ::flock(file.get(), LOCK_EX) != 0) {
            throw VornError::io_from_errno();
        }
        struct stat status {};
        if (file && (::fstat(file.get(), &status) != 0 || status.st_nlink == 0)) {
            file.reset();
        }
    }
    if (!file) {
        throw VornError::io(EEXIST);
    }
    try {
        write_all(file.get(), content);
        // The file stays 0600 while it is being filled and takes its final
        // mode only now, before the sync, so the mode is as durable as the
        // bytes and a user's file never changes permissions by a rewrite.
        if (mode == FileMode::Kept && ::fchmod(file.get(), replacement_mode(path)) != 0) {
            throw VornError::io_from_errno();
        }
        if (durability == Durability::Now) {
            full_sync(file.get());
        }
    } catch (...) {
        file.reset();
        ::unlink(tmp_path.c_str());
        throw;
    }
    if (::rename(tmp_path.c_str(), path.c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(tmp_path.c_str());
        file.reset();
        throw VornError(VornError::Kind::Io,
                        "failed to persist temporary file: " + VornError::io(rename_error).message());
    }
    file.reset();
    if (durability == Durability::Now) {
        sync_directory(directory);
    }
}

}  // namespace vorn
