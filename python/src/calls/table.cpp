// The class KernTable: one table folder from Python. Each instance owns one
// core Table (schema, row cache); every member converts its arguments, calls
// the Table and converts the result back.

#include <memory>

#include "calls/functions.hpp"
#include "module/borrow.hpp"
#include "module/convert.hpp"
#include "vorn/api/table.hpp"
#include "vorn/base/text.hpp"
#include "vorn/engine/eval.hpp"
#include "vorn/query/parser.hpp"

namespace vorn::py {

namespace {

// Python instance layout: the object header, then the owned core Table and the borrow state that
// each read and write method below enters through a Borrow guard.
struct TableObject {
    PyObject_HEAD
    Table* table;  // owned; null only while construction is unfinished
    // Per-instance state handed to every Borrow; table_new sets it to a fresh value right after
    // allocation.
    BorrowState borrow;
};

// Plain cast with no type check, reached only from the slots of the KernTable type, whose
// instances are allocated with sizeof(TableObject).
TableObject* as_table(PyObject* self) { return reinterpret_cast<TableObject*>(self); }
// Dereferences without a null test: table_new stores the Table before it hands out the instance,
// so methods and properties always find it set.
Table& table_of(PyObject* self) { return *as_table(self)->table; }

// Converts a path through text::to_utf8_lossy on its native form; insert, update, update_many,
// delete and the path property all return paths this way.
PyRef path_to_py(const std::filesystem::path& path) { return make_str(text::to_utf8_lossy(path.native())); }

// CPython keeps every method as a PyCFunction; a three-argument keyword function is cast through a
// generic function pointer, and METH_KEYWORDS in its table entry makes CPython pass the keyword
// dict.
template <PyObject* (*Method)(PyObject*, PyObject*, PyObject*)>
PyCFunction with_keywords() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Method));
}

// Builds the core Table before allocating the Python object. If the Table constructor throws,
// nothing has been allocated. If allocation fails, the unique_ptr still deletes the Table.
PyObject* table_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"path", nullptr};
        PyObject* slots[1] = {nullptr};
        // "O" makes path required, given either by position or by keyword.
        unpack(args, kwargs, "O:KernTable", names, slots);
        const std::string path = arg_path(slots[0], "KernTable", "path");
        auto table = std::make_unique<Table>(path);
        auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
        PyRef self = check(alloc(type, 0));
        // Ownership moves from the unique_ptr to the instance only after allocation has succeeded;
        // from here on, table_dealloc deletes it.
        as_table(self.get())->table = table.release();
        as_table(self.get())->borrow = BorrowState{};
        return self;
    });
}

// Tears down in reverse order of construction: first the Table, then the object memory through the
// type's tp_free, then the reference to the type.
void table_dealloc(PyObject* self) {
    delete as_table(self)->table;
    // The type is read before the memory is freed, because self must not be touched afterwards.
    PyTypeObject* type = Py_TYPE(self);
    auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_object(self);
    // Instances of heap types hold a reference to their type.
    PyRef::steal(reinterpret_cast<PyObject*>(type));
}

// ---------------------------------------------------------------- reads

// Keeps the rows whose value of every filter column displays as the
// filter's value does.
bool matches_filter(const Row& row, const Row& filter) {
    // Every filter entry must match. An empty filter keeps every row, and a filter column missing
    // from the row rejects that row.
    for (const auto& [column, wanted] : filter) {
        const Value* value = row.find(column);
        // Compares display strings rather than typed values, so values of different types match
        // whenever they display as the same text.
        if (value == nullptr || to_display_string(*value) != to_display_string(wanted)) {
            return false;
        }
    }
    return true;
}

