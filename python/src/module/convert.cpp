// Conversions between Python objects and core values, rows, YAML trees,
// schemas and findings, and the garbage-collector pause for large results.

#include "module/convert.hpp"

#include <optional>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace vorn::py {

PyRef yaml_value_to_py(const yaml::Node& node) {
    using Kind = yaml::Node::Kind;
    switch (node.kind) {
        case Kind::Null:
        case Kind::Tagged:
            return PyRef::borrow(Py_None);
        case Kind::Bool:
            return py_bool(node.boolean);
        case Kind::Int:
            return check(PyLong_FromLongLong(node.integer));
        case Kind::UInt:
            return check(PyFloat_FromDouble(static_cast<double>(node.unsigned_integer)));
        case Kind::Float:
            return check(PyFloat_FromDouble(node.real));
        case Kind::String:
            return make_str(node.text);
        case Kind::Sequence: {
            PyRef list = check(PyList_New(static_cast<Py_ssize_t>(node.items.size())));
            for (std::size_t i = 0; i < node.items.size(); ++i) {
                // PyList_SetItem steals the reference.
                PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), yaml_value_to_py(node.items[i]).release());
            }
            return list;
        }
        case Kind::Mapping: {
            PyRef dict = check(PyDict_New());
            for (const yaml::MappingEntry& entry : node.entries) {
                const yaml::Node& key = entry.key.untagged();
                if (key.kind != Kind::String) {
                    continue;
                }
                PyRef key_object = make_str(key.text);
                PyRef value = yaml_value_to_py(entry.value);
                check_status(PyDict_SetItem(dict.get(), key_object.get(), value.get()));
            }
            return dict;
        }
    }
    return PyRef::borrow(Py_None);
}

// ---------------------------------------------------------------- to Value

Value text_to_value(std::string_view text) {
    if (text_is_plain(text)) {
        return Value(std::string(text));
    }
    if (const std::optional<DateTime> moment = parse_datetime(text)) {
        return Value(*moment);
    }
    if (const std::optional<Date> date = parse_date(text)) {
        return Value(*date);
    }
    return Value(std::string(text));
}

void assign_text_value(Value& target, std::string_view text) {
    if (target.kind() == Value::Kind::String && text_is_plain(text)) {
        target.as_string().assign(text);
        return;
    }
    target = text_to_value(text);
}

namespace {

// Rule 3 and 4 for objects that are not plain ints or floats: __index__
// within the 64-bit range gives Int, __float__ gives Float; a protocol that
// raises just means the rule does not apply.
std::optional<Value> number_protocol_value(PyObject* object) {
    if (PyObject_HasAttrString(object, "__index__")) {
        PyRef index = PyRef::steal(PyNumber_Index(object));
        if (index) {
            int overflow = 0;
            const long long number = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
            if (overflow == 0 && !(number == -1 && PyErr_Occurred())) {
                return Value(static_cast<std::int64_t>(number));
            }
        }
        PyErr_Clear();
    }
    if (PyObject_HasAttrString(object, "__float__")) {
        const double number = PyFloat_AsDouble(object);
        if (!(number == -1.0 && PyErr_Occurred())) {
            return Value(number);
        }
        PyErr_Clear();
    }
    return std::nullopt;
}

// Converts the entries of `dict` in iteration order, calling `put` for each.
// Works on a snapshot of the items, so Python code run by a nested str() can
// never make us read an entry that is gone; a size change stops the
// conversion with RuntimeError.
template <typename Put>
void for_each_entry(PyObject* dict, Put&& put) {
    const Py_ssize_t size = PyDict_Size(dict);
    PyRef items = check(PyDict_Items(dict));
    const Py_ssize_t count = PyList_Size(items.get());
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* pair = PyList_GetItem(items.get(), i);  // borrowed, kept alive by `items`
        PyObject* key = PyTuple_GetItem(pair, 0);
        PyObject* value = PyTuple_GetItem(pair, 1);
        if (!PyUnicode_Check(key)) {
            PyRef type_name = check(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(key)), "__name__"));
            PyErr_Format(PyExc_TypeError, "dict keys must be str, not %U", type_name.get());
            throw PythonErrorSet{};
        }
        put(str_to_utf8(key), value);
        if (PyDict_Size(dict) != size) {
            PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during conversion");
            throw PythonErrorSet{};
        }
    }
}

