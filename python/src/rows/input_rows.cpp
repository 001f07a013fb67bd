// Turning the caller's row dicts into rows for one statement: only the
// columns it reads, judged against its WHERE clause while they are read.

#include "rows/input_rows.hpp"

#include <algorithm>
#include <numeric>

#include "module/convert.hpp"

namespace vorn::py {

namespace {

// Appends the operands of the top-level AND chain of `clause`, left to right:
// judging them one after another, stopping at the first that fails, gives the
// clause's own outcome.
void split_conjuncts(const WhereClause& clause, std::vector<const WhereClause*>& parts) {
    const auto* logic = std::get_if<BoolOp>(&clause.node);
    if (logic != nullptr && logic->op == LogicOp::And) {
        split_conjuncts(*logic->left, parts);
        split_conjuncts(*logic->right, parts);
        return;
    }
    parts.push_back(&clause);
}

// Whether converting `value` runs no Python code.
bool is_plain(PyObject* value) {
    return value == Py_None || PyBool_Check(value) || PyLong_CheckExact(value) || PyFloat_CheckExact(value) ||
           PyUnicode_CheckExact(value);
}

// A list of exact str items converts without running Python code.
bool is_text_list(PyObject* value) {
    if (!PyList_CheckExact(value)) {
        return false;
    }
    for (Py_ssize_t i = 0; i < PyList_Size(value); ++i) {
        if (!PyUnicode_CheckExact(PyList_GetItem(value, i))) {
            return false;
        }
    }
    return true;
}

bool convertible(PyObject* value) { return is_plain(value) || is_text_list(value); }

// The value of an exact int within the 64-bit range, read without a
// conversion call.
std::optional<std::int64_t> exact_int(PyObject* value) {
    if (!PyLong_CheckExact(value)) {
        return std::nullopt;
    }
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    return overflow == 0 ? std::optional<std::int64_t>(number) : std::nullopt;
}

void sort_unique(std::vector<std::size_t>& columns) {
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
}

}  // namespace

// The wanted columns of one dict, looked up as they are first needed, and
// let go of again when the dict is done.
class InputRows::Fetch {
public:
    // `touched` is the caller's, kept from dict to dict for its room.
    Fetch(PyObject* dict, std::vector<Slot>& slots, std::vector<std::size_t>& touched)
        : dict_(dict), slots_(slots), touched_(touched) {
        touched_.clear();
    }
    ~Fetch() {
        // Most dicts are dropped after a column or two: only what was
        // touched is reset.
        if (all_) {
            for (Slot& slot : slots_) {
                slot.clear();
            }
            return;
        }
        for (const std::size_t column : touched_) {
            slots_[column].clear();
        }
    }
    Fetch(const Fetch&) = delete;
    Fetch& operator=(const Fetch&) = delete;

    // Looks up the `wanted` slots. Should one hold a value whose conversion
    // may run Python code (which could edit the dict), every other wanted
    // column is looked up first, so that all are read from the dict as the
    // caller passed it.
    void columns(const std::vector<std::size_t>& wanted) {
        bool plain = true;
        for (const std::size_t column : wanted) {
            plain = look_up(column) && plain;
        }
        if (!plain) {
            for (std::size_t column = 0; column < slots_.size(); ++column) {
                look_up(column);
            }
        }
    }

    // Every slot was filled some other way (a walk over the dict).
    void filled_all() noexcept { all_ = true; }

private:
    // Whether the slot's value converts without running Python code.
    bool look_up(std::size_t column) {
        Slot& slot = slots_[column];
        if (slot.fetched) {
            return true;  // a value that was not plain had every slot fetched at once
        }
        touched_.push_back(column);
        slot.fetched = true;
        PyObject* value = PyDict_GetItemWithError(dict_, slot.key.get());
        if (value == nullptr) {
            if (PyErr_Occurred() != nullptr) {
                throw PythonErrorSet{};
            }
            return true;
        }
        slot.object = PyRef::borrow(value);
        if (PyUnicode_CheckExact(value)) {
            slot.str = true;
            return true;
        }
        return is_plain(value);
    }

