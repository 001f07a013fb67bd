// Building a column's text index on its second request.

#include "vorn/model/text_index.hpp"

#include <limits>
#include <optional>

namespace vorn {

namespace {

// Yields null when a row position would not fit the stored uint32 positions, or as soon as a cell
// is neither String nor List; missing and null cells are skipped. Rows are visited in order, so
// each position list comes out ascending.
std::unique_ptr<const TextIndex> build(const std::vector<Row>& rows, std::string_view column) {
    if (rows.size() > std::numeric_limits<std::uint32_t>::max()) {
        return nullptr;
    }
    auto index = std::make_unique<TextIndex>();
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const Value* cell = rows[position].find(column);
        if (cell == nullptr || cell->is_null()) {
            continue;
        }
        const auto at = static_cast<std::uint32_t>(position);
        if (cell->kind() == Value::Kind::String) {
            index->rows_by_text[cell->as_string()].push_back(at);
        } else if (cell->kind() == Value::Kind::List) {
            // One list cell anywhere clears texts_only for the whole index.
            index->texts_only = false;
            for (const std::string& item : cell->as_list()) {
                std::vector<std::uint32_t>& positions = index->rows_by_text[item];
                // A list naming one text twice lists its row once.
                if (positions.empty() || positions.back() != at) {
                    positions.push_back(at);
                }
            }
        } else {
            return nullptr;
        }
    }
    return index;
}

}  // namespace

// The first request for a column only records an empty entry and returns null. The second builds
// from the rows it receives and caches the result, null included, and every later call returns it
// without rebuilding. The mutex serializes whole calls.
const TextIndex* TextIndexes::find(const std::vector<Row>& rows, std::string_view column) {
    const std::lock_guard<std::mutex> guard(mutex_);
    auto found = columns_.find(column);
    if (found == columns_.end()) {
        columns_.emplace(std::string(column), Entry{});
        return nullptr;
    }
    Entry& entry = found->second;
    if (!entry.built) {
        entry.index = build(rows, column);
        entry.built = true;
    }
    return entry.index.get();
}

}  // namespace vorn
