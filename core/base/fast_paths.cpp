// Reads the fast-path switch from the environment, once per process.

#include "vorn/base/fast_paths.hpp"

#include <cstdlib>
#include <cstring>

namespace vorn {

bool fast_paths_enabled() noexcept {
    // A function-local constant: initialised once, safely across threads
    // (table loading asks from its workers), and never written again.
    static const bool enabled = [] {
        const char* setting = std::getenv("VORN_FAST_PATHS");
        return setting == nullptr || std::strcmp(setting, "0") != 0;
    }();
    return enabled;
}

}  // namespace vorn
