// Module functions for schemas, validation, table loading and the checksum
// rebuild: load_schema, validate_file, load_table and regenerate_checksums.

#include "module/convert.hpp"
#include "calls/functions.hpp"
#include "vorn/table/checksums.hpp"
#include "vorn/table/loader.hpp"
#include "vorn/document/parser.hpp"

namespace vorn::py {

const char load_schema_doc[] = "load_schema(folder)\n--\n\n";

PyObject* load_schema(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"folder", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:load_schema", names, slots);
        const std::string folder = arg_path(slots[0], "load_schema", "folder");
        return schema_to_py(vorn::load_schema(folder));
    });
}

const char validate_file_doc[] = "validate_file(parsed_dict, schema_folder)\n--\n\n";

PyObject* validate_file(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"parsed_dict", "schema_folder", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        unpack(args, kwargs, "OO:validate_file", names, slots);
        if (!PyDict_Check(slots[0])) {
            raise_arg_type(slots[0], "validate_file", "parsed_dict", "dict");
        }
        const std::string schema_folder = arg_path(slots[1], "validate_file", "schema_folder");
        PyObject* path_object = PyDict_GetItemString(slots[0], "path");  // borrowed
        if (path_object == nullptr) {
            PyErr_SetString(PyExc_KeyError, "validate_file() argument 'parsed_dict' has no 'path'");
            throw PythonErrorSet{};
        }
        // Encoded as a path, so that a name os.listdir gave for a file whose
        // name is not UTF-8 reaches that file.
        const std::string relative = arg_path(path_object, "validate_file", "parsed_dict['path']");

        // Only the path is taken from the dict: the document is read again
        // from disk, so edits made to the dict in Python are not validated.
        const std::filesystem::path folder(schema_folder);
        const Schema schema = vorn::load_schema(folder);
        const ParsedFile parsed = vorn::parse_file(folder / relative, folder, schema.rules.normalize_numbered_headings);
        const std::vector<ValidationError> errors = vorn::validate_file(parsed, schema);
        PyRef result = check(PyList_New(static_cast<Py_ssize_t>(errors.size())));
        for (std::size_t i = 0; i < errors.size(); ++i) {
            PyList_SetItem(result.get(), static_cast<Py_ssize_t>(i), validation_error_to_py(errors[i]).release());
        }
        return result;
    });
}

const char load_table_doc[] = "load_table(folder)\n--\n\n";

PyObject* load_table(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"folder", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:load_table", names, slots);
        const std::string folder = arg_path(slots[0], "load_table", "folder");
        // Rows become dicts as each batch is parsed, so the core rows and
        // their Python copies of a large table never exist in full at once.
        GcPause pause;
        ResultConverter converter;
        PyRef rows = check(PyList_New(0));
        const LoadedTable table = vorn::load_table(folder, [&](Row&& row) {
            check_status(PyList_Append(rows.get(), converter.row(row).get()));
        });
        PyRef errors = check(PyList_New(static_cast<Py_ssize_t>(table.errors.size())));
        for (std::size_t i = 0; i < table.errors.size(); ++i) {
            PyList_SetItem(errors.get(), static_cast<Py_ssize_t>(i), make_str(table.errors[i].display()).release());
        }
        PyRef schema = schema_to_py(table.schema);
        return check(PyTuple_Pack(3, schema.get(), rows.get(), errors.get()));
    });
}

const char regenerate_checksums_doc[] = "regenerate_checksums(table_dir)\n--\n\n";

PyObject* regenerate_checksums(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"table_dir", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:regenerate_checksums", names, slots);
        const std::string table_dir = arg_path(slots[0], "regenerate_checksums", "table_dir");
        return check(PyLong_FromSize_t(vorn::regenerate_checksums(table_dir)));
    });
}

}  // namespace vorn::py
