// Module initialisation: creates `vorn._native` and the exception type for
// internal faults, and registers the classes and functions in their fixed
// order. Besides that and reading the fast-path switch, nothing happens at import.

#include "calls/functions.hpp"
#include "calls/query_objects.hpp"
#include "vorn/base/fast_paths.hpp"

namespace {

using vorn::py::PyRef;

// CPython's function table wants a PyCFunction; keyword-taking functions are
// cast through a generic function pointer, the documented idiom.
template <PyObject* (*Function)(PyObject*, PyObject*, PyObject*)>
constexpr PyCFunction with_keywords() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Function));
}

constexpr int keyword_call = METH_VARARGS | METH_KEYWORDS;

// The functions in their fixed registration order: parse_file,
// normalize_heading, load_schema, validate_file, load_table, parse_query,
// execute_query_rows, execute_query_folder, stamp_file, atomic_write,
// recover_journal, rename_frontmatter_key_in_file, drop_frontmatter_key_in_file,
// rename_section_in_file, drop_section_in_file, merge_sections_in_file,
// update_schema, slugify, regenerate_checksums.
PyMethodDef module_functions[] = {
    {"parse_file", with_keywords<vorn::py::parse_file>(), keyword_call, vorn::py::parse_file_doc},
    {"normalize_heading", with_keywords<vorn::py::normalize_heading>(), keyword_call,
     vorn::py::normalize_heading_doc},
    {"load_schema", with_keywords<vorn::py::load_schema>(), keyword_call, vorn::py::load_schema_doc},
    {"validate_file", with_keywords<vorn::py::validate_file>(), keyword_call, vorn::py::validate_file_doc},
    {"load_table", with_keywords<vorn::py::load_table>(), keyword_call, vorn::py::load_table_doc},
    {"parse_query", with_keywords<vorn::py::parse_query>(), keyword_call, vorn::py::parse_query_doc},
    {"execute_query_rows", with_keywords<vorn::py::execute_query_rows>(), keyword_call,
     vorn::py::execute_query_rows_doc},
    {"execute_query_folder", with_keywords<vorn::py::execute_query_folder>(), keyword_call,
     vorn::py::execute_query_folder_doc},
    {"stamp_file", with_keywords<vorn::py::stamp_file>(), keyword_call, vorn::py::stamp_file_doc},
    {"atomic_write", with_keywords<vorn::py::atomic_write>(), keyword_call, vorn::py::atomic_write_doc},
    {"recover_journal", with_keywords<vorn::py::recover_journal>(), keyword_call, vorn::py::recover_journal_doc},
    {"rename_frontmatter_key_in_file", with_keywords<vorn::py::rename_frontmatter_key_in_file>(), keyword_call,
     vorn::py::rename_frontmatter_key_in_file_doc},
    {"drop_frontmatter_key_in_file", with_keywords<vorn::py::drop_frontmatter_key_in_file>(), keyword_call,
     vorn::py::drop_frontmatter_key_in_file_doc},
    {"rename_section_in_file", with_keywords<vorn::py::rename_section_in_file>(), keyword_call,
     vorn::py::rename_section_in_file_doc},
    {"drop_section_in_file", with_keywords<vorn::py::drop_section_in_file>(), keyword_call,
     vorn::py::drop_section_in_file_doc},
    {"merge_sections_in_file", with_keywords<vorn::py::merge_sections_in_file>(), keyword_call,
     vorn::py::merge_sections_in_file_doc},
    {"update_schema", with_keywords<vorn::py::update_schema>(), keyword_call, vorn::py::update_schema_doc},
    {"slugify", with_keywords<vorn::py::slugify>(), keyword_call, vorn::py::slugify_doc},
    {"regenerate_checksums", with_keywords<vorn::py::regenerate_checksums>(), keyword_call,
     vorn::py::regenerate_checksums_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_native",
    "",
    -1,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

void add_type(PyObject* module, const char* name, PyRef type) {
    // PyModule_AddObject steals the reference only on success.
    vorn::py::check_status(PyModule_AddObject(module, name, type.get()));
    type.release();
}

// Classes are registered before functions, in their fixed order. Throws
// PythonErrorSet on failure.
void add_classes(PyObject* module) {
    add_type(module, "KernTable", vorn::py::make_table_type());
    add_type(module, "KernDatabase", vorn::py::make_database_type());
    add_type(module, "KernTableTransaction", vorn::py::make_table_transaction_type());
    // 4-16: the parsed-query classes.
    vorn::py::add_query_classes(module);
}

bool initialised_once = false;

}  // namespace

extern "C" PyMODINIT_FUNC PyInit__native() {
    if (initialised_once) {
        PyErr_SetString(PyExc_ImportError, "vorn._native can be initialised only once per process");
        return nullptr;
    }
    try {
        // The fast-path switch is read here, once, so that a change of the
        // environment later on cannot make one call differ from the next.
        static_cast<void>(vorn::fast_paths_enabled());
        vorn::py::create_internal_fault_type();
        PyRef module = vorn::py::check(PyModule_Create(&module_definition));
        add_classes(module.get());
        vorn::py::check_status(PyModule_AddFunctions(module.get(), module_functions));
        initialised_once = true;
        return module.release();
    } catch (const vorn::py::PythonErrorSet&) {
        return nullptr;
    }
}