// The dicts whose conversion is under way, outermost first. A dict met again
// among them holds itself, which would recurse forever; and since each level
// takes a frame of the C stack, nesting is bounded too, so that no input can
// overflow it.
class OpenDicts {
public:
    // Marks `dict` as open for the life of the guard.
    class Guard {
    public:
        Guard(OpenDicts& open, PyObject* dict) : open_(open) {
            if (std::find(open.dicts_.begin(), open.dicts_.end(), dict) != open.dicts_.end()) {
                PyErr_SetString(PyExc_ValueError, "cannot convert a dict that contains itself");
                throw PythonErrorSet{};
            }
            if (open.dicts_.size() >= max_nesting_depth) {
                PyErr_Format(PyExc_ValueError, "cannot convert dicts nested more than %zu levels deep",
                             max_nesting_depth);
                throw PythonErrorSet{};
            }
            open.dicts_.push_back(dict);
        }
        ~Guard() { open_.dicts_.pop_back(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        OpenDicts& open_;
    };

private:
    std::vector<PyObject*> dicts_;
};

Value convert(PyObject* object, OpenDicts& open);

Dict convert_dict(PyObject* dict, OpenDicts& open) {
    const OpenDicts::Guard guard(open, dict);
    Dict map;
    // The keys of a Python dict are distinct texts, so none needs looking for.
    for_each_entry(dict, [&](std::string key, PyObject* value) {
        map.entries.push_back(DictEntry{std::move(key), convert(value, open)});
    });
    return map;
}

Value convert(PyObject* object, OpenDicts& open) {
    if (object == Py_None) {
        return Value();
    }
    if (PyBool_Check(object)) {
        return Value(object == Py_True);
    }
    if (PyLong_Check(object)) {
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(object, &overflow);
        if (overflow == 0) {
            if (number == -1 && PyErr_Occurred()) {
                throw PythonErrorSet{};
            }
            return Value(static_cast<std::int64_t>(number));
        }
        const double real = PyLong_AsDouble(object);
        if (!(real == -1.0 && PyErr_Occurred())) {
            return Value(real);
        }
        // Too large even for a float: falls through to its printed form.
        PyErr_Clear();
        return Value(str_of(object));
    }
    if (PyFloat_Check(object)) {
        return Value(PyFloat_AsDouble(object));
    }
    const bool exact_container = PyUnicode_CheckExact(object) || PyDict_CheckExact(object) || PyList_CheckExact(object);
    if (!exact_container) {
        if (std::optional<Value> number = number_protocol_value(object)) {
            return std::move(*number);
        }
    }
    if (PyUnicode_Check(object)) {
        return text_to_value(Utf8View(object).text());
    }
    if (PyDict_Check(object)) {
        return Value(convert_dict(object, open));
    }
    if (PyList_Check(object)) {
        List items;
        // Indexed afresh each time: str() of an item may run code that
        // shortens the list.
        for (Py_ssize_t i = 0; i < PyList_Size(object); ++i) {
            PyRef item = PyRef::borrow(PyList_GetItem(object, i));
            items.push_back(PyUnicode_Check(item.get()) ? str_to_utf8(item.get()) : str_of(item.get()));
        }
        return Value(std::move(items));
    }
    return Value(str_of(object));
}

}  // namespace

Value py_to_value(PyObject* object) {
    OpenDicts open;
    return convert(object, open);
}

Row dict_to_map(PyObject* dict) {
    // The row itself is not counted as a level: the reader of the caller's
    // dicts converts a column's value alone, and must meet the same bound.
    // A row holding itself is still refused, one level down.
    OpenDicts open;
    Row row;
    // The keys of a Python dict are distinct texts, so none needs looking for.
    for_each_entry(dict, [&](std::string key, PyObject* value) { row.append(std::move(key), convert(value, open)); });
    return row;
}

// ---------------------------------------------------------------- to Python

namespace {

// Calls `type` with integer arguments. A tuple built here costs a fraction of
// PyObject_CallFunction, which parses its format string on every call; that
// parse was the largest part of making each date-time of a loaded table.
// Python's date and datetime hold the years 1 to 9999; a document or date
// arithmetic can reach further. Such a value is given as its text, so that
// no stored value makes a table unreadable from Python.
bool python_holds_year(std::int32_t year) noexcept { return year >= 1 && year <= 9999; }

PyRef call_with_integers(PyObject* type, std::initializer_list<std::int64_t> arguments) {
    PyRef tuple = check(PyTuple_New(static_cast<Py_ssize_t>(arguments.size())));
    Py_ssize_t index = 0;
    for (const std::int64_t argument : arguments) {
        PyTuple_SetItem(tuple.get(), index++, check(PyLong_FromLongLong(argument)).release());
    }
    return check(PyObject_Call(type, tuple.get(), nullptr));
}

}  // namespace

PyRef ResultConverter::text(std::string_view text) {
    // Short enough to be stored without an allocation of its own.
    constexpr std::size_t longest = 15;
    constexpr std::size_t most_entries = 256;
    if (text.size() > longest || !shares_objects_) {
        return make_str(text);
    }
    // The cache grows with the texts met, so that a small result does not
    // pay for a large one; growing just empties it.
    if (texts_.size() < most_entries && ++texts_met_ > 4 * texts_.size()) {
        texts_.assign(std::clamp<std::size_t>(2 * texts_.size(), 16, most_entries), CachedText{});
    }
    CachedText& entry = texts_[std::hash<std::string_view>{}(text) % texts_.size()];
    if (!entry.object || entry.text != text) {
        entry.object = make_str(text);
        entry.text.assign(text);
    }
    return entry.object;
}

PyRef ResultConverter::value(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null: return PyRef::borrow(Py_None);
        case Value::Kind::String: return text(value.as_string());
        case Value::Kind::Int: return check(PyLong_FromLongLong(value.as_int()));
        case Value::Kind::Float: return check(PyFloat_FromDouble(value.as_float()));
        case Value::Kind::Bool: return py_bool(value.as_bool());
        case Value::Kind::Date: {
            const std::int32_t days = value.as_date().days;
            if (auto found = dates_.find(days); found != dates_.end() && shares_objects_) {
                return found->second;
            }
            if (!date_type_) {
                PyRef module = check(PyImport_ImportModule("datetime"));
                date_type_ = check(PyObject_GetAttrString(module.get(), "date"));
            }
            const CivilDate civil = civil_from_date(value.as_date());
            if (!python_holds_year(civil.year)) {
                return text(to_display_string(value));
            }
            PyRef date = call_with_integers(date_type_.get(), {civil.year, civil.month, civil.day});
            if (shares_objects_) {
                dates_.emplace(days, date);
            }
            return date;
        }
        case Value::Kind::DateTime: {
            if (!datetime_type_) {
                PyRef module = check(PyImport_ImportModule("datetime"));
                datetime_type_ = check(PyObject_GetAttrString(module.get(), "datetime"));
            }
            const DateTime moment = value.as_datetime();
            std::int64_t days = moment.seconds / 86400;
            std::int64_t second_of_day = moment.seconds % 86400;
            if (second_of_day < 0) {
                second_of_day += 86400;
                --days;
            }
            const CivilDate civil = civil_from_date(Date{static_cast<std::int32_t>(days)});
            if (!python_holds_year(civil.year)) {
                return text(to_display_string(value));
            }
            // Fractional seconds are dropped on purpose.
            return call_with_integers(datetime_type_.get(), {civil.year, civil.month, civil.day, second_of_day / 3600,
                                                             second_of_day / 60 % 60, second_of_day % 60});
        }
        case Value::Kind::List: {
            const List& items = value.as_list();
            PyRef list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
            for (std::size_t i = 0; i < items.size(); ++i) {
                PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), text(items[i]).release());
            }
            return list;
        }
        case Value::Kind::Dict: {
            PyRef dict = check(PyDict_New());
            for (const DictEntry& entry : value.as_dict().entries) {
                // Keys of nested dicts repeat across rows as column names do.
                check_status(PyDict_SetItem(dict.get(), column_name(entry.key).get(), this->value(entry.value).get()));
            }
            return dict;
        }
    }
    return PyRef::borrow(Py_None);
}

