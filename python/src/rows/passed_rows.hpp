// Result rows built straight from the caller's dicts that pass, for the
// PassThrough and WindowRows ways: plain items take the caller's own
// immutable objects, window values are computed once every dict is read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "module/binding.hpp"
#include "module/convert.hpp"
#include "rows/dict_reader.hpp"
#include "vorn/query/ast.hpp"

namespace vorn::py {

class PassedRows {
public:
    // `query` and `reader` must outlive the value.
    PassedRows(const SelectQuery& query, DictReader& reader);

    // The slots a passing dict must have fetched.
    const std::vector<std::size_t>& slots() const noexcept { return slots_; }
    // Adds the result row of the dict at hand, which passed.
    void add();
    // The list of result rows, once every dict was added.
    PyRef finish();

private:
    // The result row of the dict at hand (`held` null) or of a held row:
    // its window values in `windows`, its plain items' values in `held`
    // (taken from there).
    PyRef result_row(const Row* windows, PyRef* held);
    // The result value of a slot for a passing dict: the caller's own object
    // where converting it back would give an equal one of the same type.
    PyRef value_of(std::size_t slot);

    static constexpr std::size_t no_slot = std::string::npos;
    const SelectQuery& query_;
    DictReader& reader_;
    std::vector<std::size_t> slots_;
    std::vector<std::size_t> item_slots_;  // the slot of each select item (no_slot: a window call)
    std::vector<std::string> window_names_;  // per item, a window call's name (empty for a plain item)
    std::vector<PyRef> item_keys_;         // the result key of each select item
    std::vector<std::size_t> window_slots_;  // the slots the window calls read
    std::size_t window_count_ = 0;
    // With window calls: per held row its values of what the windows read and
    // the result values of its plain items, until every dict is read.
    std::vector<Row> window_rows_;
    std::vector<PyRef> held_values_;
    std::vector<PyObject*> row_keys_;  // the keys of the result row at hand, in order
    PyRef rows_;
    std::size_t count_ = 0;
    std::optional<GcPause> gc_pause_;  // while many result rows are built
    ResultConverter converter_;
};

}  // namespace vorn::py