// Returns a tuple (rows, messages): the kept rows converted by ResultConverter, and one display
// string for each error the load reported. Those errors are returned, not raised.
PyObject* table_load(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"where", nullptr};
        PyObject* slots[1] = {nullptr};
        // "|$O" makes where optional and keyword-only, so load() and load(where=...) are the
        // accepted forms.
        unpack(args, kwargs, "|$O:load", names, slots);
        // The borrow is taken before the load and held until the lambda returns, so it covers
        // filtering and conversion too.
        const Borrow borrow(as_table(self)->borrow, false);
        const TableLoad loaded = table_of(self).load();
        // kept stores pointers into these rows; they stay valid because loaded lives until the end
        // of the call.
        const std::vector<Row>& all_rows = loaded.snapshot->rows;
        PyObject* where = slots[0];
        std::vector<const Row*> kept;
        // With where absent or None, all rows are kept in load order.
        if (where == nullptr || where == Py_None) {
            for (const Row& row : all_rows) {
                kept.push_back(&row);
            }
        } else if (PyDict_Check(where)) {
            // A dict filter is converted once and then tested against each row with
            // matches_filter.
            const Row filter = dict_to_map(where);
            for (const Row& row : all_rows) {
                if (matches_filter(row, filter)) {
                    kept.push_back(&row);
                }
            }
        } else if (PyUnicode_Check(where)) {
            // The string is wrapped into a full SELECT so the query parser can read it, and only
            // the parsed WHERE expression is used; _t is never looked up. For example,
            // where="status = 'open'" parses as SELECT * FROM _t WHERE status = 'open'.
            const Statement statement = vorn::parse_query("SELECT * FROM _t WHERE " + str_to_utf8(where));
            const auto* select = std::get_if<SelectQuery>(&statement);
            // If the parse yields any statement kind other than SelectQuery, ValueError is raised.
            if (select == nullptr) {
                PyErr_SetString(PyExc_ValueError, "Invalid WHERE clause");
                throw PythonErrorSet{};
            }
            // A parsed SELECT without a WHERE expression is also a ValueError, since there is
            // nothing to evaluate for each row.
            if (!select->where_clause) {
                PyErr_SetString(PyExc_ValueError, "Could not parse WHERE clause");
                throw PythonErrorSet{};
            }
            // One Evaluator serves all rows; a row is kept when the clause evaluates true for it.
            Evaluator evaluator;
            for (const Row& row : all_rows) {
                if (evaluator.evaluate(*select->where_clause, row)) {
                    kept.push_back(&row);
                }
            }
        } else {
            // Any other type for where, such as a list, is rejected.
            PyErr_SetString(PyExc_ValueError, "where must be a dict or a SQL WHERE string");
            throw PythonErrorSet{};
        }
        // A GcPause is created only when at least GcPause::worth_it_from_rows rows are kept. It
        // then lives in the optional until return, covering the creation of every row object.
        std::optional<GcPause> pause;
        if (kept.size() >= GcPause::worth_it_from_rows) {
            pause.emplace();
        }
        ResultConverter converter;
        // The list is created at full size; PyList_SetItem fills each slot and takes over the
        // reference released from the converter's result.
        PyRef rows = check(PyList_New(static_cast<Py_ssize_t>(kept.size())));
        for (std::size_t index = 0; index < kept.size(); ++index) {
            PyList_SetItem(rows.get(), static_cast<Py_ssize_t>(index), converter.row(*kept[index]).release());
        }
        // Load errors become strings in the same order as loaded.errors.
        PyRef messages = check(PyList_New(static_cast<Py_ssize_t>(loaded.errors.size())));
        for (std::size_t index = 0; index < loaded.errors.size(); ++index) {
            PyList_SetItem(messages.get(), static_cast<Py_ssize_t>(index),
                           make_str(loaded.errors[index].display()).release());
        }
        // PyTuple_Pack takes its own references, so the two PyRefs can drop theirs when they go
        // out of scope.
        return check(PyTuple_Pack(2, rows.get(), messages.get()));
    });
}

// Returns a list with one display string for each validation finding, or an empty list when
// validate reports none.
PyObject* table_validate(PyObject* self, PyObject*) {
    return guarded([&] {
        const Borrow borrow(as_table(self)->borrow, false);
        const std::vector<ValidationError> findings = table_of(self).validate();
        PyRef messages = check(PyList_New(static_cast<Py_ssize_t>(findings.size())));
        for (std::size_t index = 0; index < findings.size(); ++index) {
            PyList_SetItem(messages.get(), static_cast<Py_ssize_t>(index),
                           make_str(findings[index].display()).release());
        }
        return messages;
    });
}

// Here, as in execute_sql and the three field operations, the Borrow gets true and is taken only
// after sql has been converted; load, validate, schema_data and the per-file writes pass false.
PyObject* table_query(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"sql", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:query", names, slots);
        const std::string sql = arg_str(slots[0], "query", "sql");
        const Borrow borrow(as_table(self)->borrow, true);
        // projected_result_to_py builds the result; the method docstring describes it as (rows,
        // columns).
        return projected_result_to_py(table_of(self).query_sql(sql));
    });
}