PyRef ResultConverter::column_name(std::string_view name) {
    auto found = names_.find(name);
    if (found != names_.end()) {
        return found->second;
    }
    PyRef text = make_str(name);
    names_.emplace(std::string(name), text);
    return text;
}

PyRef ResultConverter::row(const Row& row) {
    const bool same_shape = shape_.size() == row.size() &&
                            std::equal(row.begin(), row.end(), shape_.begin(),
                                       [](const Row::Entry& entry, const std::string& name) { return entry.first == name; });
    if (!same_shape) {
        shape_.clear();
        shape_keys_.clear();
        for (const Row::Entry& entry : row) {
            shape_.push_back(entry.first);
            shape_keys_.push_back(column_name(entry.first).get());  // kept alive by names_
        }
    }
    PyRef dict = keyed_row(shape_keys_);
    std::size_t index = 0;
    for (const Row::Entry& entry : row) {
        check_status(PyDict_SetItem(dict.get(), shape_keys_[index++], value(entry.second).get()));
    }
    return dict;
}

PyRef ResultConverter::keyed_row(const std::vector<PyObject*>& keys) {
    if (!keyed_template_ || keys != keyed_shape_) {
        keyed_shape_ = keys;
        keyed_template_ = check(PyDict_New());
        for (PyObject* key : keys) {
            check_status(PyDict_SetItem(keyed_template_.get(), key, Py_None));
        }
    }
    return check(PyDict_Copy(keyed_template_.get()));
}

