// Entry points of the module's functions and classes, declared in one place
// so that lib.cpp can register them in their fixed order.
#pragma once

#include "binding.hpp"

namespace vorn::py {

// Documents and tables.
PyObject* parse_file(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char parse_file_doc[];
PyObject* normalize_heading(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char normalize_heading_doc[];

// Queries.
PyObject* parse_query(PyObject* module, PyObject* args, PyObject* kwargs);
extern const char parse_query_doc[];

}  // namespace vorn::py
