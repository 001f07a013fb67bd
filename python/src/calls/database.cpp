// The class KernDatabase: a database directory from Python. Each instance
// owns one core Database (configuration, a table handle per folder with its
// row cache); queries, statements and deletes read the directory again at
// each call, through those handles' caches.

#include <memory>

#include "calls/functions.hpp"
#include "module/convert.hpp"
#include "vorn/api/database.hpp"
#include "vorn/api/executor.hpp"
#include "vorn/api/subqueries.hpp"
#include "vorn/base/text.hpp"
#include "vorn/query/parser.hpp"

namespace vorn::py {

namespace {

// Instance layout of KernDatabase: the Python header followed by the core Database, which
// database_new creates and database_dealloc deletes; its size is the basic size given in
// database_spec.
struct DatabaseObject {
    PyObject_HEAD
    Database* database;  // owned
};

// Assumes self is a KernDatabase built by database_new; the pointer is not checked for null.
Database& database_of(PyObject* self) { return *reinterpret_cast<DatabaseObject*>(self)->database; }

// Python calls a METH_KEYWORDS method with three arguments, but the method table stores a
// two-argument PyCFunction, so each handler is cast; going through void (*)() is the form GCC's
// -Wcast-function-type leaves unwarned.
template <PyObject* (*Method)(PyObject*, PyObject*, PyObject*)>
PyCFunction with_keywords() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Method));
}

// Never returns: the ValueError is set first, then PythonErrorSet unwinds the C++ frames with that
// Python error pending.
[[noreturn]] void value_error(const std::string& message) {
    PyErr_SetString(PyExc_ValueError, message.c_str());
    throw PythonErrorSet{};
}

PyRef string_list(const std::vector<std::string>& texts) {
    PyRef list = check(PyList_New(static_cast<Py_ssize_t>(texts.size())));
    for (std::size_t index = 0; index < texts.size(); ++index) {
        // PyList_SetItem steals the reference, so release() hands the new string to the list; if a
        // throw comes midway, the slots not yet filled are still null, which list deallocation
        // tolerates.
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(index), make_str(texts[index]).release());
    }
    return list;
}

// The core Database is built before the Python object, so a bad path raises before any allocation;
// the unique_ptr frees it if tp_alloc fails, and the object takes ownership only after allocation
// succeeded.
PyObject* database_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"path", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:KernDatabase", names, slots);
        const std::string path = arg_path(slots[0], "KernDatabase", "path");
        auto database = std::make_unique<Database>(path);
        // The type is a heap type made by PyType_FromSpec, so tp_alloc is read through
        // PyType_GetSlot.
        auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
        PyRef self = check(alloc(type, 0));
        reinterpret_cast<DatabaseObject*>(self.get())->database = database.release();
        return self;
    });
}

// Frees the core Database, then the object's memory, then drops the reference every heap-type
// instance holds on its type; the type is read before tp_free because self is gone afterwards.
void database_dealloc(PyObject* self) {
    delete reinterpret_cast<DatabaseObject*>(self)->database;
    PyTypeObject* type = Py_TYPE(self);
    auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_object(self);
    PyRef::steal(reinterpret_cast<PyObject*>(type));
}

PyObject* database_name(PyObject* self, void*) {
    return guarded([&] { return make_str(database_of(self).config().name); });
}

PyObject* database_table_names(PyObject* self, void*) {
    return guarded([&] { return string_list(database_of(self).table_names()); });
}

PyObject* database_view_names(PyObject* self, void*) {
    return guarded([&] {
        std::vector<std::string> names;
        // Reads the configuration file again at each access, unlike name, which uses the
        // Database's own configuration, so views declared on disk since construction are listed.
        for (const ViewDef& view : load_database_config(database_of(self).path()).views) {
            names.push_back(view.name);
        }
        return string_list(names);
    });
}

