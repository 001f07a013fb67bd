// Result formatting: measures every cell, scales the column widths down to the
// terminal when the table is too wide, shortens what does not fit and writes
// the aligned table in one growing text.

#include "vorn/engine/projector.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "vorn/base/text.hpp"

namespace vorn {

namespace {

// The floor for every fitted width. A column capped at the floor keeps one character plus "..."
// when its text is longer.
constexpr std::size_t minimum_column_width = 4;
// Used only when COLUMNS gives no usable number and none of the three descriptors reports a window
// width.
constexpr std::size_t default_terminal_width = 120;
constexpr std::string_view column_separator = "  ";

// The cell text before fitting: line feeds as spaces, trimmed.
std::string flatten(std::string_view text) {
    std::string flat(text);
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    return std::string(text::trim(flat));
}

// The byte length of the first `count` characters of `text`.
std::size_t prefix_bytes(std::string_view text, std::size_t count) noexcept {
    // Each decode_next call moves `position` past one encoded character. If `text` has fewer than
    // `count` characters, the loop stops at the end and the result is text.size().
    std::size_t position = 0;
    for (std::size_t i = 0; i < count && position < text.size(); ++i) {
        text::decode_next(text, position);
    }
    return position;
}

void append_padded(std::string& out, std::string_view cell, std::size_t width, bool right_aligned) {
    // Padding is counted in code points, not bytes, so cells with multi-byte UTF-8 characters
    // still line up. A cell already at or over `width` gets no padding.
    const std::size_t length = text::code_point_count(cell);
    const std::size_t padding = width > length ? width - length : 0;
    if (right_aligned) {
        out.append(padding, ' ');
    }
    out.append(cell);
    if (!right_aligned) {
        out.append(padding, ' ');
    }
}

// Scales natural widths to fit `available` characters, as described at
// format_results: proportional shares with a floor, then the widest columns
// give up one character at a time.
std::vector<std::size_t> fit_widths(const std::vector<std::size_t>& natural, std::size_t available) {
    // Worked example: natural {2, 38} with 20 available gives total 40 and shares 1 and 19. The
    // floor lifts the 1 to 4, so the sum is 23. The widest column then loses 3 characters, giving
    // {4, 16}.
    std::size_t total = 0;
    for (const std::size_t width : natural) {
        total += width;
    }
    if (total <= available) {
        return natural;
    }
    std::vector<std::size_t> caps;
    caps.reserve(natural.size());
    std::size_t sum = 0;
    for (const std::size_t width : natural) {
        // Truncating each share keeps the sum of shares within `available`. Only the floor can
        // push the sum above it.
        const double share = static_cast<double>(width) / static_cast<double>(total) * static_cast<double>(available);
        const auto cap = std::max(static_cast<std::size_t>(share), minimum_column_width);
        caps.push_back(cap);
        sum += cap;
    }
    while (sum > available) {
        std::size_t widest = caps.size();
        for (std::size_t i = 0; i < caps.size(); ++i) {
            // Using `>=` means that among columns of equal width, the last one gives up the
            // character.
            if (caps[i] > minimum_column_width && (widest == caps.size() || caps[i] >= caps[widest])) {
                widest = i;
            }
        }
        if (widest == caps.size()) {
            break;  // every column is at the floor; the table stays wider
        }
        --caps[widest];
        --sum;
    }
    return caps;
}

}  // namespace

// The text is flattened before it is measured. Example: a 14-character cell with max 10 keeps 7
// characters plus "...", which is 10. When max is below 3, the result is "..." alone.
std::string truncate_str(std::string_view text, std::size_t max) {
    std::string flat = flatten(text);
    if (text::code_point_count(flat) <= max) {
        return flat;
    }
    flat.resize(prefix_bytes(flat, max >= 3 ? max - 3 : 0));
    flat += "...";
    return flat;
}

// Accepts an optional '+' followed by decimal digits only. Example: "+80" gives 80, while "", "0"
// and "-5" give nothing.
std::optional<std::size_t> parse_terminal_columns(std::string_view text) noexcept {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::size_t value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::size_t>(character - '0');
        // Checks that value * 10 + digit stays within size_t. It does exactly when value ≤ (max -
        // digit) / 10, so no overflow happens before the check.
        if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    if (value == 0) {
        return std::nullopt;
    }
    return value;
}

std::size_t terminal_width() {
    // COLUMNS takes precedence over the window size. A value it cannot parse falls through to the
    // ioctl queries.
    if (const char* columns = std::getenv("COLUMNS")) {
        if (const auto width = parse_terminal_columns(columns)) {
            return *width;
        }
    }
    // The descriptors are tried in the order stderr, stdout, stdin. The width still comes from a
    // terminal when some, but not all, of them are redirected. ioctl fails on a descriptor that is
    // not a terminal, and a zero width is skipped.
    for (const int descriptor : {STDERR_FILENO, STDOUT_FILENO, STDIN_FILENO}) {
        winsize size{};
        if (ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
            return size.ws_col;
        }
    }
    return default_terminal_width;
}

std::string format_results(const std::vector<Row>& rows, const std::vector<std::string>& columns,
                           std::string_view /*format*/) {
    if (rows.empty() || columns.empty()) {
        return "No results.";
    }
    const std::size_t column_count = columns.size();

    // First pass: the flattened cells and each column's natural width.
    std::vector<std::string> cells;
    // Cells are stored row-major, so `index % column_count` recovers the column in both later
    // loops.
    cells.reserve(rows.size() * column_count);
    std::vector<std::size_t> natural(column_count);
    for (std::size_t column = 0; column < column_count; ++column) {
        // Header names count toward the natural width, so a column is never narrower than its name
        // unless fitting shrinks it.
        natural[column] = text::code_point_count(columns[column]);
    }
    for (const Row& row : rows) {
        for (std::size_t column = 0; column < column_count; ++column) {
            const Value* value = row.find(columns[column]);
            // A row without the key shows an empty cell.
            cells.push_back(value ? flatten(to_display_string(*value)) : std::string());
            natural[column] = std::max(natural[column], text::code_point_count(cells.back()));
        }
    }

    // `columns` is not empty here, so `column_count - 1` cannot wrap around.
    const std::size_t gaps = column_separator.size() * (column_count - 1);
    const std::size_t width = terminal_width();
    // A terminal no wider than the separators leaves 0 available, which puts every column at the
    // floor.
    const std::vector<std::size_t> caps = fit_widths(natural, width > gaps ? width - gaps : 0);

    std::vector<std::string> names;
    std::vector<std::size_t> final_widths(column_count);
    for (std::size_t column = 0; column < column_count; ++column) {
        // The final width is the longest truncated text, which can be narrower than the cap.
        names.push_back(truncate_str(columns[column], caps[column]));
        final_widths[column] = text::code_point_count(names.back());
    }
    for (std::size_t index = 0; index < cells.size(); ++index) {
        const std::size_t column = index % column_count;
        cells[index] = truncate_str(cells[index], caps[column]);
        final_widths[column] = std::max(final_widths[column], text::code_point_count(cells[index]));
    }

    // A column of numbers (judged by its first row) is right-aligned throughout.
    std::vector<bool> right_aligned(column_count);
    for (std::size_t column = 0; column < column_count; ++column) {
        const Value* first = rows.front().find(columns[column]);
        right_aligned[column] =
            first && (first->kind() == Value::Kind::Int || first->kind() == Value::Kind::Float);
    }

    // Second pass: write the lines.
    std::string out;
    for (std::size_t column = 0; column < column_count; ++column) {
        if (column > 0) {
            out += column_separator;
        }
        append_padded(out, names[column], final_widths[column], false);
    }
    out += '\n';
    for (std::size_t column = 0; column < column_count; ++column) {
        if (column > 0) {
            out += column_separator;
        }
        out.append(final_widths[column], '-');
    }
    for (std::size_t index = 0; index < cells.size(); ++index) {
        const std::size_t column = index % column_count;
        // Each data row begins with its own line feed, so the text ends after the last cell.
        out += column == 0 ? std::string_view("\n") : column_separator;
        append_padded(out, cells[index], final_widths[column], right_aligned[column]);
    }
    // The returned text never ends in a line feed.
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

}  // namespace vorn
