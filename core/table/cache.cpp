// Modification times for the row cache, read with stat so the nanosecond part
// takes part in the comparison.

#include "vorn/table/cache.hpp"

#include <sys/stat.h>

namespace vorn {

std::optional<FileTime> modification_time(const std::filesystem::path& path) noexcept {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileTime{static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

}  // namespace vorn
