// The caller's dicts folded into their groups as they are read, for the
// Grouped way. GROUP BY columns holding str objects met before name their
// group without their texts being read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "rows/dict_reader.hpp"
#include "rows/object_tuples.hpp"
#include "vorn/engine/pipeline.hpp"
#include "vorn/engine/streaming/grouped.hpp"

namespace vorn::py {

class GroupedRows {
public:
    // `query` and `reader` must outlive the value.
    GroupedRows(const SelectQuery& query, DictReader& reader);

    // Folds the dict at hand, which passed, into its group.
    void add();
    // The result over the groups.
    ResultSet finish();

private:
    void fold(std::size_t group);

    const SelectQuery& query_;
    DictReader& reader_;
    InputGrouping grouping_;
    std::vector<std::size_t> key_slots_;
    std::vector<std::size_t> first_slots_;
    std::vector<std::size_t> aggregate_slots_;
    std::string key_;
    std::vector<PyObject*> key_objects_;  // the dict's str objects of the GROUP BY columns
    std::optional<ObjectTuples> groups_by_objects_;
    std::vector<const Value*> cells_;
};

}  // namespace vorn::py
