// POSIX implementations of the file helpers.

#include "vorn/file_io.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn {

// The held descriptor is closed before the new one is taken, so passing a negative value leaves
// the wrapper empty.
void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

// On failure errno is copied into error_number and false is returned; a failed read leaves out
// cleared or partly filled.
bool try_read_file(const std::filesystem::path& path, std::string& out, int& error_number) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        error_number = errno;
        return false;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        error_number = errno;
        return false;
    }
    // Opening a directory read-only can succeed, so directories are refused here with EISDIR.
    if (S_ISDIR(status.st_mode)) {
        error_number = EISDIR;
        return false;
    }
    out.clear();
    // The size is a hint only: the file may grow or shrink while we read.
    std::size_t capacity = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1 : 4096;
    out.resize(capacity);
    std::size_t filled = 0;
    for (;;) {
        if (filled == out.size()) {
            out.resize(out.size() * 2);
        }
        const ssize_t count = ::read(file.get(), out.data() + filled, out.size() - filled);
        if (count < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR) {
                continue;
            }
            error_number = errno;
            return false;
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    // This trims the buffer to the bytes actually read.
    out.resize(filled);
    return true;
}

}  // namespace vorn