PyRef ResultConverter::projected_row(const Row& row, const std::vector<std::string>& columns) {
    PyRef dict = check(PyDict_New());
    for (const std::string& column : columns) {
        const Value* cell = row.find(column);
        PyRef converted = cell != nullptr ? value(*cell) : PyRef::borrow(Py_None);
        check_status(PyDict_SetItem(dict.get(), column_name(column).get(), converted.get()));
    }
    return dict;
}

GcPause::GcPause() {
    // The module is loaded already, almost always: looked up in sys.modules
    // rather than through the import machinery, which costs more than a
    // small query.
    const PyRef name = PyRef::steal(PyUnicode_InternFromString("gc"));
    gc_module_ = PyRef::steal(name ? PyImport_GetModule(name.get()) : nullptr);
    if (!gc_module_ && !PyErr_Occurred()) {
        gc_module_ = PyRef::steal(PyImport_ImportModule("gc"));
    }
    if (!gc_module_) {
        PyErr_Clear();  // without the module there is nothing to pause
        return;
    }
    PyRef enabled = PyRef::steal(PyObject_CallMethod(gc_module_.get(), "isenabled", nullptr));
    was_enabled_ = enabled && enabled.get() == Py_True;
    if (was_enabled_) {
        PyRef ignored = PyRef::steal(PyObject_CallMethod(gc_module_.get(), "disable", nullptr));
    }
    PyErr_Clear();
}

GcPause::~GcPause() {
    if (!was_enabled_) {
        return;
    }
    // Keep an exception that is on its way out while the collector is switched back on.
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyRef ignored = PyRef::steal(PyObject_CallMethod(gc_module_.get(), "enable", nullptr));
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
}

PyRef value_to_py(const Value& value) {
    ResultConverter converter;
    return converter.value(value);
}

namespace {

PyRef column_list(const std::vector<std::string>& names, ResultConverter& converter) {
    PyRef columns = check(PyList_New(static_cast<Py_ssize_t>(names.size())));
    for (std::size_t i = 0; i < names.size(); ++i) {
        PyList_SetItem(columns.get(), static_cast<Py_ssize_t>(i), converter.column_name(names[i]).release());
    }
    return columns;
}

}  // namespace

PyRef column_names_to_py(const std::vector<std::string>& names) {
    ResultConverter converter;
    return column_list(names, converter);
}

PyRef result_set_to_py(const ResultSet& result) {
    std::optional<GcPause> pause;
    if (result.rows.size() >= GcPause::worth_it_from_rows) {
        pause.emplace();
    }
    ResultConverter converter;
    PyRef columns = column_list(result.columns, converter);
    PyRef rows = check(PyList_New(static_cast<Py_ssize_t>(result.rows.size())));
    for (std::size_t index = 0; index < result.rows.size(); ++index) {
        // Keys in the row's own order: the result columns, then any extra
        // keys (the short names of a join).
        PyList_SetItem(rows.get(), static_cast<Py_ssize_t>(index), converter.row(result.rows[index]).release());
    }
    return check(PyTuple_Pack(2, rows.get(), columns.get()));
}

