// POSIX implementations of the file helpers.

#include "vorn/base/file_io.hpp"

#include "vorn/base/errors.hpp"
#include "vorn/base/text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn {

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

bool try_read_file(const std::filesystem::path& path, std::string& out, int& error_number) {
    ModificationTime ignored;
    return try_read_file(path, out, error_number, ignored);
}

namespace {

// Reads `fd` to its end into `buffer` from its start, doubling the buffer
// (which must not be empty) as needed; `length` gets the bytes read. A
// regular file returns less than asked only at its end, which saves the
// extra read that would return zero.
bool read_to_end(int fd, bool regular, std::string& buffer, std::size_t& length, int& error_number) {
    length = 0;
    for (;;) {
        if (length == buffer.size()) {
            buffer.resize(buffer.size() * 2);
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
        if (count == 0 || (regular && static_cast<std::size_t>(count) < wanted)) {
            return true;
        }
    }
}

bool read_open_file(const UniqueFd& file, std::string& out, int& error_number, ModificationTime& modified) {
    if (!file) {
        error_number = errno;
        return false;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        error_number = errno;
        return false;
    }
    modified = ModificationTime{static_cast<long long>(status.st_mtim.tv_sec),
                                static_cast<long long>(status.st_mtim.tv_nsec)};
    if (S_ISDIR(status.st_mode)) {
        error_number = EISDIR;
        return false;
    }
    const bool regular = S_ISREG(status.st_mode);
    // The size is a hint only: the file may grow or shrink while we read.
    // A buffer reused across files keeps its old bytes until they are read
    // over, so only growth is zero-filled.
    std::size_t capacity = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1 : 4096;
    if (out.size() < capacity) {
        out.resize(capacity);
    }
    std::size_t filled = 0;
    if (!read_to_end(file.get(), regular, out, filled, error_number)) {
        return false;
    }
    out.resize(filled);
    return true;
}

}  // namespace

bool try_read_file(const std::filesystem::path& path, std::string& out, int& error_number,
                   ModificationTime& modified) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return read_open_file(file, out, error_number, modified);
}

bool try_read_file_at(int directory_fd, const char* name, std::string& out, int& error_number,
                      ModificationTime& modified) {
    const UniqueFd file(::openat(directory_fd, name, O_RDONLY | O_CLOEXEC));
    return read_open_file(file, out, error_number, modified);
}

bool try_read_regular_file_at(int directory_fd, const char* name, std::string& buffer, std::size_t& length,
                              int& error_number) {
    const UniqueFd file(::openat(directory_fd, name, O_RDONLY | O_CLOEXEC));
    if (!file) {
        error_number = errno;
        return false;
    }
    constexpr std::size_t initial_size = 4096;
    if (buffer.size() < initial_size) {
        buffer.resize(initial_size);
    }
    return read_to_end(file.get(), true, buffer, length, error_number);
}

std::string read_utf8_file(const std::filesystem::path& path) {
    std::string content;
    int error_number = 0;
    if (!try_read_file(path, content, error_number)) {
        throw VornError::io(error_number);
    }
    if (!text::is_valid_utf8(content)) {
        throw VornError::io(EILSEQ);
    }
    return content;
}

}  // namespace vorn
