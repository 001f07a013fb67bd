// The rows of execute_query_rows: the caller's dicts read the way the plan
// of the statement chooses (engine/streaming/plan), and the result made from
// them. This file dispatches; each way lives in a file of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "module/binding.hpp"
#include "rows/dict_reader.hpp"
#include "rows/distinct_rows.hpp"
#include "rows/grouped_rows.hpp"
#include "rows/passed_rows.hpp"
#include "rows/row_filter.hpp"
#include "rows/top_rows.hpp"
#include "vorn/engine/streaming/plan.hpp"

namespace vorn::py {

class InputRows {
public:
    // `query` must outlive the value.
    explicit InputRows(const SelectQuery& query);

    // Room for the rows of `count` dicts, when most dicts become rows.
    void expect(std::size_t count);
    // Reads one dict. Raises ValueError when `dict` is not a dict, and
    // TypeError (as a full conversion does) when a key is not a str.
    void add(PyObject* dict);
    // The (rows, columns) result, once every dict was added.
    PyRef finish();

private:
    // Hands the dict at hand, which passed, to the way.
    void take();
    // Appends the row of `dict` (a dict that passed) of the kept columns.
    void build(PyObject* dict);

    const SelectQuery& query_;
    StreamPlan plan_;
    DictReader reader_;
    std::vector<std::size_t> kept_;  // the slots of plan_.kept
    std::size_t stored_values_ = 0;  // expression items, whose values rows may store
    std::optional<RowFilter> filter_;
    std::optional<DistinctRows> distinct_;
    std::optional<PassedRows> passed_;
    std::optional<GroupedRows> grouped_;
    std::optional<TopRows> top_;  // until an offer is refused
    std::vector<Row> rows_;       // rows for the pipeline
};

}  // namespace vorn::py
