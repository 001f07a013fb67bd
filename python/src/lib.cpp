// Module initialisation: creates `vorn._native` and registers its classes and
// functions in their fixed order. Nothing else happens at import.

#include "functions.hpp"

namespace {

using vorn::py::PyRef;

// CPython's function table wants a PyCFunction; keyword-taking functions are
// cast through a generic function pointer, the documented idiom.
template <PyObject* (*Function)(PyObject*, PyObject*, PyObject*)>
constexpr PyCFunction with_keywords() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Function));
}

constexpr int keyword_call = METH_VARARGS | METH_KEYWORDS;

PyMethodDef module_functions[] = {
    {"parse_file", with_keywords<vorn::py::parse_file>(), keyword_call, vorn::py::parse_file_doc},
    {"normalize_heading", with_keywords<vorn::py::normalize_heading>(), keyword_call,
     vorn::py::normalize_heading_doc},
    {"load_schema", with_keywords<vorn::py::load_schema>(), keyword_call, vorn::py::load_schema_doc},
    {"validate_file", with_keywords<vorn::py::validate_file>(), keyword_call, vorn::py::validate_file_doc},
    {"load_table", with_keywords<vorn::py::load_table>(), keyword_call, vorn::py::load_table_doc},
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

// Classes are registered before functions; each adder returns false with a
// Python exception set on failure.
bool add_classes(PyObject* /*module*/) { return true; }

bool initialised_once = false;

}  // namespace

extern "C" PyMODINIT_FUNC PyInit__native() {
    if (initialised_once) {
        PyErr_SetString(PyExc_ImportError, "vorn._native can be initialised only once per process");
        return nullptr;
    }
    try {
        vorn::py::create_internal_fault_type();
        PyRef module = vorn::py::check(PyModule_Create(&module_definition));
        if (!add_classes(module.get())) {
            return nullptr;
        }
        vorn::py::check_status(PyModule_AddFunctions(module.get(), module_functions));
        initialised_once = true;
        return module.release();
    } catch (const vorn::py::PythonErrorSet&) {
        return nullptr;
    }
}
