// Grouping while reading: each row's group by the display texts of its
// GROUP BY columns, as the grouping stage keys it, and running totals per
// group in place of the group's rows.

#include "vorn/engine/streaming/grouped.hpp"

#include <algorithm>

#include "vorn/engine/values.hpp"

namespace vorn {

InputGrouping::InputGrouping(const SelectQuery& query)
    : query_(&query), key_columns_(query.group_by ? *query.group_by : std::vector<std::string>{}) {
    const auto add = [](std::vector<std::string>& names, const std::string& name) {
        const auto found = std::find(names.begin(), names.end(), name);
        if (found != names.end()) {
            return static_cast<std::size_t>(found - names.begin());
        }
        names.push_back(name);
        return names.size() - 1;
    };
    for (const std::string& column : key_columns_) {
        add(first_columns_, column);
    }
    for (const SelectExpr& item : std::get<std::vector<SelectExpr>>(query.columns)) {
        if (const auto* column = std::get_if<SelectExpr::Column>(&item.item)) {
            add(first_columns_, column->name);
            continue;
        }
        const auto& aggregate = std::get<SelectExpr::Aggregate>(item.item);
        Aggregate entry{aggregate.func, item.output_name()};
        entry.counts_rows = aggregate.func == AggFunc::Count && aggregate.arg == "*";
        if (!entry.counts_rows) {
            entry.column = add(aggregate_columns_, aggregate.arg);
        }
        aggregates_.push_back(std::move(entry));
    }
}

void InputGrouping::append_key(std::string& key, std::string_view display) const {
    engine::append_key_part(key, key_columns_.size(), display);
}

void InputGrouping::open(Row first) {
    firsts_.push_back(std::move(first));
    totals_.resize(totals_.size() + aggregates_.size());
    row_counts_.push_back(0);
}

void InputGrouping::fold(std::size_t group, const std::vector<const Value*>& cells) {
    ++row_counts_[group];
    AggregateTotal* totals = totals_.data() + group * aggregates_.size();
    for (std::size_t index = 0; index < aggregates_.size(); ++index) {
        const Aggregate& aggregate = aggregates_[index];
        if (!aggregate.counts_rows) {
            totals[index].add(aggregate.func, cells[aggregate.column]);
        }
    }
}

std::vector<Row> InputGrouping::take_groups() {
    // Without GROUP BY every row is of one group, which exists even when no
    // row passed: it gives the one result row (a count of 0).
    if (!query_->group_by && firsts_.empty()) {
        open(Row());
    }
    std::vector<Row> grouped;
    grouped.reserve(firsts_.size());
    for (std::size_t group = 0; group < firsts_.size(); ++group) {
        const Row& first = firsts_[group];
        const AggregateTotal* totals = totals_.data() + group * aggregates_.size();
        // As the grouping stage builds a group's row: the GROUP BY columns,
        // then the items in order.
        Row row;
        for (const std::string& column : key_columns_) {
            const Value* value = first.find(column);
            row.set(column, value ? *value : Value());
        }
        std::size_t index = 0;
        for (const SelectExpr& item : std::get<std::vector<SelectExpr>>(query_->columns)) {
            if (const auto* column = std::get_if<SelectExpr::Column>(&item.item)) {
                if (!row.contains(column->name)) {
                    const Value* value = first.find(column->name);
                    row.set(column->name, value ? *value : Value());
                }
                continue;
            }
            const Aggregate& aggregate = aggregates_[index];
            Value result = aggregate.counts_rows ? Value(row_counts_[group]) : totals[index].result(aggregate.func);
            ++index;
            row.set(aggregate.name, std::move(result));
        }
        grouped.push_back(std::move(row));
    }
    return grouped;
}

}  // namespace vorn
