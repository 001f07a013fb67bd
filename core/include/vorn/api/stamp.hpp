// The `created` and `modified` bookkeeping lines of a document's frontmatter,
// edited line by line so every other byte of the file stays as it was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "vorn/model/value.hpp"

namespace vorn {

struct StampResult {
    bool created_set = false;       // a created line was added
    bool modified_updated = false;  // the modified line was written
};

// Adds `created` when missing and writes `modified`, both with `now` (or the
// current local time). A file without a complete frontmatter block is left
// untouched. Throws VornError (Io) when the file cannot be read or written.
StampResult stamp_file(const std::filesystem::path& path, const std::optional<DateTime>& now);

// The current local wall-clock time as "%Y-%m-%dT%H:%M:%S".
std::string local_now_text();

}  // namespace vorn
