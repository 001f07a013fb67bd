// Dispatching the caller's dicts to the way the statement's plan chose.

#include "rows/input_rows.hpp"

#include "vorn/engine/pipeline.hpp"

namespace vorn::py {

InputRows::InputRows(const SelectQuery& query)
    : query_(query), plan_(plan_stream(query)), reader_(plan_.columns), kept_(reader_.slots_of(plan_.kept)) {
    if (const auto* items = std::get_if<std::vector<SelectExpr>>(&query.columns)) {
        for (const SelectExpr& item : *items) {
            stored_values_ += std::holds_alternative<SelectExpr::Expression>(item.item) ? 1 : 0;
        }
    }
    if (plan_.filter != nullptr) {
        filter_.emplace(*plan_.filter, reader_);
    }
    switch (plan_.way) {
        case StreamWay::WholeRows:
        case StreamWay::NamedRows: break;
        case StreamWay::Distinct: distinct_.emplace(query, reader_, kept_); break;
        case StreamWay::PassThrough:
        case StreamWay::WindowRows:
            passed_.emplace(query, reader_);
            if (plan_.drops_repeats) {
                distinct_.emplace(query, reader_, kept_);
            }
            break;
        case StreamWay::Grouped: grouped_.emplace(query, reader_); break;
        case StreamWay::TopRows: top_.emplace(query, reader_); break;
    }
}

void InputRows::expect(std::size_t count) {
    if (plan_.way == StreamWay::WholeRows || plan_.way == StreamWay::NamedRows) {
        rows_.reserve(count);
    }
}

void InputRows::add(PyObject* dict) {
    // One check for both: a dict, with only str keys (cheap when they are
    // exact str, which the dict keeps track of).
    if (PyArg_ValidateKeywordArguments(dict) == 0) {
        PyErr_Clear();
        if (!PyDict_Check(dict)) {
            PyErr_SetString(PyExc_ValueError, "Rows must be list of dicts");
            throw PythonErrorSet{};
        }
        dict_to_map(dict);  // raises the error that names the key's type
    }
    if (plan_.way == StreamWay::WholeRows) {
        rows_.push_back(dict_to_map(dict));
        return;
    }
    {
        DictReader::Fetch fetch(reader_, dict);
        if (filter_ && !filter_->passes(fetch)) {
            return;
        }
        if (!top_) {
            fetch.columns(kept_);
            take();
            return;
        }
        if (top_->offer(fetch)) {
            return;
        }
    }
    // The keys cannot be ordered while read: every dict that passed so far,
    // this one included, is built after all, and the rest as they come.
    for (const PyRef& offered : top_->take_offered()) {
        build(offered.get());
    }
    top_.reset();
}

void InputRows::take() {
    switch (plan_.way) {
        case StreamWay::Distinct:
            switch (distinct_->judge()) {
                case DistinctRows::Novelty::Repeat: return;
                case DistinctRows::Novelty::FirstBuilt: rows_.push_back(distinct_->candidate()); return;
                case DistinctRows::Novelty::FirstRead: break;
            }
            break;
        case StreamWay::PassThrough:
        case StreamWay::WindowRows:
            if (!distinct_ || distinct_->judge() != DistinctRows::Novelty::Repeat) {
                passed_->add();
            }
            return;
        case StreamWay::Grouped: grouped_->add(); return;
        case StreamWay::WholeRows:
        case StreamWay::NamedRows:
        case StreamWay::TopRows: break;
    }
    // Room for the values (window results, expression items) the pipeline
    // may store in the row.
    rows_.push_back(reader_.fetched_row(kept_, stored_values_, true));
}

void InputRows::build(PyObject* dict) {
    DictReader::Fetch fetch(reader_, dict);
    fetch.columns(kept_);
    rows_.push_back(reader_.fetched_row(kept_, stored_values_, true));
}

PyRef InputRows::finish() {
    if (top_) {
        for (const PyRef& kept : top_->take_kept()) {
            build(kept.get());
        }
        top_.reset();
    }
    if (passed_) {
        // The rows were built while read; the names are checked as the
        // pipeline checks them.
        PyRef columns = column_names_to_py(result_columns(query_));
        PyRef rows = passed_->finish();
        return check(PyTuple_Pack(2, rows.get(), columns.get()));
    }
    if (grouped_) {
        return result_set_to_py(grouped_->finish());
    }
    const InputFilter filtering = filter_ ? InputFilter::Applied : InputFilter::Pending;
    return result_set_to_py(execute_query(query_, std::move(rows_), filtering));
}

}  // namespace vorn::py