PyObject* table_execute_sql(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"sql", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:execute_sql", names, slots);
        const std::string sql = arg_str(slots[0], "execute_sql", "sql");
        const Borrow borrow(as_table(self)->borrow, true);
        // The string returned by the core execute_sql is handed back as a Python str.
        return make_str(table_of(self).execute_sql(sql));
    });
}

PyObject* table_schema_data(PyObject* self, PyObject*) {
    return guarded([&] {
        const Borrow borrow(as_table(self)->borrow, false);
        // The schema is converted by schema_to_py each time this is called.
        return schema_to_py(table_of(self).schema());
    });
}

// ---------------------------------------------------------------- writes

PyObject* table_insert(PyObject* self, PyObject* args, PyObject* kwargs) {
    // fields is required; body, filename and replace are keyword-only, with the docstring defaults
    // None, None and False.
    return guarded([&] {
        static const char* const names[] = {"fields", "body", "filename", "replace", nullptr};
        PyObject* slots[4] = {nullptr, nullptr, nullptr, nullptr};
        unpack(args, kwargs, "O|$OOO:insert", names, slots);
        // The borrow is taken before the arguments are checked here, unlike in the SQL and field
        // methods.
        const Borrow borrow(as_table(self)->borrow, false);
        PyObject* fields_object = arg_dict(slots[0], "insert", "fields");
        const std::optional<std::string> body = arg_optional_str(slots[1], "insert", "body");
        // filename goes through the file-name helper rather than arg_path.
        const std::optional<std::string> filename = arg_optional_file_name(slots[2], "insert", "filename");
        const bool replace = arg_bool(slots[3], "insert", "replace");
        const Row fields = dict_to_map(fields_object);
        // Returns, as a str, the path that Table::insert reports.
        return path_to_py(table_of(self).insert(fields, body, filename, replace));
    });
}

PyObject* table_update(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"filename", "fields", "body", nullptr};
        PyObject* slots[3] = {nullptr, nullptr, nullptr};
        // filename and fields are required; body is keyword-only and stays nullopt when not given.
        unpack(args, kwargs, "OO|$O:update", names, slots);
        const Borrow borrow(as_table(self)->borrow, false);
        const std::string filename = arg_file_name(slots[0], "update", "filename");
        PyObject* fields_object = arg_dict(slots[1], "update", "fields");
        const std::optional<std::string> body = arg_optional_str(slots[2], "update", "body");
        const Row fields = dict_to_map(fields_object);
        return path_to_py(table_of(self).update(filename, fields, body));
    });
}

PyObject* table_update_many(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"filenames", "fields", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        unpack(args, kwargs, "OO:update_many", names, slots);
        const Borrow borrow(as_table(self)->borrow, false);
        // All conversion happens before the loop, so if filenames or fields fail to convert, no
        // file has been updated yet.
        const std::vector<std::string> filenames = arg_file_name_sequence(slots[0], "update_many", "filenames");
        PyObject* fields_object = arg_dict(slots[1], "update_many", "fields");
        const Row fields = dict_to_map(fields_object);
        PyRef paths = check(PyList_New(0));
        // Files are updated one at a time in the given order, each with the same fields and no
        // body change; an empty sequence returns an empty list.
        for (const std::string& filename : filenames) {
            try {
                const PyRef path = path_to_py(table_of(self).update(filename, fields, std::nullopt));
                check_status(PyList_Append(paths.get(), path.get()));
            } catch (const VornError& failure) {
                PyErr_SetString(PyExc_RuntimeError, (filename + ": " + failure.display()).c_str());
                throw PythonErrorSet{};
            }
        }
        return paths;
    });
}

PyObject* table_delete(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"filename", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:delete", names, slots);
        const Borrow borrow(as_table(self)->borrow, false);
        const std::string filename = arg_file_name(slots[0], "delete", "filename");
        // Returns, as a str, the path that delete_file reports.
        return path_to_py(table_of(self).delete_file(filename));
    });
}

PyObject* table_rename_field(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"old_name", "new_name", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        unpack(args, kwargs, "OO:rename_field", names, slots);
        const std::string old_name = arg_str(slots[0], "rename_field", "old_name");
        const std::string new_name = arg_str(slots[1], "rename_field", "new_name");
        const Borrow borrow(as_table(self)->borrow, true);
        // The size_t result of rename_field comes back as a Python int; drop_field and
        // merge_fields do the same.
        return check(PyLong_FromSize_t(table_of(self).rename_field(old_name, new_name)));
    });
}

