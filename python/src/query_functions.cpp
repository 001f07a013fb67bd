// Module functions that run a SELECT without a table handle:
// execute_query_rows over rows passed in from Python, and
// execute_query_folder over a table folder on disk.

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

// The syntax tree first: its literal kinds reuse names of the model.
#include "vorn/query_engine.hpp"
#include "vorn/query_parser.hpp"

#include "convert.hpp"
#include "functions.hpp"
#include "vorn/loader.hpp"

namespace vorn::py {

namespace {

// Converts the caller's row dicts, keeping only the columns the query can
// read; values of other columns are never looked at. When the statement lets
// its WHERE clause run while loading, a row is first judged on the columns
// that clause reads, and the other columns of rows that fail are never
// converted (their str texts are still fetched, so a text that cannot be
// encoded fails the call exactly as a full conversion would).
//
// A query that names its columns fetches just those from each dict, by
// lookup, with one key string per column made once per call: walking every
// key of every dict costs more than the rest of a simple query. A key is thus
// matched as a dict lookup matches it (by hash and equality, so a str
// subclass finds its column as it would for Python code), and keys the query
// never reads are not decoded at all. A query that may read every column
// walks each dict instead, decoding each key object once per call: dicts
// built alike share their key objects and key order, so a key is first
// matched by identity against the same position of the previous dict.
class InputRows {
public:
    explicit InputRows(const SelectQuery& query)
        : filter_(loading_filter(query)), distinct_(InputDistinct::for_query(query)) {
        std::optional<std::vector<std::string>> wanted = input_columns(query);
        if (!wanted) {
            reads_any_ = true;
            return;
        }
        columns_ = std::move(*wanted);
        const std::vector<std::string> read =
            filter_ != nullptr ? condition_columns(*filter_) : std::vector<std::string>{};
        slots_.resize(columns_.size());
        for (std::size_t column = 0; column < columns_.size(); ++column) {
            Slot& slot = slots_[column];
            slot.key = make_str(columns_[column]);
            // Interned, the key is mostly the very object the caller's dicts
            // hold, which a lookup recognises by identity.
            PyObject* key = slot.key.release();
            PyUnicode_InternInPlace(&key);
            slot.key = PyRef::steal(key);
            slot.in_filter = std::find(read.begin(), read.end(), columns_[column]) != read.end();
        }
    }

    // Whether the rows handed out have passed the statement's WHERE already.
    InputFilter filtering() const noexcept { return filter_ != nullptr ? InputFilter::Applied : InputFilter::Pending; }

    // Appends the row of `dict` to `rows`, unless it fails the loading filter.
    void add(PyObject* dict, std::vector<Row>& rows) {
        // Cheap when every key is an exact str, which the dict keeps track of.
        if (PyArg_ValidateKeywordArguments(dict) == 0) {
            PyErr_Clear();
            dict_to_map(dict);  // raises the error that names the key's type
        }
        if (reads_any_) {
            rows.push_back(all_columns(dict));
            return;
        }
        const Fetched fetched(dict, slots_);
        if (filter_ != nullptr && !passes_filter()) {
            return;
        }
        if (distinct_ != nullptr) {
            // Most rows repeat an earlier one: each is built in place over
            // the last, and copied out only when it is the first of its kind.
            refill(candidate_, candidate_layout_, [](const Slot&) { return true; });
            auto judged = filtered_.begin();
            auto entry = candidate_.begin();
            for (const std::size_t column : candidate_layout_) {
                if (slots_[column].in_filter) {
                    entry->second = judged->second;
                    ++judged;
                } else {
                    slots_[column].take_into(entry->second);
                }
                ++entry;
            }
            if (distinct_->first(candidate_)) {
                rows.push_back(candidate_);
            }
            return;
        }
        // The judged columns come back from filtered_, which holds them in
        // the same order.
        // Room for every name the query reads, which includes the values
        // (window results, output names) the pipeline stores in the row.
        Row row;
        row.reserve(columns_.size());
        auto judged = filtered_.begin();
        for (std::size_t column = 0; column < columns_.size(); ++column) {
            Slot& slot = slots_[column];
            if (!slot.object) {
                continue;
            }
            if (slot.in_filter) {
                row.append(columns_[column], std::move(judged->second));
                ++judged;
            } else {
                row.append(columns_[column], slot.take());
            }
        }
        rows.push_back(std::move(row));
    }

private:
    // A wanted column: its key and, while a dict is handled, its value there
    // (held, as converting another value may run code that edits the dict).
    // An exact str is kept as its borrowed text until its row is known to be
    // needed.
    struct Slot {
        PyRef key;
        bool in_filter = false;
        PyRef object;  // null when the dict lacks the column
        std::optional<Utf8View> text;

        Value take() {
            if (text) {
                return text_to_value(text->text());
            }
            return convert();
        }