PyObject* database_table(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"name", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:table", names, slots);
        const std::string name = arg_str(slots[0], "table", "name");
        std::string folder;
        try {
            // The handle can write, so a name two folders declare is refused
            // as a write to it would be.
            folder = database_of(self).table_for_writing(name).path().native();
        } catch (const VornError& failure) {
            // The core error's display text becomes a ValueError.
            value_error(failure.display());
        }
        // A new handle of its own: its cache and lifetime are the caller's.
        const PyRef module = check(PyImport_ImportModule("vorn._native"));
        const PyRef type = check(PyObject_GetAttrString(module.get(), "KernTable"));
        // Decoded with the filesystem encoding, so a folder name that is not valid UTF-8 still
        // reaches KernTable as the same folder.
        const PyRef path = check(PyUnicode_DecodeFSDefaultAndSize(folder.data(), static_cast<Py_ssize_t>(folder.size())));
        return check(PyObject_CallFunctionObjArgs(type.get(), path.get(), nullptr));
    });
}

// The FROM table a statement reads its rows from (the derived table's, or
// nothing for a join), when the tables do not have it.
const std::string* missing_table(const SelectQuery& query, const TableMap& tables) {
    if (!query.joins.empty()) {
        return nullptr;
    }
    // For a derived table the check names the inner query's table: for SELECT * FROM (SELECT a
    // FROM notes) it is notes that must exist.
    const std::string& name = query.from_subquery ? (*query.from_subquery)->table : query.table;
    return tables.count(name) == 0 ? &name : nullptr;
}

PyObject* database_query(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"sql", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:query", names, slots);
        const std::string sql = arg_str(slots[0], "query", "sql");
        // Parse failures are not caught here; only a statement of another kind is refused with a
        // ValueError.
        const Statement statement = vorn::parse_query(sql);
        const auto* select = std::get_if<SelectQuery>(&statement);
        if (select == nullptr) {
            value_error("Only SELECT queries supported");
        }
        // The findings go unread: foreign keys are not checked, and only the
        // views the statement reads are run.
        LoadedDatabase loaded = database_of(self).load(Database::LoadFor{false, select});
        // Common table expressions are added to the loaded tables before the check, so a FROM that
        // names a CTE is not reported missing.
        add_common_tables(*select, loaded.tables);
        if (const std::string* missing = missing_table(*select, loaded.tables)) {
            value_error("Table '" + *missing + "' not found");
        }
        // Runs the statement with its subqueries against the loaded tables and converts the
        // projected rows and columns for Python.
        return projected_result_to_py(run_with_subqueries(*select, loaded.tables));
    });
}

PyObject* database_execute(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"sql", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:execute", names, slots);
        const std::string sql = arg_str(slots[0], "execute", "sql");
        const Statement statement = vorn::parse_query(sql);
        // Runs whatever statement was parsed; the findings are ignored.
        auto [result, findings] = execute(database_of(self), statement, sql);
        // The check comes after execute, so a SELECT has already run by the time it is refused.
        if (result.rows) {
            value_error("Use query() for SELECT statements");
        }
        return make_str(result.message);
    });
}

PyObject* database_delete(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"table_name", "where_sql", "cascade", "restrict", "dry_run", nullptr};
        PyObject* slots[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
        // table_name is required, where_sql may be given by position, and the three flags are
        // keyword-only.
        unpack(args, kwargs, "O|O$OOO:delete", names, slots);
        const std::string table_name = arg_str(slots[0], "delete", "table_name");
        const std::optional<std::string> where_sql = arg_optional_str(slots[1], "delete", "where_sql");
        const bool cascade = arg_bool(slots[2], "delete", "cascade");
        const bool restrict = arg_bool(slots[3], "delete", "restrict");
        const bool dry_run = arg_bool(slots[4], "delete", "dry_run");
        // The two modes contradict each other, so asking for both is refused before anything is
        // parsed.
        if (cascade && restrict) {
            value_error("Cannot use both cascade and restrict");
        }
        // The condition is parsed alone, and the flags alone choose the mode:
        // a condition that brings its own CASCADE or RESTRICT, or anything
        // else beyond a condition, is refused.
        const std::string text = "DELETE FROM " + table_name + (where_sql ? " WHERE " + *where_sql : std::string());
        Statement statement = vorn::parse_query(text);
        auto* delete_query = std::get_if<DeleteQuery>(&statement);
        if (delete_query == nullptr) {
            value_error("Not a DELETE statement");
        }
        // Comparing the parsed table with table_name also refuses a table_name that carries extra
        // text of its own, since that would not parse back as the same name.
        if (delete_query->mode != DeleteMode::Default || delete_query->table != table_name) {
            value_error("where_sql must be a condition only: " + where_sql.value_or(std::string()));
        }
        // The mode is set only after the check, from the flags alone; with neither flag it stays
        // Default.
        delete_query->mode = cascade ? DeleteMode::Cascade : restrict ? DeleteMode::Restrict : DeleteMode::Default;
        Database& database = database_of(self);
        if (!dry_run) {
            auto [result, findings] = execute(database, statement, text);
            if (result.rows) {
                value_error("Unexpected result");
            }
            return make_str(result.message);
        }
        DeletePreview preview;
        try {
            database.refresh();
            preview = preview_delete(database, *delete_query);
        } catch (const VornError& failure) {
            // Errors of kind Other become a ValueError with the bare message; any other kind is
            // rethrown unchanged.
            if (failure.kind() == VornError::Kind::Other) {
                value_error(failure.message());
            }
            throw;
        }
        // A dry run returns a dict of three string lists in place of a message.
        PyRef result = check(PyDict_New());
        set_item(result.get(), "primary_deletes", string_list(preview.primary_deletes));
        set_item(result.get(), "cascade_actions", string_list(preview.cascade_actions));
        set_item(result.get(), "restrict_violations", string_list(preview.restrict_violations));
        return result;
    });
}

