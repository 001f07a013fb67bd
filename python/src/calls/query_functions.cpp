// Module functions that run a SELECT without a table handle:
// execute_query_rows over rows passed in from Python, and
// execute_query_folder over a table folder on disk.

#include "calls/functions.hpp"
#include "module/convert.hpp"
#include "rows/input_rows.hpp"
#include "vorn/engine/pipeline.hpp"
#include "vorn/query/parser.hpp"
#include "vorn/table/loader.hpp"

namespace vorn::py {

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
        input.expect(static_cast<std::size_t>(PyList_Size(list)));
        // Indexed afresh each time: that same code may shorten the list.
        for (Py_ssize_t i = 0; i < PyList_Size(list); ++i) {
            const PyRef item = PyRef::borrow(PyList_GetItem(list, i));
            input.add(item.get());
        }
        return input.finish();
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
        return result_set_to_py(execute_query(*query, std::move(table.rows)));
    });
}

}  // namespace vorn::py