    PyObject* dict_;
    std::vector<Slot>& slots_;
    std::vector<std::size_t>& touched_;
    bool all_ = false;
};

Value InputRows::Slot::take() const {
    if (str) {
        return text_to_value(text());
    }
    return convert();
}

void InputRows::Slot::take_into(Value& target) const {
    if (str) {
        assign_text_value(target, text());
    } else {
        target = convert();
    }
}

Value InputRows::Slot::convert() const {
    PyObject* value = object.get();
    if (const std::optional<std::int64_t> number = exact_int(value)) {
        return Value(*number);
    }
    if (PyFloat_CheckExact(value)) {
        return Value(PyFloat_AsDouble(value));
    }
    return py_to_value(value);
}

InputRows::InputRows(const SelectQuery& query)
    : filter_(loading_filter(query)), distinct_(InputDistinct::for_query(query)) {
    if (const auto* items = std::get_if<std::vector<SelectExpr>>(&query.columns)) {
        for (const SelectExpr& item : *items) {
            stored_values_ += std::holds_alternative<SelectExpr::Expression>(item.item) ? 1 : 0;
        }
    }
    std::optional<std::vector<std::string>> wanted = input_columns(query);
    if (!wanted) {
        reads_any_ = true;
        return;
    }
    columns_ = std::move(*wanted);
    slots_.resize(columns_.size());
    for (std::size_t column = 0; column < columns_.size(); ++column) {
        Slot& slot = slots_[column];
        slot.key = make_str(columns_[column]);
        // Interned, the key is mostly the very object the caller's dicts
        // hold, which a lookup recognises by identity.
        PyObject* key = slot.key.release();
        PyUnicode_InternInPlace(&key);
        slot.key = PyRef::steal(key);
    }
    if (passes_rows_through(query)) {
        plan_passing(query);
    }
    grouping_ = InputGrouping::for_query(query);
    if (grouping_ != nullptr && !(slots_named(grouping_->key_columns(), group_slots_) &&
                                  slots_named(grouping_->first_columns(), first_slots_) &&
                                  slots_named(grouping_->aggregate_columns(), aggregate_slots_))) {
        grouping_.reset();
    }
    top_ = InputTopK::for_query(query);
    if (top_ != nullptr && !slots_named(top_->key_columns(), key_slots_)) {
        top_.reset();
    }
    key_cells_.resize(key_slots_.size());
    cells_.resize(aggregate_slots_.size());
    scratch_.resize(slots_.size());
    if (distinct_ != nullptr && !slots_named(distinct_->plain_columns(), distinct_slots_)) {
        distinct_slots_.clear();
    }
    // Rows that pass the WHERE clause here keep only what later stages read.
    const std::vector<std::string> kept =
        filter_ != nullptr ? columns_after_filter(query) : std::vector<std::string>{};
    for (std::size_t column = 0; column < columns_.size(); ++column) {
        if (filter_ == nullptr || std::find(kept.begin(), kept.end(), columns_[column]) != kept.end()) {
            kept_slots_.push_back(column);
        }
    }
    if (grouping_ != nullptr) {
        // Rows folded into their groups read their key, first-row and
        // aggregate columns, nothing else.
        kept_slots_ = group_slots_;
        kept_slots_.insert(kept_slots_.end(), first_slots_.begin(), first_slots_.end());
        kept_slots_.insert(kept_slots_.end(), aggregate_slots_.begin(), aggregate_slots_.end());
        sort_unique(kept_slots_);
    }
    if (passed_) {
        // Result rows built from the dicts read their plain items and what
        // their windows read, nothing else.
        kept_slots_ = window_slots_;
        for (const std::size_t column : item_slots_) {
            if (column != no_slot) {
                kept_slots_.push_back(column);
            }
        }
        sort_unique(kept_slots_);
    }
    if (filter_ != nullptr) {
        plan_conjuncts();
    }
}

void InputRows::plan_passing(const SelectQuery& query) {
    std::vector<std::string> names;
    for (const SelectExpr& item : std::get<std::vector<SelectExpr>>(query.columns)) {
        if (const auto* column = std::get_if<SelectExpr::Column>(&item.item)) {
            names.push_back(column->name);
            window_names_.emplace_back();
        } else {
            window_names_.push_back(item.output_name());
        }
    }
    std::vector<std::size_t> plain_slots;
    const std::vector<std::string> window_reads = window_columns(query);
    if (!slots_named(names, plain_slots) || !slots_named(window_reads, window_slots_)) {
        window_names_.clear();
        return;
    }
    for (const std::string& window : window_names_) {
        if (window.empty()) {
            item_slots_.push_back(plain_slots[item_slots_.size() - window_count_]);
            item_keys_.push_back(slots_[item_slots_.back()].key);
        } else {
            ++window_count_;
            item_slots_.push_back(no_slot);
            item_keys_.push_back(make_str(window));
        }
    }
    query_ = &query;
    passed_ = check(PyList_New(0));
    converter_.emplace();
}

bool InputRows::slots_named(const std::vector<std::string>& names, std::vector<std::size_t>& slots) const {
    for (const std::string& name : names) {
        const auto found = std::find(columns_.begin(), columns_.end(), name);
        if (found == columns_.end()) {
            return false;
        }
        slots.push_back(static_cast<std::size_t>(found - columns_.begin()));
    }
    return true;
}

void InputRows::plan_conjuncts() {
    std::vector<const WhereClause*> parts;
    split_conjuncts(*filter_, parts);
    for (const WhereClause* part : parts) {
        Conjunct conjunct{part, {}, DirectComparison::of(*part), 0, {}, {}, {}};
        std::vector<std::size_t> direct_slot;
        if (conjunct.direct && slots_named({conjunct.direct->column()}, direct_slot)) {
            conjunct.direct_slot = direct_slot.front();
        } else {
            conjunct.direct.reset();
        }
        // The columns a conjunct reads are among the wanted ones; were one
        // not, it would be judged with every wanted column at hand.
        if (!slots_named(condition_columns(*part), conjunct.columns)) {
            conjunct.columns.resize(columns_.size());
            std::iota(conjunct.columns.begin(), conjunct.columns.end(), std::size_t{0});
        }
        sort_unique(conjunct.columns);
        conjuncts_.push_back(std::move(conjunct));
    }
}

InputFilter InputRows::filtering() const noexcept {
    return filter_ != nullptr ? InputFilter::Applied : InputFilter::Pending;
}

void InputRows::add(PyObject* dict, std::vector<Row>& rows) {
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
    if (reads_any_) {
        rows.push_back(all_columns(dict));
        return;
    }
    {
        Fetch fetch(dict, slots_, touched_);
        // A row judged while read needs few of its columns; otherwise walking
        // a small dict once is cheaper than looking up each column.
        if (conjuncts_.empty() && PyDict_Size(dict) < 2 * static_cast<Py_ssize_t>(kept_slots_.size())) {
            fetch.filled_all();  // even a walk that gives up may have filled some
            walk(dict);
        }
        for (Conjunct& conjunct : conjuncts_) {
            if (!passes(conjunct, fetch)) {
                return;
            }
        }
        if (top_ != nullptr) {
            offered_.push_back(PyRef::borrow(dict));
            if (offer(fetch)) {
                return;
            }
        } else {
            fetch.columns(kept_slots_);
            if (distinct_ != nullptr) {
                add_distinct(rows);
            } else if (passed_) {
                add_passed();
            } else if (grouping_ != nullptr) {
                add_grouped();
            } else {
                add_named(rows);
            }
            return;
        }
    }
    // The keys cannot be ordered while read: every row that passed so far,
    // this one included, is built after all, and the rest as they come.
    top_.reset();
    std::vector<std::size_t> all(offered_.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    build_offered(all, rows);
}

bool InputRows::offer(Fetch& fetch) {
    fetch.columns(key_slots_);
    for (std::size_t item = 0; item < key_slots_.size(); ++item) {
        const std::size_t column = key_slots_[item];
        const Slot& slot = slots_[column];
        // The other columns are converted only once the reading is done,
        // which must not depend on Python code run in between.
        if (slot.object && !is_plain(slot.object.get())) {
            return false;
        }
        key_cells_[item] = slot.object ? &converted(column) : &null_cell_;
    }
    return top_->offer(key_cells_);
}

void InputRows::build_offered(const std::vector<std::size_t>& numbers, std::vector<Row>& rows) {
    for (const std::size_t number : numbers) {
        Fetch fetch(offered_[number].get(), slots_, touched_);
        fetch.columns(kept_slots_);
        add_named(rows);
    }
    offered_.clear();
}

void InputRows::finish(std::vector<Row>& rows) {
    if (top_ != nullptr) {
        build_offered(top_->kept(), rows);
        top_.reset();
    }
    if (passed_ && window_count_ > 0) {
        if (window_rows_.size() >= GcPause::worth_it_from_rows) {
            gc_pause_.emplace();
        }
        compute_window_items(*query_, window_rows_);
        for (std::size_t row = 0; row < window_rows_.size(); ++row) {
            const PyRef dict = passed_dict(&window_rows_[row], &held_values_[row * item_slots_.size()]);
            check_status(PyList_Append(passed_.get(), dict.get()));
            window_rows_[row] = Row();  // freed while at hand, too
        }
        window_rows_.clear();
        held_values_.clear();
    }
}

bool InputRows::passes(Conjunct& conjunct, Fetch& fetch) {
    fetch.columns(conjunct.columns);
    if (conjunct.direct) {
        if (const std::optional<bool> outcome = judge_directly(conjunct)) {
            return *outcome;
        }
    }
    refill(conjunct.row, conjunct.layout, conjunct.columns);
    fill(conjunct.row, conjunct.layout);
    return evaluator_.evaluate(*conjunct.clause, conjunct.row);
}

std::optional<bool> InputRows::judge_directly(Conjunct& conjunct) const {
    const Slot& slot = slots_[conjunct.direct_slot];
    if (slot.str) {
        PyObject* object = slot.object.get();
        const std::uint64_t spread = reinterpret_cast<std::uintptr_t>(object) * 0x9E3779B97F4A7C15ULL;
        Conjunct::Outcome& cached = conjunct.outcomes[spread >> 60U];
        if (cached.object.get() == object) {
            return cached.passes;
        }
        const std::string_view text = slot.text();
        const std::optional<bool> outcome = text_is_plain(text) ? conjunct.direct->on_text(text) : std::nullopt;
        // Only an object held elsewhere too (beside its dict and this slot)
        // can be met again; remembering the others would only push out
        // outcomes that may still be of use.
        if (outcome && Py_REFCNT(object) > 2) {
            cached = {slot.object, *outcome};
        }
        return outcome;
    }
    if (slot.object) {
        if (const std::optional<std::int64_t> number = exact_int(slot.object.get())) {
            return conjunct.direct->on_int(*number);
        }
    }
    return std::nullopt;
}

bool InputRows::distinct_texts() {
    if (distinct_slots_.empty()) {
        return false;
    }
    distinct_texts_.clear();
    for (const std::size_t column : distinct_slots_) {
        const Slot& slot = slots_[column];
        if (!slot.str || !text_is_plain(slot.text())) {
            return false;
        }
        distinct_texts_.push_back(slot.text());
    }
    return true;
}

bool InputRows::str_objects(const std::vector<std::size_t>& columns, std::vector<PyObject*>& objects) const {
    objects.clear();
    for (const std::size_t column : columns) {
        const Slot& slot = slots_[column];
        if (!slot.str) {
            objects.clear();
            return false;
        }
        objects.push_back(slot.object.get());
    }
    return true;
}

void InputRows::add_distinct(std::vector<Row>& rows) {
    const Novelty novelty = judge_distinct();
    if (novelty == Novelty::Repeat) {
        return;
    }
    if (passed_) {
        add_passed();
    } else if (novelty == Novelty::FirstBuilt) {
        rows.push_back(candidate_);
    } else {
        add_named(rows);
    }
}

InputRows::Novelty InputRows::judge_distinct() {
    if (!distinct_slots_.empty() && str_objects(distinct_slots_, distinct_objects_)) {
        if (seen_objects_ && seen_objects_->find(distinct_objects_)) {
            return Novelty::Repeat;  // the very texts of an earlier row
        }
        if (distinct_texts()) {
            // Judged on the texts as they lie in the dict; only a first of
            // its kind is built.
            const bool first = distinct_->first_texts(distinct_texts_);
            if (!seen_objects_) {
                seen_objects_.emplace(distinct_slots_.size());
            }
            seen_objects_->insert(distinct_objects_, 0);
            return first ? Novelty::FirstRead : Novelty::Repeat;
        }
    }
    // Most rows repeat an earlier one: each is built in place over the last,
    // and copied out only when it is the first of its kind.
    refill(candidate_, candidate_layout_, kept_slots_);
    fill(candidate_, candidate_layout_);
    return distinct_->first(candidate_) ? Novelty::FirstBuilt : Novelty::Repeat;
}

const Value& InputRows::converted(std::size_t column) {
    Slot& slot = slots_[column];
    if (slot.judged == nullptr) {
        slot.take_into(scratch_[column]);
        slot.judged = &scratch_[column];
    }
    return *slot.judged;
}

void InputRows::add_grouped() {
    // GROUP BY columns holding str objects met before name their group.
    str_objects(group_slots_, group_objects_);
    if (!group_objects_.empty() && group_numbers_) {
        if (const std::optional<std::size_t> group = group_numbers_->find(group_objects_)) {
            fold_group(*group);
            return;
        }
    }
    // The key from the texts as they lie in the dict where they are plain,
    // as the grouping stage keys a row by its values' display texts.
    group_key_.clear();
    for (const std::size_t column : group_slots_) {
        const Slot& slot = slots_[column];
        if (slot.str && text_is_plain(slot.text())) {
            grouping_->append_key(group_key_, slot.text());
        } else if (!slot.object) {
            grouping_->append_key(group_key_, {});
        } else {
            grouping_->append_key(group_key_, to_display_string(converted(column)));
        }
    }
    const std::size_t group = grouping_->group(group_key_, [this] {
        Row first;
        first.reserve(first_slots_.size());
        for (const std::size_t column : first_slots_) {
            if (slots_[column].object) {
                first.append(columns_[column], converted(column));
            }
        }
        return first;
    });
    if (!group_objects_.empty()) {
        if (!group_numbers_) {
            group_numbers_.emplace(group_objects_.size());
        }
        group_numbers_->insert(group_objects_, group);
    }
    fold_group(group);
}

void InputRows::fold_group(std::size_t group) {
    // Slot::convert() reads exact ints and floats without a conversion call.
    for (std::size_t index = 0; index < aggregate_slots_.size(); ++index) {
        const std::size_t column = aggregate_slots_[index];
        cells_[index] = slots_[column].object ? &converted(column) : nullptr;
    }
    grouping_->fold(group, cells_);
}

void InputRows::add_passed() {
    if (window_count_ == 0) {
        // The result's dicts are acyclic: once there are many, collections
        // while they are made are paused.
        if (++passed_count_ == GcPause::worth_it_from_rows) {
            gc_pause_.emplace();
        }
        check_status(PyList_Append(passed_.get(), passed_dict(nullptr, nullptr).get()));
        return;
    }
    // The window values need every row: the row keeps what its windows read
    // (with room for their values) and the values of its plain items until
    // then. Judged values stay for passed_value().
    window_rows_.push_back(fetched_row(window_slots_, window_count_, false));
    for (const std::size_t column : item_slots_) {
        held_values_.push_back(column != no_slot && slots_[column].object ? passed_value(column) : PyRef());
    }
}

PyRef InputRows::passed_dict(const Row* windows, PyRef* held) {
    // As projection and completion leave a row: the columns it has in item
    // order, then the missing ones as None. A window value is always there.
    const auto has = [&](std::size_t item) {
        const std::size_t column = item_slots_[item];
        return column == no_slot || static_cast<bool>(held != nullptr ? held[item] : slots_[column].object);
    };
    row_keys_.clear();
    for (const bool present : {true, false}) {
        for (std::size_t item = 0; item < item_slots_.size(); ++item) {
            if (has(item) == present) {
                row_keys_.push_back(item_keys_[item].get());
            }
        }
    }
    PyRef dict = converter_->keyed_row(row_keys_);
    for (std::size_t item = 0; item < item_slots_.size(); ++item) {
        const std::size_t column = item_slots_[item];
        PyRef value;
        if (column == no_slot) {
            const Value* window = windows->find(window_names_[item]);
            value = window != nullptr ? converter_->value(*window) : PyRef::borrow(Py_None);
        } else if (!has(item)) {
            continue;  // None already
        } else {
            // A held value is let go of here, while its object is at hand.
            value = held != nullptr ? std::move(held[item]) : passed_value(column);
        }
        check_status(PyDict_SetItem(dict.get(), item_keys_[item].get(), value.get()));
    }
    return dict;
}

PyRef InputRows::passed_value(std::size_t column) {
    const Slot& slot = slots_[column];
    PyObject* object = slot.object.get();
    if (object == nullptr) {
        return PyRef::borrow(Py_None);
    }
    // Immutable objects whose value round-trips: a text that stays a
    // String, a 64-bit int, a float, a bool, None.
    if (slot.str) {
        if (text_is_plain(slot.text())) {
            return slot.object;
        }
    } else if (object == Py_None || PyBool_Check(object) || PyFloat_CheckExact(object) || exact_int(object)) {
        return slot.object;
    }
    return converter_->value(slot.judged != nullptr ? *slot.judged : slot.take());
}

void InputRows::add_named(std::vector<Row>& rows) {
    // Room for the values (window results, expression items) the pipeline
    // may store in the row.
    rows.push_back(fetched_row(kept_slots_, stored_values_, true));
}

Row InputRows::fetched_row(const std::vector<std::size_t>& columns, std::size_t room, bool take_judged) {
    // Room for the columns present and `room` more: rows are many, and room
    // for absent columns would only be memory to fault in.
    std::size_t present = 0;
    for (const std::size_t column : columns) {
        present += slots_[column].object ? 1 : 0;
    }
    Row row;
    row.reserve(present + room);
    for (const std::size_t column : columns) {
        Slot& slot = slots_[column];
        if (!slot.object) {
            continue;
        }
        // A judged value lies in its conjunct's row, which the next dict
        // refills anyway.
        if (slot.judged == nullptr) {
            row.append(columns_[column], slot.take());
        } else {
            row.append(columns_[column], take_judged ? std::move(*slot.judged) : *slot.judged);
        }
    }
    return row;
}

void InputRows::fill(Row& row, const std::vector<std::size_t>& layout) {
    auto entry = row.begin();
    for (const std::size_t column : layout) {
        Slot& slot = slots_[column];
        if (slot.judged != nullptr) {
            entry->second = *slot.judged;  // converted once per dict
        } else {
            slot.take_into(entry->second);
            slot.judged = &entry->second;
        }
        ++entry;
    }
}

void InputRows::refill(Row& row, std::vector<std::size_t>& layout, const std::vector<std::size_t>& columns) {
    std::size_t position = 0;
    bool same_layout = true;
    for (const std::size_t column : columns) {
        if (slots_[column].object) {
            same_layout = same_layout && position < layout.size() && layout[position] == column;
            ++position;
        }
    }
    if (same_layout && position == layout.size()) {
        return;
    }
    layout.clear();
    row.clear();
    for (const std::size_t column : columns) {
        if (slots_[column].object) {
            layout.push_back(column);
            row.append(columns_[column], Value());
        }
    }
}

bool InputRows::walk(PyObject* dict) {
    Py_ssize_t position = 0;
    std::size_t index = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(dict, &position, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) {
            for (Slot& slot : slots_) {
                slot.clear();
            }
            return false;
        }
        const std::size_t column = key_at(index++, key).slot;
        if (column != std::string::npos) {
            Slot& slot = slots_[column];
            slot.object = PyRef::borrow(value);
            if (PyUnicode_CheckExact(value)) {
                slot.str = true;
            }
        }
    }
    for (Slot& slot : slots_) {
        slot.fetched = true;
    }
    return true;
}

Row InputRows::all_columns(PyObject* dict) {
    Row row;
    row.reserve(static_cast<std::size_t>(PyDict_Size(dict)));
    Py_ssize_t position = 0;
    std::size_t index = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(dict, &position, &key, &value)) {
        if (!PyUnicode_Check(key) || !convertible(value)) {
            return dict_to_map(dict);  // raises what a full conversion raises
        }
        const Key& name = key_at(index++, key);
        if (!name.decoded) {
            return dict_to_map(dict);
        }
        row.set(name.text, py_to_value(value));
    }
    return row;
}

const InputRows::Key& InputRows::key_at(std::size_t index, PyObject* key) {
    if (index < previous_.size() && previous_[index].first == key) {
        return *previous_[index].second;
    }
    auto found = keys_.find(key);
    if (found == keys_.end()) {
        auto entry = std::make_unique<Key>();
        entry->object = PyRef::borrow(key);
        try {
            const Utf8View text(key);
            entry->text.assign(text.text());
            entry->decoded = true;
            const auto match = std::find(columns_.begin(), columns_.end(), entry->text);
            if (match != columns_.end()) {
                entry->slot = static_cast<std::size_t>(match - columns_.begin());
            }
        } catch (const PythonErrorSet&) {
            // A key that cannot be encoded names no column of the query
            // (whose names are UTF-8); a lookup would not decode it at all.
            PyErr_Clear();
        }
        found = keys_.emplace(key, std::move(entry)).first;
    }
    if (index < previous_.size()) {
        previous_[index] = {key, found->second.get()};
    } else {
        previous_.emplace_back(key, found->second.get());
    }
    return *found->second;
}

}  // namespace vorn::py