PyObject* table_drop_field(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"name", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:drop_field", names, slots);
        const std::string name = arg_str(slots[0], "drop_field", "name");
        const Borrow borrow(as_table(self)->borrow, true);
        return check(PyLong_FromSize_t(table_of(self).drop_field(name)));
    });
}

PyObject* table_merge_fields(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"sources", "into", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        unpack(args, kwargs, "OO:merge_fields", names, slots);
        // sources must be a sequence of str and is converted in full before the borrow is taken.
        const std::vector<std::string> sources = arg_str_sequence(slots[0], "merge_fields", "sources");
        const std::string into = arg_str(slots[1], "merge_fields", "into");
        const Borrow borrow(as_table(self)->borrow, true);
        return check(PyLong_FromSize_t(table_of(self).merge_fields(sources, into)));
    });
}

// ---------------------------------------------------------------- properties

PyObject* table_name(PyObject* self, void*) {
    // The name property reads the table name from the schema. Neither property takes a borrow.
    return guarded([&] { return make_str(table_of(self).schema().table); });
}

PyObject* table_path(PyObject* self, void*) {
    return guarded([&] { return path_to_py(table_of(self).path()); });
}

// Flag pair used by every keyword-taking method in the table below.
constexpr int keyword_call = METH_VARARGS | METH_KEYWORDS;

// Each docstring starts with the "name($self, ...)\n--\n\n" form, which CPython exposes as
// __text_signature__. The zeroed entry at the end ends the table.
PyMethodDef table_methods[] = {
    {"schema_data", table_schema_data, METH_NOARGS, "schema_data($self)\n--\n\n"},
    {"load", with_keywords<table_load>(), keyword_call,
     "load($self, *, where=...)\n--\n\nLoad rows from the table. Optionally filter with where={\"field\": \"value\"}."},
    {"validate", table_validate, METH_NOARGS, "validate($self)\n--\n\n"},
    {"insert", with_keywords<table_insert>(), keyword_call,
     "insert($self, fields, *, body=None, filename=None, replace=False)\n--\n\n"},
    {"update", with_keywords<table_update>(), keyword_call, "update($self, filename, fields, *, body=None)\n--\n\n"},
    {"update_many", with_keywords<table_update_many>(), keyword_call,
     "update_many($self, filenames, fields)\n--\n\nUpdate multiple files with the same field values.\n"
     "Returns list of updated file paths."},
    {"delete", with_keywords<table_delete>(), keyword_call, "delete($self, filename)\n--\n\n"},
    {"execute_sql", with_keywords<table_execute_sql>(), keyword_call, "execute_sql($self, sql)\n--\n\n"},
    {"query", with_keywords<table_query>(), keyword_call,
     "query($self, sql)\n--\n\nExecute a SELECT query and return structured results.\n"
     "Returns (rows: list[dict], columns: list[str])."},
    {"rename_field", with_keywords<table_rename_field>(), keyword_call,
     "rename_field($self, old_name, new_name)\n--\n\n"},
    {"drop_field", with_keywords<table_drop_field>(), keyword_call, "drop_field($self, name)\n--\n\n"},
    {"merge_fields", with_keywords<table_merge_fields>(), keyword_call, "merge_fields($self, sources, into)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Both setters are null, so assigning to name or path from Python raises AttributeError.
PyGetSetDef table_properties[] = {
    {"name", table_name, nullptr, nullptr, nullptr},
    {"path", table_path, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

char table_doc[] = "KernTable(path)\n--\n\n";

// Slots for PyType_FromSpec, ended by the {0, nullptr} entry.
PyType_Slot table_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(table_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(table_dealloc)},
    {Py_tp_methods, table_methods},
    {Py_tp_getset, table_properties},
    {Py_tp_doc, table_doc},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE the class cannot be subclassed from Python. The basic size of
// sizeof(TableObject) makes tp_alloc reserve room for the C++ fields.
PyType_Spec table_spec = {
    "vorn._native.KernTable",
    sizeof(TableObject),
    0,
    Py_TPFLAGS_DEFAULT,
    table_slots,
};

}  // namespace

// Creates a new heap type on each call; the caller receives the only reference.
PyRef make_table_type() { return check(PyType_FromSpec(&table_spec)); }

}  // namespace vorn::py