PyRef projected_result_to_py(const ResultSet& result) {
    std::optional<GcPause> pause;
    if (result.rows.size() >= GcPause::worth_it_from_rows) {
        pause.emplace();
    }
    ResultConverter converter;
    PyRef columns = column_list(result.columns, converter);
    std::vector<PyObject*> keys;
    for (const std::string& name : result.columns) {
        keys.push_back(converter.column_name(name).get());  // kept alive by the converter
    }
    PyRef rows = check(PyList_New(static_cast<Py_ssize_t>(result.rows.size())));
    for (std::size_t index = 0; index < result.rows.size(); ++index) {
        const Row& row = result.rows[index];
        PyRef dict = converter.keyed_row(keys);
        for (std::size_t column = 0; column < keys.size(); ++column) {
            if (const Value* value = row.find(result.columns[column])) {
                check_status(PyDict_SetItem(dict.get(), keys[column], converter.value(*value).get()));
            }
        }
        PyList_SetItem(rows.get(), static_cast<Py_ssize_t>(index), dict.release());
    }
    return check(PyTuple_Pack(2, rows.get(), columns.get()));
}

PyRef row_to_dict(const Row& row) {
    ResultConverter converter;
    return converter.row(row);
}

PyRef row_to_projected_dict(const Row& row, const std::vector<std::string>& columns) {
    ResultConverter converter;
    return converter.projected_row(row, columns);
}

PyRef schema_to_py(const Schema& schema) {
    PyRef result = check(PyDict_New());
    set_item(result.get(), "table", make_str(schema.table));
    set_item(result.get(), "primary_key", make_str(schema.primary_key));
    set_item(result.get(), "h1_required", py_bool(schema.h1_required));

    PyRef fields = check(PyDict_New());
    for (const auto& [name, field] : schema.frontmatter) {
        PyRef definition = check(PyDict_New());
        set_item(definition.get(), "type", make_str(field_type_name(field.field_type)));
        set_item(definition.get(), "required", py_bool(field.required));
        if (field.enum_values) {
            PyRef allowed = check(PyList_New(0));
            for (const std::string& item : *field.enum_values) {
                check_status(PyList_Append(allowed.get(), make_str(item).get()));
            }
            set_item(definition.get(), "enum", allowed);
        }
        check_status(PyDict_SetItem(fields.get(), make_str(name).get(), definition.get()));
    }
    set_item(result.get(), "frontmatter", fields);

    PyRef sections = check(PyDict_New());
    for (const auto& [name, section] : schema.sections) {
        PyRef definition = check(PyDict_New());
        set_item(definition.get(), "type", make_str(section.section_type));
        set_item(definition.get(), "required", py_bool(section.required));
        check_status(PyDict_SetItem(sections.get(), make_str(name).get(), definition.get()));
    }
    set_item(result.get(), "sections", sections);

    PyRef rules = check(PyDict_New());
    set_item(rules.get(), "reject_unknown_frontmatter", py_bool(schema.rules.reject_unknown_frontmatter));
    set_item(rules.get(), "reject_unknown_sections", py_bool(schema.rules.reject_unknown_sections));
    set_item(rules.get(), "reject_duplicate_sections", py_bool(schema.rules.reject_duplicate_sections));
    set_item(rules.get(), "normalize_numbered_headings", py_bool(schema.rules.normalize_numbered_headings));
    set_item(result.get(), "rules", rules);
    return result;
}

PyRef validation_error_to_py(const ValidationError& error) {
    PyRef result = check(PyDict_New());
    set_item(result.get(), "file_path", make_str(error.file_path));
    set_item(result.get(), "error_type", make_str(error_type_name(error.error_type)));
    set_item(result.get(), "message", make_str(error.message));
    set_item(result.get(), "field", error.field ? make_str(*error.field) : PyRef::borrow(Py_None));
    set_item(result.get(), "line_number",
             error.line_number ? check(PyLong_FromSize_t(*error.line_number)) : PyRef::borrow(Py_None));
    return result;
}

}  // namespace vorn::py