PyObject* database_rename(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"table_name", "old_filename", "new_filename", nullptr};
        PyObject* slots[3] = {nullptr, nullptr, nullptr};
        unpack(args, kwargs, "OOO:rename", names, slots);
        const std::string table_name = arg_str(slots[0], "rename", "table_name");
        const std::string old_filename = arg_file_name(slots[1], "rename", "old_filename");
        const std::string new_filename = arg_file_name(slots[2], "rename", "new_filename");
        return make_str(database_of(self).rename(table_name, old_filename, new_filename));
    });
}

PyObject* database_rename_table(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"old_name", "new_name", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        unpack(args, kwargs, "OO:rename_table", names, slots);
        const std::string old_name = arg_str(slots[0], "rename_table", "old_name");
        const std::string new_name = arg_str(slots[1], "rename_table", "new_name");
        return make_str(database_of(self).rename_table(old_name, new_name));
    });
}

// Every method takes both positional and keyword arguments, matching the three-argument handlers.
constexpr int keyword_call = METH_VARARGS | METH_KEYWORDS;

// Ends with a null entry; each docstring opens with a signature line followed by "--" and a blank
// line, which CPython reads as __text_signature__.
PyMethodDef database_methods[] = {
    {"table", with_keywords<database_table>(), keyword_call, "table($self, name)\n--\n\n"},
    {"query", with_keywords<database_query>(), keyword_call,
     "query($self, sql)\n--\n\nExecute a SQL SELECT query (including JOINs) across all tables.\n"
     "Returns (rows: list[dict], columns: list[str])."},
    {"rename", with_keywords<database_rename>(), keyword_call,
     "rename($self, table_name, old_filename, new_filename)\n--\n\n"},
    {"rename_table", with_keywords<database_rename_table>(), keyword_call,
     "rename_table($self, old_name, new_name)\n--\n\n"},
    {"execute", with_keywords<database_execute>(), keyword_call,
     "execute($self, sql)\n--\n\nExecute a DDL or DML statement against the database."},
    {"delete", with_keywords<database_delete>(), keyword_call,
     "delete($self, table_name, where_sql=None, *, cascade=False, restrict=False, dry_run=False)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// No setters are given, so all three properties are read-only.
PyGetSetDef database_properties[] = {
    {"name", database_name, nullptr, nullptr, nullptr},
    {"table_names", database_table_names, nullptr, nullptr, nullptr},
    {"view_names", database_view_names, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

char database_doc[] = "KernDatabase(path)\n--\n\n";

PyType_Slot database_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(database_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(database_dealloc)},
    {Py_tp_methods, database_methods},
    {Py_tp_getset, database_properties},
    {Py_tp_doc, database_doc},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE, Python code cannot subclass KernDatabase; the item size is 0
// because instances have a fixed size.
PyType_Spec database_spec = {
    "vorn._native.KernDatabase",
    sizeof(DatabaseObject),
    0,
    Py_TPFLAGS_DEFAULT,
    database_slots,
};

}  // namespace

// Each call builds a new heap type from database_spec.
PyRef make_database_type() { return check(PyType_FromSpec(&database_spec)); }

}  // namespace vorn::py
