// Stamping works on the raw lines instead of a YAML round trip: comments,
// quoting and key order of the user's frontmatter must survive untouched.

#include "vorn/api/stamp.hpp"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <string_view>
#include <vector>

#include "vorn/base/errors.hpp"
#include "vorn/base/file_io.hpp"
#include "vorn/base/text.hpp"
#include "vorn/document/frontmatter_lines.hpp"
#include "vorn/document/yaml.hpp"
#include "vorn/document/yaml_emit.hpp"

namespace vorn {

namespace {

// "key:" or "key :" at the start of a line whose indentation is removed;
// "created_at:" is a different key.
bool is_key_line(std::string_view line, std::string_view key) {
    if (line.substr(0, key.size()) != key) {
        return false;
    }
    const std::string_view rest = line.substr(key.size());
    return rest.substr(0, 1) == ":" || rest.substr(0, 2) == " :";
}

// Whether the lines read as YAML, as the document reader reads them.
bool reads_as_yaml(const std::vector<std::string>& lines) {
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    return yaml::parse(joined_lines(views, 0, views.size())).ok();
}

}  // namespace

std::string local_now_text() {
    // The precise clock: time() may read a coarse one that lags a few
    // milliseconds, and across a second boundary that shows the second before.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    struct tm parts {};
    ::localtime_r(&now, &parts);
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &parts);
    return std::string(buffer, length);
}

StampResult stamp_file(const std::filesystem::path& path, const std::optional<DateTime>& now) {
    const std::string timestamp = now ? format_datetime(*now) : local_now_text();
    std::string content = read_utf8_file(path);
    const std::vector<std::string_view> pieces = text::split_lines(content);
    const std::optional<std::size_t> found = frontmatter_end(pieces);
    if (!found) {
        return {};
    }
    const std::size_t closing = *found;

    std::vector<std::string> block(pieces.begin() + 1, pieces.begin() + static_cast<std::ptrdiff_t>(closing));
    bool has_created = false;
    // The block lines of the modified entry: [first, end).
    std::optional<std::pair<std::size_t, std::size_t>> modified_lines;
    // Stamps stand where the top-level keys stand: a line at the margin
    // after a mapping indented by a space would end the YAML in an error.
    std::string indent;
    // Whether the frontmatter read as YAML before: if so, it must still read
    // once stamped (see below).
    const bool readable_before = reads_as_yaml(block);
    if (const std::optional<std::vector<FrontmatterEntry>> entries = frontmatter_entries(pieces, closing)) {
        // A frontmatter the YAML reader can place: only its top-level keys
        // are stamps. A "modified:" line of a nested mapping or inside a
        // block of text is the user's data, and a stamp that takes the
        // place of a value over several lines takes all of its lines.
        if (!entries->empty()) {
            const std::string_view first_line = pieces[entries->front().first];
            const std::size_t spaces = first_line.find_first_not_of(' ');
            indent.assign(spaces == std::string_view::npos ? 0 : spaces, ' ');
        }
        for (const FrontmatterEntry& entry : *entries) {
            if (entry.key == "created") {
                has_created = true;
            } else if (entry.key == "modified") {
                modified_lines = std::pair{entry.first - 1, entry.end - 1};
            }
        }
    } else {
        // Any other is stamped line by line, indented lines included, which
        // puts a stray indented stamp back at the margin.
        for (std::size_t index = 0; index < block.size(); ++index) {
            const std::string_view line = text::trim_start(block[index]);
            if (is_key_line(line, "created")) {
                has_created = true;
            } else if (is_key_line(line, "modified")) {
                modified_lines = std::pair{index, index + 1};
            }
        }
    }
    StampResult result;
    if (!has_created) {
        block.push_back(indent + "created: " + yaml::quote_scalar(timestamp));
        result.created_set = true;
    }
    std::string modified = indent + "modified: " + yaml::quote_scalar(timestamp);
    if (modified_lines) {
        const auto [first, end] = *modified_lines;
        block[first] = std::move(modified);
        block.erase(block.begin() + static_cast<std::ptrdiff_t>(first + 1), block.begin() + static_cast<std::ptrdiff_t>(end));
    } else {
        block.push_back(std::move(modified));
    }
    result.modified_updated = true;
    // Stamp lines cannot be placed in every YAML that reads: not in a flow
    // mapping or a text, not after an end marker "...", not beside a stamp
    // the lines do not show (a key written as an alias), not over an anchor
    // that other entries read. Such a file is left as it is, unstamped,
    // rather than turned into YAML that no longer reads.
    if (readable_before && !reads_as_yaml(block)) {
        return {};
    }

    // The opening line is written anew; a byte-order mark before it is
    // the file's own and stays.
    std::string rebuilt(content.substr(0, content.size() - text::without_byte_order_mark(content).size()));
    rebuilt += "---\n";
    for (const std::string& line : block) {
        rebuilt += line;
        rebuilt += '\n';
    }
    rebuilt += "---";
    for (std::size_t index = closing + 1; index < pieces.size(); ++index) {
        rebuilt += '\n';
        rebuilt += pieces[index];
    }
    atomic_write(path, rebuilt);
    return result;
}

}  // namespace vorn
