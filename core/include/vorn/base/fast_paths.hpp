// The one off switch of every fast path. A fast path gives the same result
// as the general path it stands in for, or steps aside; setting the
// environment variable VORN_FAST_PATHS to "0" turns all of them off, so that
// the whole test suite can run both ways and compare them.
#pragma once

namespace vorn {

// Whether fast paths may be taken. The environment is read once, on the
// first call (the module makes that call when it is imported), and the
// answer never changes for the life of the process.
bool fast_paths_enabled() noexcept;

}  // namespace vorn
