// The first rows of an ORDER BY with LIMIT kept while the caller's dicts are
// read, for the TopRows way: each dict that passes is offered by its keys,
// and only the dicts that can be among the first are built at the end.
#pragma once

#include <cstddef>
#include <vector>

#include "rows/dict_reader.hpp"
#include "vorn/engine/streaming/top_rows.hpp"

namespace vorn::py {

class TopRows {
public:
    // `query` and `reader` must outlive the value.
    TopRows(const SelectQuery& query, DictReader& reader);

    // Offers the dict at hand, which passed. False when the first rows
    // cannot be kept while reading after all (keys that do not order by a
    // strict weak order, or whose conversion runs Python code): every dict
    // offered so far, this one included, must then be built, and the rest
    // handed on as they come.
    bool offer(DictReader::Fetch& fetch);
    // The dicts to build, in input order: those kept, or after a refused
    // offer every one offered.
    std::vector<PyRef> take_kept();
    std::vector<PyRef> take_offered();

private:
    DictReader& reader_;
    InputTopK top_;
    std::vector<std::size_t> key_slots_;
    std::vector<const Value*> key_cells_;
    // Every dict that passed so far, to build all rows should the keys turn
    // out not to be orderable while read.
    std::vector<PyRef> offered_;
    const Value null_cell_;
};

}  // namespace vorn::py