        // The same, into `target`: rows judged one after another refill
        // their values in place.
        void take_into(Value& target) {
            if (text) {
                assign_text_value(target, text->text());
            } else {
                target = convert();
            }
        }

        Value convert() const {
            PyObject* value = object.get();
            if (PyLong_CheckExact(value)) {
                int overflow = 0;
                const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
                if (overflow == 0) {
                    return Value(static_cast<std::int64_t>(number));
                }
            } else if (PyFloat_CheckExact(value)) {
                return Value(PyFloat_AsDouble(value));
            }
            return py_to_value(value);
        }
    };

    // Looks up every wanted column of one dict (before any value is
    // converted, so all are read from the dict as the caller passed it) and
    // lets go of the values again when the dict is done.
    class Fetched {
    public:
        Fetched(PyObject* dict, std::vector<Slot>& slots) : slots_(slots) {
            for (Slot& slot : slots_) {
                PyObject* value = PyDict_GetItemWithError(dict, slot.key.get());
                if (value == nullptr) {
                    if (PyErr_Occurred() != nullptr) {
                        throw PythonErrorSet{};
                    }
                    continue;
                }
                slot.object = PyRef::borrow(value);
                if (PyUnicode_CheckExact(value)) {
                    slot.text.emplace(value);
                }
            }
        }
        ~Fetched() {
            for (Slot& slot : slots_) {
                slot.text.reset();
                slot.object = PyRef();
            }
        }
        Fetched(const Fetched&) = delete;
        Fetched& operator=(const Fetched&) = delete;

    private:
        std::vector<Slot>& slots_;
    };

    // Every column of `dict`, for a query that may read any of them.
    Row all_columns(PyObject* dict) {
        Row row;
        row.reserve(static_cast<std::size_t>(PyDict_Size(dict)));
        Py_ssize_t position = 0;
        std::size_t index = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(dict, &position, &key, &value)) {
            const std::string* name = index < previous_.size() && previous_[index].first == key
                                          ? previous_[index].second
                                          : key_at(index, key);
            ++index;
            if (name == nullptr || !convertible(value)) {
                return dict_to_map(dict);
            }
            row.set(*name, py_to_value(value));
        }
        return row;
    }

    // Judges the fetched row on the columns its WHERE clause reads. Dicts of
    // one table mostly hold the same of these columns, so the judged row is
    // refilled in place.
    bool passes_filter() {
        refill(filtered_, layout_, [](const Slot& slot) { return slot.in_filter; });
        auto entry = filtered_.begin();
        for (const std::size_t column : layout_) {
            slots_[column].take_into(entry->second);
            ++entry;
        }
        return evaluator_.evaluate(*filter_, filtered_);
    }

    // Makes `row` hold, in column order, the fetched columns `chosen` picks
    // (recorded in `layout`), keeping the row as it is when the current dict
    // has the same of them as the last.
    template <typename Choose>
    void refill(Row& row, std::vector<std::size_t>& layout, Choose chosen) {
        std::size_t position = 0;
        bool same_layout = true;
        for (std::size_t column = 0; column < columns_.size(); ++column) {
            if (slots_[column].object && chosen(slots_[column])) {
                same_layout = same_layout && position < layout.size() && layout[position] == column;
                ++position;
            }
        }
        if (same_layout && position == layout.size()) {
            return;
        }
        layout.clear();
        row.clear();
        for (std::size_t column = 0; column < columns_.size(); ++column) {
            if (slots_[column].object && chosen(slots_[column])) {
                layout.push_back(column);
                row.append(columns_[column], Value());
            }
        }
    }

    static bool convertible(PyObject* value) { return is_plain(value) || is_text_list(value); }

    static bool is_plain(PyObject* value) {
        return value == Py_None || PyBool_Check(value) || PyLong_CheckExact(value) || PyFloat_CheckExact(value) ||
               PyUnicode_CheckExact(value);
    }

