// Dispatching borrowed rows to the way the plan chose; each way's rules and
// guarantees are in its own file beside this one.

#include "vorn/engine/streaming/borrowed_rows.hpp"

#include <memory>
#include <string>

#include "vorn/base/fast_paths.hpp"
#include "vorn/engine/streaming/distinct.hpp"
#include "vorn/engine/streaming/grouped.hpp"
#include "vorn/engine/streaming/indexed_rows.hpp"
#include "vorn/engine/streaming/plan.hpp"
#include "vorn/engine/streaming/top_rows.hpp"

namespace vorn {

namespace {

// Rows held in memory are read in order, but each row's entries, and each
// value a cell list points to, live in allocations of their own: over tables
// larger than the processor's caches, asking for them this many rows ahead
// hides part of the wait for memory.
constexpr std::size_t ahead = 48;

// How a statement reads the cells of the rows, by row number: from the cell
// lists kept beside the rows when it is given them, otherwise by looking in
// each row. Both give what `rows[number].find(column)` gives. A column is
// looked up by name once per statement (`column`), not once per row.
class CellReader {
public:
    // Where one column's cells are read from.
    struct Column {
        std::string name;
        bool listed = false;               // read from `list` rather than from the rows
        const CellList* list = nullptr;    // null when listed and no row has the column
    };

    CellReader(const std::vector<Row>& rows, const std::vector<std::string>& columns, ColumnCells* cells)
        : rows_(rows), columns_(columns) {
        if (cells != nullptr) {
            for (const std::string& column : columns) {
                lists_.push_back(cells->find(rows, column));
            }
            current_.resize(columns.size());
        }
    }

    Column column(std::string_view name) const {
        for (std::size_t index = 0; index < lists_.size(); ++index) {
            if (columns_[index] == name) {
                return Column{std::string(name), true, lists_[index].get()};
            }
        }
        return Column{std::string(name), false, nullptr};
    }

    std::vector<Column> columns(const std::vector<std::string>& names) const {
        std::vector<Column> read;
        read.reserve(names.size());
        for (const std::string& name : names) {
            read.push_back(column(name));
        }
        return read;
    }

    // Asks the processor to start reading what row `number` will need.
    void prefetch(std::size_t number) const noexcept {
        if (lists_.empty()) {
            rows_[number].prefetch();
            return;
        }
        for (const std::shared_ptr<const CellList>& list : lists_) {
            if (const Value* cell = listed_cell(list.get(), number)) {
                // A value may straddle two cache lines.
                const char* value = reinterpret_cast<const char*>(cell);
                __builtin_prefetch(value);
                __builtin_prefetch(value + sizeof(Value) - 1);
            }
        }
    }

    const Value* find(std::size_t number, const Column& column) const noexcept {
        return column.listed ? listed_cell(column.list, number) : rows_[number].find(column.name);
    }

    // Row `number` as conditions see it, until the next call.
    RowView view(std::size_t number) noexcept {
        if (lists_.empty()) {
            return RowView(rows_[number]);
        }
        for (std::size_t index = 0; index < lists_.size(); ++index) {
            current_[index] = listed_cell(lists_[index].get(), number);
        }
        return RowView(rows_[number], columns_, current_.data());
    }

    // The row holding only `columns` of row `number` (those it has).
    Row reduced(std::size_t number, const std::vector<Column>& columns) const {
        Row copy;
        copy.reserve(columns.size());
        for (const Column& column : columns) {
            if (const Value* value = find(number, column)) {
                copy.append(column.name, *value);
            }
        }
        return copy;
    }

private:
    static const Value* listed_cell(const CellList* list, std::size_t number) noexcept {
        return list != nullptr ? (*list)[number] : nullptr;
    }

