// Inverted indexes over a vector of rows that never changes (a table's row
// cache): for one column, the positions of the rows whose cell is a given
// text or a list holding it. A query that looks a few texts up reads those
// rows instead of every row.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/model/value.hpp"

namespace vorn {

struct TextIndex {
    // Ascending row positions by text: a text cell under its text, a list
    // cell under each of its items. Views into the rows' own texts.
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> rows_by_text;
    // Whether every indexed cell is a text (no list among them).
    bool texts_only = true;
};

// The indexes of one vector of rows, made on demand and kept beside it.
// Safe to use from several threads. A copy starts empty: indexes belong to
// the rows they were made from.
class TextIndexes {
public:
    TextIndexes() = default;
    TextIndexes(const TextIndexes&) noexcept {}
    TextIndexes& operator=(const TextIndexes&) = delete;

    // The index of `column` over `rows` (always the same rows), or null
    // while the column has been asked for only once (a query run once reads
    // every row faster than it could index them) and for a column holding
    // anything but texts, lists of texts and nulls, whose equality follows
    // other rules. `column` is a plain name, without dots.
    const TextIndex* find(const std::vector<Row>& rows, std::string_view column);

private:
    struct Entry {
        bool built = false;
        std::unique_ptr<const TextIndex> index;  // null when the column cannot be indexed
    };
    std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> columns_;
};

}  // namespace vorn