    // A list of exact str items converts without running Python code.
    static bool is_text_list(PyObject* value) {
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

    // The decoded key at position `index` of a dict (when it is not the key
    // object at that place in the previous dict), or null for a key that is
    // not a str.
    const std::string* key_at(std::size_t index, PyObject* key) {
        const std::string* name = key_of(key);
        if (name != nullptr) {
            if (index < previous_.size()) {
                previous_[index] = {key, name};
            } else {
                previous_.emplace_back(key, name);
            }
        }
        return name;
    }

    const std::string* key_of(PyObject* key) {
        auto found = keys_.find(key);
        if (found == keys_.end()) {
            if (!PyUnicode_Check(key)) {
                return nullptr;
            }
            auto entry = std::make_unique<Key>(Key{PyRef::borrow(key), str_to_utf8(key)});
            found = keys_.emplace(key, std::move(entry)).first;
        }
        return &found->second->text;
    }

    struct Key {
        PyRef object;  // keeps the identity used as the cache key alive
        std::string text;
    };

    const WhereClause* filter_;
    std::unique_ptr<InputDistinct> distinct_;
    bool reads_any_ = false;            // a `*` list: every column is converted
    Evaluator evaluator_;
    std::vector<std::string> columns_;  // the columns the query reads, when it names them
    std::vector<Slot> slots_;           // one per wanted column
    Row filtered_;                      // the current dict's columns its WHERE reads
    std::vector<std::size_t> layout_;   // their columns, in the order of filtered_
    Row candidate_;                     // the current dict's row, when repeats are dropped at once
    std::vector<std::size_t> candidate_layout_;
    std::unordered_map<PyObject*, std::unique_ptr<Key>> keys_;
    std::vector<std::pair<PyObject*, const std::string*>> previous_;
};

// (list of row dicts in result order, list of column names). Each column
// name string is created once for the whole result.
PyRef result_to_py(const ResultSet& result) {
    GcPause pause;
    ResultConverter converter;
    std::vector<PyRef> names;
    names.reserve(result.columns.size());
    PyRef columns = check(PyList_New(static_cast<Py_ssize_t>(result.columns.size())));
    for (std::size_t i = 0; i < result.columns.size(); ++i) {
        names.push_back(converter.column_name(result.columns[i]));
        PyList_SetItem(columns.get(), static_cast<Py_ssize_t>(i), PyRef(names.back()).release());
    }
    PyRef rows = check(PyList_New(static_cast<Py_ssize_t>(result.rows.size())));
    for (std::size_t index = 0; index < result.rows.size(); ++index) {
        PyRef dict = check(PyDict_New());
        std::size_t position = 0;
        for (const Row::Entry& entry : result.rows[index]) {
            // Result rows hold their columns in column order; extra keys (the
            // short names of a join) find their string by name.
            const bool in_order = position < names.size() && entry.first == result.columns[position];
            PyRef key = in_order ? names[position] : converter.column_name(entry.first);
            ++position;
            check_status(PyDict_SetItem(dict.get(), key.get(), converter.value(entry.second).get()));
        }
        PyList_SetItem(rows.get(), static_cast<Py_ssize_t>(index), dict.release());
    }
    return check(PyTuple_Pack(2, rows.get(), columns.get()));
}

}  // namespace

const char execute_query_rows_doc[] =
    "execute_query_rows(sql, rows)\n--\n\nExecute a SQL SELECT on in-memory rows. Returns (rows, columns).";

PyObject* execute_query_rows(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"sql", "rows", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        unpack(args, kwargs, "OO:execute_query_rows", names, slots);
        const std::string sql = arg_str(slots[0], "execute_query_rows", "sql");
        Statement statement = vorn::parse_query(sql);
        const auto* query = std::get_if<SelectQuery>(&statement);
        if (query == nullptr) {
            PyErr_SetString(PyExc_ValueError, "Only SELECT queries supported");
            throw PythonErrorSet{};
        }
        PyObject* list = slots[1];
        if (!PyList_Check(list)) {
            raise_arg_type(list, "execute_query_rows", "rows", "list");
        }
        // Hold the list: converting a value may run Python code that drops it.
        const PyRef held = PyRef::borrow(list);
        InputRows input(*query);
        std::vector<Row> rows;
        rows.reserve(static_cast<std::size_t>(PyList_Size(list)));
        // Indexed afresh each time: that same code may shorten the list.
        for (Py_ssize_t i = 0; i < PyList_Size(list); ++i) {
            const PyRef item = PyRef::borrow(PyList_GetItem(list, i));
            if (!PyDict_Check(item.get())) {
                PyErr_SetString(PyExc_ValueError, "Rows must be list of dicts");
                throw PythonErrorSet{};
            }
            input.add(item.get(), rows);
        }
        return result_to_py(execute_query(*query, std::move(rows), input.filtering()));
    });
}

const char execute_query_folder_doc[] =
    "execute_query_folder(sql, folder)\n--\n\nExecute a SQL query against a folder on disk.";

PyObject* execute_query_folder(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"sql", "folder", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        unpack(args, kwargs, "OO:execute_query_folder", names, slots);
        const std::string sql = arg_str(slots[0], "execute_query_folder", "sql");
        const std::string folder = arg_path(slots[1], "execute_query_folder", "folder");
        Statement statement = vorn::parse_query(sql);
        // The table is loaded before the statement kind is looked at, so a
        // folder without a schema fails the same way for every statement.
        LoadedTable table = vorn::load_table(folder);
        const auto* query = std::get_if<SelectQuery>(&statement);
        if (query == nullptr) {
            PyErr_SetString(PyExc_ValueError, "Only SELECT queries supported in execute_query");
            throw PythonErrorSet{};
        }
        return result_to_py(execute_query(*query, std::move(table.rows)));
    });
}

}  // namespace vorn::py