    const std::vector<Row>& rows_;
    const std::vector<std::string>& columns_;
    // Per column of `columns_`, its list (null when no row has it); empty
    // when the rows are read directly.
    std::vector<std::shared_ptr<const CellList>> lists_;
    std::vector<const Value*> current_;
};

ResultSet grouped(const SelectQuery& query, const CellReader& reader, const std::vector<std::size_t>& passing) {
    InputGrouping grouping(query);
    std::string key;
    const std::vector<CellReader::Column> key_columns = reader.columns(grouping.key_columns());
    const std::vector<CellReader::Column> first_columns = reader.columns(grouping.first_columns());
    const std::vector<CellReader::Column> aggregate_columns = reader.columns(grouping.aggregate_columns());
    std::vector<const Value*> cells(aggregate_columns.size());
    for (std::size_t at = 0; at < passing.size(); ++at) {
        if (at + ahead < passing.size()) {
            reader.prefetch(passing[at + ahead]);
        }
        const std::size_t number = passing[at];
        // Keyed by display texts, as the grouping stage keys a row.
        key.clear();
        for (const CellReader::Column& column : key_columns) {
            const Value* value = reader.find(number, column);
            if (value == nullptr) {
                grouping.append_key(key, {});
            } else if (value->kind() == Value::Kind::String) {
                grouping.append_key(key, value->as_string());
            } else {
                grouping.append_key(key, to_display_string(*value));
            }
        }
        const std::size_t group = grouping.group(key, [&] { return reader.reduced(number, first_columns); });
        for (std::size_t index = 0; index < cells.size(); ++index) {
            cells[index] = reader.find(number, aggregate_columns[index]);
        }
        grouping.fold(group, cells);
    }
    return execute_grouped(query, grouping.take_groups());
}

// The passing rows that can be among the first of the ORDER BY, or all of
// them when their keys do not order while read.
std::vector<std::size_t> first_rows(const SelectQuery& query, const CellReader& reader,
                                    const std::vector<std::size_t>& passing) {
    InputTopK top(query);
    const Value null_cell;
    const std::vector<CellReader::Column> key_columns = reader.columns(top.key_columns());
    std::vector<const Value*> keys(key_columns.size());
    for (const std::size_t number : passing) {
        for (std::size_t index = 0; index < keys.size(); ++index) {
            const Value* value = reader.find(number, key_columns[index]);
            keys[index] = value != nullptr ? value : &null_cell;
        }
        if (!top.offer(keys)) {
            return passing;
        }
    }
    std::vector<std::size_t> kept;
    for (const std::size_t offer : top.kept()) {
        kept.push_back(passing[offer]);
    }
    return kept;
}

}  // namespace

ResultSet execute_query_borrowed(const SelectQuery& query, const std::vector<Row>& rows, TextIndexes* indexes,
                                 ColumnCells* cells) {
    const StreamPlan plan = plan_stream(query);
    if (plan.way == StreamWay::WholeRows) {
        return execute_query(query, rows);
    }
    // The one place that chooses cell lists over looking in each row.
    CellReader reader(rows, plan.columns, fast_paths_enabled() ? cells : nullptr);
    std::vector<std::size_t> passing;
    passing.reserve(plan.filter == nullptr ? rows.size() : 0);
    Evaluator evaluator;
    const std::optional<std::vector<std::uint32_t>> candidates =
        plan.filter != nullptr && indexes != nullptr ? rows_to_judge(*plan.filter, rows, *indexes) : std::nullopt;
    if (candidates) {
        for (std::size_t at = 0; at < candidates->size(); ++at) {
            if (at + ahead < candidates->size()) {
                reader.prefetch((*candidates)[at + ahead]);
            }
            const std::size_t number = (*candidates)[at];
            if (evaluator.evaluate(*plan.filter, reader.view(number))) {
                passing.push_back(number);
            }
        }
    } else if (plan.filter != nullptr) {
        for (std::size_t number = 0; number < rows.size(); ++number) {
            if (number + ahead < rows.size()) {
                reader.prefetch(number + ahead);
            }
            if (evaluator.evaluate(*plan.filter, reader.view(number))) {
                passing.push_back(number);
            }
        }
    } else {
        for (std::size_t number = 0; number < rows.size(); ++number) {
            passing.push_back(number);
        }
    }
    const InputFilter filtering = plan.filter != nullptr ? InputFilter::Applied : InputFilter::Pending;
    if (plan.way == StreamWay::Grouped) {
        return grouped(query, reader, passing);
    }
    if (plan.way == StreamWay::TopRows) {
        passing = first_rows(query, reader, passing);
    }
    std::vector<Row> copies;
    copies.reserve(passing.size());
    std::optional<InputDistinct> distinct;
    if (plan.way == StreamWay::Distinct || plan.drops_repeats) {
        distinct.emplace(query);
    }
    const std::vector<CellReader::Column> kept_columns = reader.columns(plan.kept);
    for (std::size_t at = 0; at < passing.size(); ++at) {
        if (at + ahead < passing.size()) {
            reader.prefetch(passing[at + ahead]);
        }
        Row copy = reader.reduced(passing[at], kept_columns);
        if (!distinct || distinct->first(copy)) {
            copies.push_back(std::move(copy));
        }
    }
    return execute_query(query, std::move(copies), filtering);
}

}  // namespace vorn
